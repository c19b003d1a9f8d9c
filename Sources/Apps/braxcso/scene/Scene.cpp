/*
 * Looks names up in the header's tables; a phase without an entry becomes decimal text, other
 * values nullptr.
 */
#include "scene/Scene.h"

namespace braxcso {

std::string phaseName(int phase) {
  const char* name = kPhaseNames.nameOf(phase);
  return name ? name : std::to_string(phase);
}

const char* orientationName(ViewOrientation orientation) {
  return kOrientationNames.nameOf(orientation);
}

const char* pathKindName(PathKind kind) {
  return kPathKindNames.nameOf(kind);
}

}  // namespace braxcso
