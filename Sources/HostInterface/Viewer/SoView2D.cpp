/*
 * Reads and writes the cursor shape held in a traversal state, comparing before overwriting so
 * that repeats go uncounted.
 */
#include "Viewer/SoView2D.h"

namespace ml {

void SoViewerElement::setCursor(SoState* state, int shape) {
  if (state == nullptr) return;
  if (state->_cursorShape != shape) ++state->_numCursorChanges;
  state->_cursorShape = shape;
}
int SoViewerElement::getCursor(const SoState* state) {
  return state == nullptr ? CURSOR_DEFAULT : state->_cursorShape;
}

}  // namespace ml
