// The built-in example: a synthetic image of a bright structure with a bump, a contour around the
// structure that misses the bump, a second contour close by, and a freehand stroke that redraws
// the first contour along the bump.
#pragma once

#include "scene/Scene.h"

namespace braxcso {

Scene makeExampleScene();

}  // namespace braxcso
