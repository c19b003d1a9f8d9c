// A mouse event of the 2D viewer.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

// The phase of a mouse event within one interaction. The underlying type is int so that any value
// the viewer passes can be held.
enum _View2DEventPhase : int {
  EVENT_PRESS = 0,
  EVENT_DRAG = 1,
  EVENT_RELEASE = 2,
};

struct View2DEvent {
  Tvec2<float> devicePosition;  // device pixels, origin lower left
  _View2DEventPhase phase = EVENT_PRESS;
  int mouseButton = 1;  // 1 left, 2 middle, 3 right
  bool shiftPressed = false;
  bool controlPressed = false;
};

}  // namespace ml
