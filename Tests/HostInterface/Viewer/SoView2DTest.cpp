// The viewer's cursor as carried by the traversal state.
#include <gtest/gtest.h>

#include "Viewer/SoView2D.h"

namespace ml {
namespace {

// Checks that a cursor shape set through SoViewerElement's static calls ends up in the SoState
// reached through the viewer's action, and that this state counts only real changes of shape. Both
// calls must accept a null state: the write is dropped and the read gives CURSOR_DEFAULT.
TEST(SoViewerElementTest, NullStateIsIgnoredAndReadsDefault) {
  SoViewerElement::setCursor(nullptr, SoViewerElement::CURSOR_PEN);
  EXPECT_EQ(SoViewerElement::getCursor(nullptr), SoViewerElement::CURSOR_DEFAULT);
}

TEST(SoViewerElementTest, SetCursorStoresShapeAndCountsChanges) {
  SoView2D viewer;
  SoAction action;
  EXPECT_EQ(viewer.getAction(), nullptr);
  viewer.setAction(&action);
  SoState* state = viewer.getAction()->getState();
  EXPECT_EQ(SoViewerElement::getCursor(state), SoViewerElement::CURSOR_DEFAULT);
  EXPECT_EQ(state->getNumCursorChanges(), 0);

  SoViewerElement::setCursor(state, SoViewerElement::CURSOR_PEN);
  EXPECT_EQ(SoViewerElement::getCursor(state), SoViewerElement::CURSOR_PEN);
  // Read from the state itself, so the shape is shown to live there.
  EXPECT_EQ(state->getCursorShape(), SoViewerElement::CURSOR_PEN);
  EXPECT_EQ(state->getNumCursorChanges(), 1);
  // Setting the shape it already has is no change.
  SoViewerElement::setCursor(state, SoViewerElement::CURSOR_PEN);
  EXPECT_EQ(state->getNumCursorChanges(), 1);
  // Returning to the default counts like any other change, taking the count from 1 to 2.
  SoViewerElement::setCursor(state, SoViewerElement::CURSOR_DEFAULT);
  EXPECT_EQ(SoViewerElement::getCursor(state), SoViewerElement::CURSOR_DEFAULT);
  EXPECT_EQ(state->getNumCursorChanges(), 2);
}

}  // namespace
}  // namespace ml
