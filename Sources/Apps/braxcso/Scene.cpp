/*
 * Turns the scene's phases, orientations and path kinds into the words used in output; a phase
 * without a word becomes its number.
 */
#include "Scene.h"

namespace braxcso {

std::string phaseName(int phase) {
  switch (phase) {
    case kPhasePress:
      return "press";
    case kPhaseDrag:
      return "drag";
    case kPhaseRelease:
      return "release";
    default:
      return std::to_string(phase);
  }
}

const char* orientationName(ViewOrientation orientation) {
  switch (orientation) {
    case ViewOrientation::Coronal:
      return "coronal";
    case ViewOrientation::Sagittal:
      return "sagittal";
    case ViewOrientation::Axial:
      break;
  }
  // Axial breaks out of the switch to reach this line, so the function returns a name for any
  // value.
  return "axial";
}

const char* pathKindName(PathKind kind) {
  return kind == PathKind::Spline ? "spline" : "linear";
}

}  // namespace braxcso
