// The 2D viewer node, the scene-graph action it is traversed with, and the traversal state that
// carries the mouse cursor.
//
// Threads and lifetimes: used on the viewer's thread. The action and its state belong to the
// viewer; a processor uses them within the call that handed it the viewer and keeps no pointer.
#pragma once

namespace ml {

class View2DSliceList;

// Traversal state; here it carries the viewer's cursor shape.
class SoState {
 public:
  int getCursorShape() const { return _cursorShape; }
  int getNumCursorChanges() const { return _numCursorChanges; }

 private:
  friend class SoViewerElement;
  int _cursorShape = -1;  // -1: the viewer's default cursor
  int _numCursorChanges = 0;
};

class SoAction {
 public:
  SoState* getState() { return &_state; }

 private:
  SoState _state;
};

class SoView2D {
 public:
  // The action the viewer is currently traversed with; null outside a traversal.
  SoAction* getAction() const { return _action; }
  void setAction(SoAction* action) { _action = action; }
  View2DSliceList* getSliceList() const { return _sliceList; }
  void setSliceList(View2DSliceList* sliceList) { _sliceList = sliceList; }

 private:
  SoAction* _action = nullptr;
  View2DSliceList* _sliceList = nullptr;
};

// Cursor shapes the viewer knows; shape 26 is the pen cursor of drawing tools.
class SoViewerElement {
 public:
  static constexpr int CURSOR_DEFAULT = -1;
  static constexpr int CURSOR_PEN = 26;
  // Sets the cursor shape in `state`, counting it as a change only when the shape differs from the
  // current one; a null state is ignored.
  static void setCursor(SoState* state, int shape);
  // The cursor shape in `state` (CURSOR_DEFAULT for a null state).
  static int getCursor(const SoState* state);
};

}  // namespace ml
