// The viewer's document on the real plug-in: mouse events give what a replay gives, a lost
// release does not leave a stroke behind, the history restores the list, and clicks pick the
// contour meant.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ExampleScene.h"
#include "Plugin.h"
#include "Replay.h"
#include "SceneReader.h"
#include "ViewDocument.h"
#include "ViewPicking.h"

namespace braxcso {
namespace {

using json = nlohmann::ordered_json;

// Each document test starts from a fresh ViewDocument on the example scene, drives it through
// applyEvents, select, undo, redo, setView or setFields, and judges it by the JSON reply, by
// state() or by its scene text. Strokes are sent in batches of events, and the document keeps an
// open stroke from one batch to the next until a release or a new press ends it. The pickContour
// table at the end needs neither document nor plug-in: it checks plain geometry in device pixels.
std::shared_ptr<Plugin> loadPlugin() {
  return Plugin::load(BRAXCSO_PLUGIN_PATH);
}

// The built-in example without its events, and those events on their own.
struct ExampleFixture : ::testing::Test {
  ExampleFixture() : example(makeExampleScene()), document(loadPlugin(), example) {}
  std::vector<SceneContour> contoursOf(const std::string& sceneText) {
    return parseScene(sceneText, "download").contours;
  }
  // Stays declared before document: members are initialised in declaration order, and document is
  // built from this scene.
  Scene example;
  ViewDocument document;
};

// The seeds are compared exactly, with no tolerance, so the scene text has to carry enough digits
// for each coordinate to read back as the same double.
TEST_F(ExampleFixture, EventsGiveTheContoursAReplayGives) {
  const json reply = document.applyEvents(example.events);
  EXPECT_FALSE(reply["drawing"].get<bool>());
  EXPECT_EQ(reply["outcome"], "applied");

  // This session replays the events stored in the scene itself, whereas the document was handed
  // them through applyEvents.
  Session session(loadPlugin(), example);
  const ReplayRun run = replayScene(session);
  const std::vector<SceneContour> viewed = contoursOf(document.sceneFileText());
  // An assertion, since the loop below indexes run.after by the size of viewed.
  ASSERT_EQ(viewed.size(), run.after.size());
  for (std::size_t i = 0; i < viewed.size(); ++i) {
    EXPECT_EQ(viewed[i].id, run.after[i].id);
    EXPECT_EQ(viewed[i].seedsWorld, run.after[i].seedsWorld) << "contour " << viewed[i].id;
  }
  EXPECT_TRUE(document.state()["contours"][0]["edited"].get<bool>());
}

TEST_F(ExampleFixture, EventsSplitOverRequestsActLikeOneSequence) {
  const std::vector<SceneEvent>& all = example.events;
  const std::size_t half = all.size() / 2;
  // The first half has the press but no release, so the reply reports an open stroke and its path
  // so far, and leaves out the state.
  const json first = document.applyEvents({all.begin(), all.begin() + half});
  EXPECT_TRUE(first["drawing"].get<bool>());
  EXPECT_FALSE(first.contains("state"));
  EXPECT_GT(first["stroke"].size(), 2u);
  EXPECT_EQ(document.applyEvents({all.begin() + half, all.end()})["outcome"], "applied");
}

TEST_F(ExampleFixture, APressWhileDrawingEndsTheOldStrokeFirst) {
  // A stroke whose release never came, then the whole example stroke.
  document.applyEvents({example.events.begin(), example.events.begin() + 5});
  // Without a stroke still open here, the rest would pass without testing the takeover.
  ASSERT_TRUE(document.isDrawing());
  const json reply = document.applyEvents(example.events);
  EXPECT_EQ(reply["outcome"], "applied");
  EXPECT_TRUE(reply["state"]["stroke"].is_null());
  // The example's two contours; a leftover stroke would make three.
  EXPECT_EQ(reply["state"]["contours"].size(), 2u) << "no stroke left in the list";
}

TEST_F(ExampleFixture, ReleaseWithoutStrokeSaysWhy) {
  const std::vector<SceneEvent> click = {{kPhasePress, std::nullopt, Vec2{300, 300}},
                                         {kPhaseDrag, std::nullopt, Vec2{320, 300}},
                                         {kPhaseRelease, std::nullopt, Vec2{340, 300}}};
  // Neither an id nor a position: this clears the selection.
  document.select({std::nullopt, std::nullopt});
  EXPECT_EQ(document.applyEvents(click)["outcome"], "no-selection");

  // The lock goes on a copy of the scene, so it needs a document of its own. Contour 0 is the one
  // the example's stroke edits.
  Scene locked = example;
  locked.contours[0].editable = false;
  ViewDocument lockedDocument(loadPlugin(), locked);
  EXPECT_EQ(lockedDocument.applyEvents(click)["outcome"], "not-editable");
}

TEST_F(ExampleFixture, UndoAndRedoRestoreTheList) {
  const std::string original = document.sceneFileText();
  EXPECT_THROW(document.undo(), ViewConflict);

  // A stroke far from every contour is refused and leaves nothing to undo.
  const std::vector<SceneEvent> farAway = {{kPhasePress, std::nullopt, Vec2{5, 5}},
                                           {kPhaseDrag, std::nullopt, Vec2{15, 5}},
                                           {kPhaseDrag, std::nullopt, Vec2{25, 5}},
                                           {kPhaseRelease, std::nullopt, Vec2{25, 5}}};
  EXPECT_EQ(document.applyEvents(farAway)["outcome"], "refused");
  EXPECT_EQ(document.state()["history"]["undo"], 0);

  document.applyEvents(example.events);
  const std::string edited = document.sceneFileText();
  // If the edit changed nothing, the undo and redo comparisons below would hold trivially.
  ASSERT_NE(edited, original);

  // No history change in the middle of a stroke.
  document.applyEvents({example.events.front()});
  EXPECT_THROW(document.undo(), ViewConflict);
  EXPECT_THROW(document.select({1, std::nullopt}), ViewConflict);
  // Ends the stroke opened by the lone press. It must add no history entry, or the next undo would
  // take back this stroke and return the edited text instead of the original.
  document.applyEvents({{kPhaseRelease, std::nullopt, Vec2{0, 0}}});

  document.undo();
  EXPECT_EQ(document.sceneFileText(), original);
  document.redo();
  EXPECT_EQ(document.sceneFileText(), edited);
  EXPECT_THROW(document.redo(), ViewConflict);

  // A new edit after an undo drops what could have been redone.
  document.undo();
  document.applyEvents(example.events);
  EXPECT_EQ(document.state()["history"]["redo"], 0);
  // Repeating the same events from the restored list gives the same text, so undo has left nothing
  // behind that alters a later edit.
  EXPECT_EQ(document.sceneFileText(), edited);
}

TEST_F(ExampleFixture, ViewAndFieldChangesReachTheDownloadedScene) {
  ViewRequest view;
  view.zoom = 2.0;
  view.panDevice = Vec2{10.0, -20.0};
  document.setView(view);
  SceneFields fields;
  fields.filteringOn = true;
  fields.filterMode = "Y";
  document.setFields(fields);
  const Scene downloaded = parseScene(document.sceneFileText(), "download");
  EXPECT_EQ(downloaded.view.zoom, 2.0);
  EXPECT_EQ(downloaded.view.pan, (Vec2{10.0, -20.0}));
  EXPECT_TRUE(downloaded.fields.filteringOn);
  EXPECT_EQ(downloaded.fields.filterMode, "Y");
  // The example went in with events, but the download has none: its contours are already the
  // current ones, and replaying the stroke would edit them again.
  EXPECT_TRUE(downloaded.events.empty());

  ViewRequest badSlice;
  badSlice.slice = 1;  // the example has one slice
  // Slices count from 0, so 1 is the first index past the end.
  EXPECT_THROW(document.setView(badSlice), RequestError);
}

TEST_F(ExampleFixture, ClickSelectsTheContourUnderThePointer) {
  // Kept in a named variable because secondOutline refers into it; a reference into the temporary
  // from state() would dangle.
  const json state = document.state();
  const json& secondOutline = state["contours"][1]["path"][0];
  // The first point of the second outline, in device pixels, so the click is at distance 0 from
  // it.
  document.select({std::nullopt, Vec2{secondOutline[0], secondOutline[1]}});
  const json after = document.state();
  EXPECT_FALSE(after["contours"][0]["selected"].get<bool>());
  EXPECT_TRUE(after["contours"][1]["selected"].get<bool>());
  // Far from everything: nothing selected.
  document.select({std::nullopt, Vec2{2.0, 2.0}});
  const json cleared = document.state();
  for (const auto& c : cleared["contours"]) EXPECT_FALSE(c["selected"].get<bool>());
}

// A 10 x 10 closed square at (0, 0), a 4 x 4 closed square inside it, and an open L.
const PickableContour kOuter{1, true, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
// Lies 3 pixels inside kOuter on each side and has area 16 against 100, which makes it the
// innermost where both enclose the point.
const PickableContour kInner{2, true, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}};
// Being open, it has no edge from (30, 10) back to (20, 0). The point (22, 8) is 8 from both legs
// but about 4.2 from that missing edge, so treating the L as closed could pick it.
const PickableContour kOpen{3, false, {{20, 0}, {30, 0}, {30, 10}}};

// The fixed points limit the pick radius: the single point is picked from 3 pixels away and the
// open L is not from 8, so kPickRadiusPixels has to be at least 3 and below 8 for the table to
// hold.
TEST(PickContour, NearestOutlineThenInnermostEnclosing) {
  const std::vector<PickableContour> all = {kOuter, kInner, kOpen};
  struct Case {
    std::vector<PickableContour> contours;
    Vec2 devicePos;
    std::optional<int> expected;
    const char* what;
  } cases[] = {
      {{}, {0, 0}, std::nullopt, "no contours"},
      {{{4, true, {}}}, {0, 0}, std::nullopt, "a contour without points"},
      {{{5, false, {{1, 1}}}}, {1, 4}, 5, "a single point counts as its outline"},
      {all, {10 + kPickRadiusPixels, 5}, 1, "exactly at the pick radius"},
      {all, {10 + kPickRadiusPixels + 0.01, 5}, std::nullopt, "just beyond it"},
      {all, {5, 0.5}, 1, "near the outer outline, inside it"},
      {all, {5, 3.5}, 2, "nearer the inner outline"},
      {all, {5, 5}, 2, "deep inside both: the inner, smaller one"},
      {all, {1.5 + kPickRadiusPixels, 5}, 2, "inside the outer square, nearer the inner one"},
      {all, {-2, 5}, 1, "outside, near the closing edge of the outer square"},
      {all, {22, 8}, std::nullopt, "in the open L's corner, far from both legs"},
      {{kOuter, kOuter}, {5, 0}, 1, "a tie goes to the first in the list"},
  };
  for (const Case& c : cases) EXPECT_EQ(pickContour(c.contours, c.devicePos), c.expected) << c.what;
}

}  // namespace
}  // namespace braxcso
