// The viewer's document on the real plug-in: mouse events give what a replay gives, a lost
// release does not leave a stroke behind, the history restores the list, and clicks pick the
// contour meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "replay/Replay.h"
#include "scene/ExampleScene.h"
#include "scene/Limits.h"
#include "scene/SceneReader.h"
#include "session/Plugin.h"
#include "view/ViewDocument.h"
#include "view/ViewPicking.h"
#include "view/ViewRois.h"

namespace braxcso {
namespace {

using json = nlohmann::ordered_json;

// Sends a ViewDocument the calls a page makes, such as mouse events, undo, selection and view
// changes, and checks the JSON answers and the scene text it offers for download. Parsing that
// text again gives the contours in world coordinates, independent of the view. The helpers edited
// and splicedPath do the page's part, turning a change or a preview into a full path. Undo and
// selection are refused while a stroke is open, so tests end a stroke before they go on. Path
// differences, replaced runs, edit steps and picking are tested as plain functions without a
// document.
std::shared_ptr<Plugin> loadPlugin() {
  return Plugin::load(BRAXCSO_PLUGIN_PATH);
}

// The built-in example without its events, and those events on their own.
struct ExampleFixture : ::testing::Test {
  // The example is declared before the document, so it is already built when the document takes
  // it.
  ExampleFixture() : example(makeExampleScene()), document(loadPlugin(), example) {}
  std::vector<SceneContour> contoursOf(const std::string& sceneText) {
    return parseScene(sceneText, "download").contours;
  }
  Scene example;
  ViewDocument document;
};

// The same events go through two routes, the document's requests and a replay in a session of its
// own. The seeds have to agree exactly, with no tolerance.
TEST_F(ExampleFixture, EventsGiveTheContoursAReplayGives) {
  const json reply = json::parse(document.applyEvents(example.events));
  EXPECT_FALSE(reply["drawing"].get<bool>());
  EXPECT_EQ(reply["outcome"], "applied");

  Session session(loadPlugin(), example);
  const ReplayRun run = replayScene(session);
  const std::vector<SceneContour> viewed = contoursOf(document.sceneFileText());
  ASSERT_EQ(viewed.size(), run.after.size());
  for (std::size_t i = 0; i < viewed.size(); ++i) {
    EXPECT_EQ(viewed[i].id, run.after[i].id);
    EXPECT_EQ(viewed[i].seedsWorld, run.after[i].seedsWorld) << "contour " << viewed[i].id;
  }
  EXPECT_TRUE(json::parse(document.state())["contours"][0]["edited"].get<bool>());
}

TEST_F(ExampleFixture, EventsSplitOverRequestsActLikeOneSequence) {
  const std::vector<SceneEvent>& all = example.events;
  // The first half holds the press but not the release, so the stroke is still open when its
  // answer is made.
  const std::size_t half = all.size() / 2;
  const json first = json::parse(document.applyEvents({all.begin(), all.begin() + half}));
  EXPECT_TRUE(first["drawing"].get<bool>());
  // While drawing, an answer carries the stroke but not the state, which comes once the stroke has
  // ended.
  EXPECT_FALSE(first.contains("state"));
  EXPECT_GT(first["stroke"].size(), 2u);
  EXPECT_EQ(json::parse(document.applyEvents({all.begin() + half, all.end()}))["outcome"],
            "applied");
}

TEST_F(ExampleFixture, APressWhileDrawingEndsTheOldStrokeFirst) {
  // A stroke whose release never came, then the whole example stroke.
  document.applyEvents({example.events.begin(), example.events.begin() + 5});
  // Without this check the test could pass with no open stroke for the second press to end.
  ASSERT_TRUE(document.isDrawing());
  const json reply = json::parse(document.applyEvents(example.events));
  EXPECT_EQ(reply["outcome"], "applied");
  EXPECT_TRUE(reply["state"]["stroke"].is_null());
  // The example has two contours; a stroke left behind would be a third.
  EXPECT_EQ(reply["state"]["contours"].size(), 2u) << "no stroke left in the list";
}

TEST_F(ExampleFixture, ReleaseWithoutStrokeSaysWhy) {
  const std::vector<SceneEvent> click = {{kPhasePress, std::nullopt, Vec2{300, 300}},
                                         {kPhaseDrag, std::nullopt, Vec2{320, 300}},
                                         {kPhaseRelease, std::nullopt, Vec2{340, 300}}};
  document.select({std::nullopt, std::nullopt});
  // The selection was cleared just before, so the stroke has no contour to edit.
  EXPECT_EQ(json::parse(document.applyEvents(click))["outcome"], "no-selection");

  Scene locked = example;
  // The first contour is the one the example has selected, so the same stroke now fails for
  // another reason.
  locked.contours[0].editable = false;
  ViewDocument lockedDocument(loadPlugin(), locked);
  EXPECT_EQ(json::parse(lockedDocument.applyEvents(click))["outcome"], "not-editable");
}

TEST_F(ExampleFixture, UndoAndRedoRestoreTheList) {
  const std::string original = document.sceneFileText();
  // A fresh document has no history, and undo says so with an exception instead of doing nothing.
  EXPECT_THROW(document.undo(), ViewConflict);

  // A stroke far from every contour is refused and leaves nothing to undo.
  const std::vector<SceneEvent> farAway = {{kPhasePress, std::nullopt, Vec2{5, 5}},
                                           {kPhaseDrag, std::nullopt, Vec2{15, 5}},
                                           {kPhaseDrag, std::nullopt, Vec2{25, 5}},
                                           {kPhaseRelease, std::nullopt, Vec2{25, 5}}};
  EXPECT_EQ(json::parse(document.applyEvents(farAway))["outcome"], "refused");
  EXPECT_EQ(json::parse(document.state())["history"]["undo"], 0);

  document.applyEvents(example.events);
  const std::string edited = document.sceneFileText();
  // If the stroke changed nothing, the comparisons after undo and redo would prove nothing.
  ASSERT_NE(edited, original);

  // No history change in the middle of a stroke.
  document.applyEvents({example.events.front()});
  EXPECT_THROW(document.undo(), ViewConflict);
  // Selecting is refused as well, since the open stroke belongs to the contour selected at its
  // start.
  EXPECT_THROW(document.select({1, std::nullopt}), ViewConflict);
  // Ends the open stroke. It must not enter the history, because the undo that follows has to take
  // back the example's edit.
  document.applyEvents({{kPhaseRelease, std::nullopt, Vec2{0, 0}}});

  document.undo();
  EXPECT_EQ(document.sceneFileText(), original);
  document.redo();
  EXPECT_EQ(document.sceneFileText(), edited);
  EXPECT_THROW(document.redo(), ViewConflict);

  // A new edit after an undo drops what could have been redone.
  document.undo();
  document.applyEvents(example.events);
  EXPECT_EQ(json::parse(document.state())["history"]["redo"], 0);
  // The same stroke on the same list gives the same text, so the undo left nothing behind that
  // affects a later edit.
  EXPECT_EQ(document.sceneFileText(), edited);
}

// `path` (flat) with `edit` ({"at", "remove", "insert"}) applied.
std::vector<double> edited(std::vector<double> path, const json& edit) {
  const std::size_t shift = edit["shift"];
  // Shift, at, remove and unshift count points, and each point takes two numbers, hence the factor
  // of 2. This turns the path left so that point number shift comes first.
  std::rotate(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(2 * shift), path.end());
  const std::size_t at = edit["at"];
  const std::size_t remove = edit["remove"];
  const std::vector<double> insert = edit["insert"];
  // Keeps the points before at, adds the inserted ones, then goes on after the removed ones. From
  // 1 2 3 4 to 3 4 9: a shift of 2 gives 3 4 1 2, then at 2, remove 2 and insert 9 give 3 4 9.
  std::vector<double> out(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(2 * at));
  out.insert(out.end(), insert.begin(), insert.end());
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(2 * (at + remove)), path.end());
  const std::size_t unshift = edit["unshift"];
  // Turns the result right, to the point the new path starts at. For the way back, 3 4 9 becomes 3
  // 4 1 2, and an unshift of 2 makes it 1 2 3 4.
  std::rotate(out.begin(), out.end() - static_cast<std::ptrdiff_t>(2 * unshift), out.end());
  return out;
}

TEST_F(ExampleFixture, APageWithARevisionGetsWhatChangedSinceAndPathsInPart) {
  const json whole = json::parse(document.state());
  // A request that names no revision gets the whole state, limits included.
  ASSERT_TRUE(whole["since"].is_null());
  EXPECT_EQ(whole["limits"], json::parse(limitsToJson().dump()));
  // Stands for a page that holds this document at this revision; answers to it are counted from
  // there.
  ViewClient page{whole["document"].get<long long>(), whole["revision"].get<long long>(), "a"};
  // The page's own copy of the path. In the loop it is changed only by the edits it receives, so a
  // wrong edit is carried on and shows up later.
  std::vector<double> held = whole["contours"][0]["path"];
  const std::vector<double> original = held;
  // The edit, then its undo: each answer names contour 1 alone, with the part of its path that
  // changed, and the page's path becomes the document's.
  for (const bool undo : {false, true}) {
    const json reply =
        json::parse(undo ? document.undo(page) : document.applyEvents(example.events, page));
    // An undo answers with the state itself, while events answer with the state inside a reply
    // about the stroke.
    const json& changes = undo ? reply : reply["state"];
    EXPECT_EQ(changes["since"], *page.since);
    EXPECT_TRUE(changes["limits"].is_null()) << "the page keeps the limits of the whole state";
    ASSERT_EQ(changes["contours"].size(), 1u) << (undo ? "undo" : "edit");
    const json& entry = changes["contours"][0];
    EXPECT_EQ(entry["id"], 1);
    ASSERT_TRUE(entry.contains("pathEdit")) << "a stroke changes part of the path";
    // Both sizes count numbers rather than points, so they can be compared directly.
    EXPECT_LT(entry["pathEdit"]["insert"].size(), held.size());
    held = edited(held, entry["pathEdit"]);
    const std::vector<double> now = json::parse(document.state())["contours"][0]["path"];
    EXPECT_EQ(held, now) << (undo ? "undo" : "edit");
    // The page moves on to the revision it has just applied; otherwise the next answer would start
    // from a path it no longer holds.
    page.since = changes["revision"].get<long long>();
  }
  EXPECT_EQ(held, original);
  // A page two changes behind gets the whole path, not an edit it cannot apply.
  document.redo(page);
  // This answer is not given to the page, and the page's revision was not moved on after the redo
  // either, so it is now two changes behind.
  document.undo();
  const json behind = json::parse(document.state(page));
  ASSERT_EQ(behind["contours"].size(), 1u);
  EXPECT_FALSE(behind["contours"][0].contains("pathEdit"));
  // The path is the same as at the page's revision, yet it is sent in full, since the contour was
  // changed in between.
  EXPECT_EQ(behind["contours"][0]["path"].get<std::vector<double>>(), original);
}

// Undo and redo take what the page was shown of the side they go back to when it was shown in
// the same view and slice, and make it afresh otherwise: either way every entry is what a
// document opened on the list as it is shows, through every view change in between.
TEST(ViewHistory, UndoAndRedoShowWhatADocumentOpenedOnTheListShows) {
  Scene scene = makeExampleScene();
  scene.image.size[2] = 3;  // slices to move to, the contours on the first
  const std::vector<SceneEvent> stroke = scene.events;
  scene.events.clear();
  ViewDocument document(loadPlugin(), scene);
  // Picks the fields that follow from the contours and the view. Others, such as whether a contour
  // was edited, depend on the document's own past and are left out.
  auto shown = [](const std::string& state) {
    const json whole = json::parse(state);
    json parts = json::array();
    for (const json& c : whole["contours"])
      parts.push_back({c["id"], c["path"], c["measure"], c["slices"], c["onSlice"], c["flat"],
                       c["seeds"], c["pathPoints"]});
    return parts;
  };
  // The scene text carries the view as well as the contours, so the fresh document opens at the
  // same zoom, pan and slice.
  auto opened = [&] {
    ViewDocument fresh(loadPlugin(), parseScene(document.sceneFileText(), "download"));
    return shown(fresh.state());
  };
  // A request with nothing set leaves the view as it is, which lets every row make two calls.
  ViewRequest none;
  ViewRequest zoomed;
  zoomed.zoom = 1.7;
  ViewRequest panned;
  panned.panDevice = Vec2{12.5, -3.0};
  ViewRequest away;
  away.slice = 1;
  ViewRequest back;
  back.slice = 0;
  struct Between {
    const ViewRequest* first;
    const ViewRequest* second;
    const char* what;
  } betweens[] = {
      {&none, &none, "the same view throughout"},  {&zoomed, &none, "zoomed in between"},
      {&panned, &none, "panned in between"},       {&away, &none, "on another slice"},
      {&away, &back, "to another slice and back"},
  };
  auto seeds = [&] {
    std::vector<std::vector<Vec3>> all;
    for (const SceneContour& c : parseScene(document.sceneFileText(), "download").contours)
      all.push_back(c.seedsWorld);
    return all;
  };
  // Seeds are in world coordinates, so they show whether the right side of the edit is restored
  // whatever the view is.
  const auto original = seeds();
  ASSERT_EQ(json::parse(document.applyEvents(stroke))["outcome"], "applied");
  const auto edited = seeds();
  ASSERT_NE(edited, original);
  for (const Between& b : betweens) {
    // Each round ends with a redo, so the next row again starts with an edit to undo.
    for (const bool undo : {true, false, true, false}) {
      document.setView(*b.first);
      document.setView(*b.second);
      // The answer is taken first; opened() then reads the list that this undo or redo has left.
      const std::string answer = undo ? document.undo() : document.redo();
      EXPECT_EQ(shown(answer), opened()) << b.what << (undo ? ", undo" : ", redo");
      EXPECT_EQ(seeds(), undo ? original : edited) << b.what << (undo ? ", undo" : ", redo");
    }
  }
}

TEST(PathEdit, KeepsTheCommonStartAndEnd) {
  using Path = std::vector<double>;
  // Paths longer than the blocks they are compared in: 50 points, one of them changed, and turned.
  auto longPath = [](std::size_t from, std::size_t to) {
    // Point k is (k, 2k) and starts again after 50, so longPath(13, 63) is the outline of
    // longPath(0, 50) begun at point 13.
    Path p;
    for (std::size_t k = from; k < to; ++k) {
      p.push_back(static_cast<double>(k % 50));
      p.push_back(2.0 * static_cast<double>(k % 50));
    }
    return p;
  };
  Path changedInY = longPath(0, 50);
  // The y of point 21: flat index 43, which held 42.
  changedInY[2 * 21 + 1] = -1;
  Path acrossItsStart = longPath(13, 50);
  // Points 13 to 49 are kept, 37 of them, and one new point takes the place of points 0 to 12.
  // This is where the expected 37, 13 and 1 come from.
  acrossItsStart.insert(acrossItsStart.end(), {99, 99});
  struct Case {
    Path before, after;
    // In the row of repeated points, two points match at the start and two would match at the end,
    // but only two exist. The start takes both, so nothing is removed and one point is inserted.
    std::size_t at, remove, inserted;  // after the turn
    const char* what;
  } cases[] = {
      {{}, {}, 0, 0, 0, "two empty paths"},
      {{1, 1, 2, 2}, {1, 1, 2, 2}, 2, 0, 0, "the same path"},
      {{}, {1, 1, 2, 2}, 0, 0, 2, "from nothing"},
      {{1, 1, 2, 2, 3, 3}, {1, 1, 9, 9, 8, 8, 3, 3}, 1, 1, 2, "one point for two in the middle"},
      {{1, 1, 2, 2, 3, 3}, {1, 1, 3, 3}, 1, 1, 0, "one point taken out"},
      {{1, 1, 2, 2}, {5, 5, 6, 6}, 0, 2, 2, "nothing in common"},
      {{1, 1, 2, 2}, {2, 2, 1, 1}, 2, 0, 0, "the same outline from another point"},
      {{1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 2, 0, 1, "repeated points: start and end do not overlap"},
      {{1, 1, 2, 2}, {1, 1, 2, 3}, 1, 1, 1, "a point that differs in y alone"},
      {{1, 1, 2, 2, 3, 3, 4, 4},
       {3, 3, 4, 4, 9, 9},
       2,
       2,
       1,
       "spliced across the first point: turned round to start at 3"},
      {{3, 3, 4, 4, 9, 9},
       {1, 1, 2, 2, 3, 3, 4, 4},
       2,
       1,
       2,
       "its undo: the result turned round to start at 1"},
      {longPath(0, 50), changedInY, 21, 1, 1, "a long path, one point changed in y"},
      {longPath(0, 50), longPath(13, 63), 50, 0, 0, "a long outline from another point"},
      {longPath(0, 50), acrossItsStart, 37, 13, 1, "a long outline spliced across its start"},
  };
  for (const Case& c : cases) {
    // Each pair is also run the other way, as an undo would need. Only the result counts there,
    // since the expected numbers are for the forward direction.
    for (const bool back : {false, true}) {
      const Path& from = back ? c.after : c.before;
      const Path& to = back ? c.before : c.after;
      const PathEdit edit = pathEditBetween(from, to);
      const json asJson = {{"shift", edit.shift},
                           {"unshift", edit.unshift},
                           {"at", edit.at},
                           {"remove", edit.remove},
                           {"insert", edit.insert}};
      EXPECT_EQ(edited(from, asJson), to) << c.what << (back ? ", back" : "");
      if (!back) {
        EXPECT_EQ(edit.at, c.at) << c.what;
        EXPECT_EQ(edit.remove, c.remove) << c.what;
        // The inserted points are held flat, two numbers each.
        EXPECT_EQ(edit.insert.size(), 2 * c.inserted) << c.what;
      }
    }
  }
}

TEST_F(ExampleFixture, SelectingAnUnknownIdIsRefusedAndKeepsTheSelection) {
  document.select({2, std::nullopt});
  // The selection is part of the scene text, so equal texts show that the refused id left contour
  // 2 selected.
  const std::string before = document.sceneFileText();
  EXPECT_THROW(document.select({99, std::nullopt}), RequestError);
  EXPECT_EQ(document.sceneFileText(), before);
  document.select({std::nullopt, std::nullopt});
  EXPECT_NE(document.sceneFileText(), before) << "null still clears the selection";
}

TEST_F(ExampleFixture, TheHistoryHoldsOnlyWhatAnEditChanged) {
  // Many untouched contours beside the one the example's stroke edits.
  Scene crowded = example;
  for (int k = 0; k < 50; ++k) {
    SceneContour far = crowded.contours[1];
    // Every copy gets an id of its own, 100 to 149, and the shift in x keeps the copies away from
    // the stroke.
    far.id = 100 + k;
    far.selected = false;
    for (Vec3& seed : far.seedsWorld) seed[0] += 200.0 + k;
    crowded.contours.push_back(far);
  }
  ViewDocument crowdedDocument(loadPlugin(), crowded);
  const std::size_t editedSeedsBefore = crowded.contours[0].seedsWorld.size();
  ASSERT_EQ(json::parse(crowdedDocument.applyEvents(example.events))["outcome"], "applied");
  const std::vector<Vec3> seedsAfter = contoursOf(crowdedDocument.sceneFileText())[0].seedsWorld;
  // Only the edited contour counts, with its seeds before and after. Keeping whole lists would add
  // the seeds of the fifty copies twice.
  EXPECT_EQ(crowdedDocument.historySeedCount(), editedSeedsBefore + seedsAfter.size());
  const json history = json::parse(crowdedDocument.state())["history"];
  ASSERT_EQ(history["done"].size(), 1u);
  const std::string words = history["done"][0].get<std::string>();
  EXPECT_NE(words.find("contour 1 redrawn"), std::string::npos);
  // The history's words give areas, which need a closed outline.
  ASSERT_TRUE(crowded.contours[0].closed);
  // The words' areas are the seed polygons' before and after.
  EXPECT_NE(words.find("area " + areaText(polygonArea(crowded.contours[0].seedsWorld)) + " to " +
                       areaText(polygonArea(seedsAfter))),
            std::string::npos)
      << words;
}

// The example's stroke moved by `offset` device pixels, reversed when `reverse`, without its
// release.
std::vector<SceneEvent> strokeVariant(const Scene& example, Vec2 offset, bool reverse) {
  std::vector<Vec2> points;
  for (const SceneEvent& e : example.events)
    if (e.phase != kPhaseRelease) points.push_back(*e.devicePos);
  // Reversed before the phases are given out, so the press falls on whichever point now comes
  // first.
  if (reverse) std::reverse(points.begin(), points.end());
  std::vector<SceneEvent> events;
  for (std::size_t i = 0; i < points.size(); ++i)
    events.push_back({i == 0 ? kPhasePress : kPhaseDrag, std::nullopt,
                      Vec2{points[i][0] + offset[0], points[i][1] + offset[1]}});
  return events;
}

// The path (x, y pairs, flat) a preview's entry `p` makes of `path`: the points before the
// section, the inserted ones, the points after it; with wrap, the points between its ends and the
// inserted ones.
std::vector<double> splicedPath(const std::vector<double>& path, const json& p) {
  // The section may be named from either end, depending on which way the stroke was drawn, so the
  // ends are sorted first.
  const int low = std::min(p["start"].get<int>(), p["end"].get<int>());
  const int high = std::max(p["start"].get<int>(), p["end"].get<int>());
  const int n = static_cast<int>(path.size() / 2);
  const std::vector<double> inserted = p["inserted"];
  std::vector<double> out;
  // Both ends are included. A range whose end lies before its start adds nothing, as with take(0,
  // -1) when the section begins at point 0.
  auto take = [&](int from, int to) {
    for (int k = from; k <= to && k < n; ++k) out.insert(out.end(), {path[2 * k], path[2 * k + 1]});
  };
  // For 10 points with the ends 2 and 8: with wrap, points 3 to 7 stay and the inserted ones
  // follow; without it, points 0 and 1 stay, then come the inserted ones, then point 9.
  if (p["wraps"].get<bool>()) {
    take(low + 1, high - 1);
    out.insert(out.end(), inserted.begin(), inserted.end());
  } else {
    take(0, low - 1);
    out.insert(out.end(), inserted.begin(), inserted.end());
    take(high + 1, n - 1);
  }
  return out;
}

TEST_F(ExampleFixture, ThePreviewIsWhatTheReleaseThenGives) {
  struct Case {
    Vec2 offset;
    bool reverse;
    const char* what;
  } cases[] = {
      {{0, 0}, false, "the example's stroke"},
      {{0, 0}, true, "the same stroke drawn the other way"},
      {{-12, 8}, false, "moved inward"},
      {{30, -20}, false, "moved outward"},
      {{300, 300}, false, "far from every contour: refused"},
  };
  int applied = 0;
  int refused = 0;
  for (const Case& c : cases) {
    const std::vector<SceneEvent> stroke = strokeVariant(example, c.offset, c.reverse);
    // Releases the stroke at every length from two events on, so the preview is checked at each
    // step a user would see and not just at the end.
    for (std::size_t k = 2; k <= stroke.size(); ++k) {
      const json before = json::parse(document.state());
      const json drawing = json::parse(document.applyEvents({stroke.begin(), stroke.begin() + k}));
      ASSERT_TRUE(drawing["drawing"].get<bool>()) << c.what;
      const json preview = drawing["preview"];
      ASSERT_TRUE(preview.is_object()) << c.what << ", " << k << " events";
      // The release repeats the last position drawn, so it adds no new place that the preview
      // could not have known about.
      const json released = json::parse(
          document.applyEvents({{kPhaseRelease, std::nullopt, stroke[k - 1].devicePos}}));
      EXPECT_EQ(preview["outcome"], released["outcome"]) << c.what << ", " << k << " events";
      EXPECT_EQ(preview["reason"], released["reason"]) << c.what;
      const json& after = released["state"]["contours"];
      for (std::size_t i = 0; i < after.size(); ++i) {
        // The preview lists only the contours it would change; one that is not listed must keep
        // the path it had before the stroke.
        const auto shown = std::find_if(preview["contours"].begin(), preview["contours"].end(),
                                        [&](const json& p) { return p["id"] == after[i]["id"]; });
        const std::vector<double> was = before["contours"][i]["path"];
        const std::vector<double> expected =
            shown == preview["contours"].end() ? was : splicedPath(was, *shown);
        const std::vector<double> now = after[i]["path"];
        // Stops on different lengths, because the loop below indexes both paths.
        ASSERT_EQ(now.size(), expected.size()) << c.what << ", " << k << " events";
        for (std::size_t j = 0; j < now.size(); ++j)
          ASSERT_NEAR(now[j], expected[j], 0.0015)
              << c.what << ", " << k << " events, contour " << after[i]["id"] << ", " << j;
      }
      if (released["outcome"] == "applied") {
        ++applied;
        EXPECT_FALSE(preview["contours"].empty());
        // Takes the edit back so that the next length starts from the same list. A refused stroke
        // leaves nothing in the history, so it needs no undo.
        document.undo();
      } else {
        ++refused;
        EXPECT_TRUE(preview["contours"].empty()) << "a refusal changes nothing";
        EXPECT_TRUE(preview["reason"].is_string());
      }
    }
  }
  // Both kinds of outcome must have occurred, or one branch above would have gone unchecked.
  EXPECT_GT(applied, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(ExampleFixture, EscapeEndsTheStrokeWithoutAnEdit) {
  const json idle = json::parse(document.cancelStroke());
  EXPECT_TRUE(idle["outcome"].is_null()) << "without a stroke nothing happens";
  const std::string before = document.sceneFileText();
  // Everything but the release, so the stroke is complete but still open.
  document.applyEvents({example.events.begin(), example.events.end() - 1});
  ASSERT_TRUE(document.isDrawing());
  const json cancelled = json::parse(document.cancelStroke());
  EXPECT_FALSE(cancelled["drawing"].get<bool>());
  EXPECT_TRUE(cancelled["stroke"].is_null());
  EXPECT_EQ(cancelled["outcome"], "cancelled");
  // A cancelled stroke is not an edit, so there is nothing to undo.
  EXPECT_EQ(cancelled["history"]["undo"], 0);
  EXPECT_EQ(document.sceneFileText(), before);
  // Nothing is left half-done: the view moves and a new stroke edits as usual.
  EXPECT_NO_THROW(document.setView(
      ViewRequest{2.0, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt}));
  // The example's stroke is in device pixels, so the view decides what it crosses. The zoom of 2
  // is therefore replaced before the stroke is drawn again.
  EXPECT_NO_THROW(document.setView(
      ViewRequest{1.4, Vec2{-42, -48}, std::nullopt, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(json::parse(document.applyEvents(example.events))["outcome"], "applied");
}

TEST_F(ExampleFixture, ProbeReadsTheImageUnderThePointer) {
  // Inside the example's first shape, centred at (60, 62) mm, in the middle of a voxel of 0.8 mm.
  const ml::Tvec2<double> centre = [&] {
    Session session(loadPlugin(), example);
    // 75.5 x 0.8 is 60.4 and 77.5 x 0.8 is 62.0, so the point is half a voxel from each border and
    // rounding cannot move it into a neighbour.
    return session.devicePositionOf(ml::Tvec3<double>(60.4, 62.0, 1.25));
  }();
  const json inside = document.probe({centre[0], centre[1]});
  EXPECT_NEAR(inside["world"][0].get<double>(), 60.4, 1e-6);
  EXPECT_NEAR(inside["world"][1].get<double>(), 62.0, 1e-6);
  EXPECT_EQ(inside["voxel"], json::array({75, 77, 0}));  // 60.4 / 0.8, 62 / 0.8
  EXPECT_NEAR(inside["value"].get<double>(), 0.85, 0.2) << "the shape's value, with noise";
  const json outside = document.probe({-5000, -5000});
  // Outside the image there is no voxel, and the answer says null instead of giving the nearest
  // one.
  EXPECT_TRUE(outside["voxel"].is_null());
  EXPECT_TRUE(outside["value"].is_null());
}

TEST(ViewDocumentSlices, AContourOffItsSliceIsNamedAndANonFlatOneIsDrawnMarked) {
  Scene scene = makeExampleScene();
  scene.events.clear();
  scene.image.size = {160, 160, 3};
  // Slice 1 holds z from 2.5 to 5, where neither contour has a point.
  scene.view.slice = 1;
  // Slice k holds z from 2.5 k to 2.5 (k + 1).
  SceneContour onTwo = scene.contours[1];
  onTwo.id = 7;
  // The middle of slice 2, which holds z from 5 to 7.5.
  for (Vec3& seed : onTwo.seedsWorld) seed[2] = 6.25;
  SceneContour slanted = scene.contours[1];
  slanted.id = 8;
  // Points alternate between z = 6.0 in slice 2 and z = 1.0 in slice 0, so the outline crosses
  // slice 1 without a point on it.
  for (std::size_t i = 0; i < slanted.seedsWorld.size(); ++i)
    slanted.seedsWorld[i][2] = i % 2 ? 1.0 : 6.0;
  scene.contours = {onTwo, slanted};
  ViewDocument document(loadPlugin(), scene);
  const json contours = json::parse(document.state())["contours"];
  EXPECT_FALSE(contours[0]["onSlice"].get<bool>());
  EXPECT_TRUE(contours[0]["flat"].get<bool>());
  EXPECT_EQ(contours[0]["slices"], json::array({2, 2}));
  // The contour stays in the list with its slice range, and only its path is empty, so the page
  // can still name it.
  EXPECT_TRUE(contours[0]["path"].empty());
  EXPECT_FALSE(contours[1]["flat"].get<bool>());
  EXPECT_EQ(contours[1]["slices"], json::array({0, 2}));
  EXPECT_FALSE(contours[1]["path"].empty()) << "drawn on a slice it spans";

  // Moving to slice 2, a page that holds slice 1 gets contour 7 alone: the slanted one is drawn
  // the same on both.
  const ViewClient page{std::nullopt, document.revision(), ""};
  ViewRequest toTwo;
  toTwo.slice = 2;
  const json moved = json::parse(document.setView(toTwo, page));
  ASSERT_EQ(moved["contours"].size(), 1u);
  EXPECT_EQ(moved["contours"][0]["id"], 7);
  EXPECT_TRUE(moved["contours"][0]["onSlice"].get<bool>());
  EXPECT_FALSE(moved["contours"][0]["path"].empty());
}

TEST(ReplacedRuns, FollowTheRemovedIndicesRoundThePath) {
  using Runs = std::vector<std::vector<std::size_t>>;
  struct Case {
    // The first and last index removed, both included. The expected runs add one kept point on
    // each side where there is one: removing 2 to 4 gives 1 to 5.
    int start, end;
    bool wraps, closed;
    Runs expected;
    const char* what;
  } cases[] = {
      {2, 4, false, true, {{1, 2, 3, 4, 5}}, "inside the path, with a kept point either side"},
      {0, 2, false, false, {{0, 1, 2, 3}}, "from an open path's first point"},
      {0, 2, false, true, {{9, 0, 1, 2, 3}}, "from a closed path's first point"},
      {2, 8, true, true, {{7, 8, 9, 0, 1, 2, 3}}, "across index 0 of a closed path: one run"},
      {2, 8, true, false, {{0, 1, 2, 3}, {7, 8, 9}}, "both ends of an open path"},
      {5, 5, true, true, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}}, "every index: the whole outline"},
      {5, 5, false, false, {{4, 5, 6}}, "one index"},
      {1, 9, false, true, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}}, "all but index 0: it on both sides"},
      {2, 4, true, true, {{3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3}}, "across index 0, one index kept"},
      {2, 9, true, true, {{8, 9, 0, 1, 2, 3}}, "across index 0 from the last index"},
  };
  // The runs written out index by index, round the path's end.
  auto written = [](const std::vector<PathRun>& runs) {
    // Indices are taken modulo the 10 points of the path. A run of 11 from index 0 therefore ends
    // on 0 again, which closes the outline.
    Runs out;
    for (const PathRun& run : runs) {
      out.emplace_back();
      for (std::size_t k = 0; k < run.count; ++k) out.back().push_back((run.first + k) % 10);
    }
    return out;
  };
  for (const Case& c : cases) {
    // Either direction of the stroke names the same section.
    for (const bool reversed : {false, true}) {
      ReleaseSplice splice;
      splice.start = reversed ? c.end : c.start;
      splice.end = reversed ? c.start : c.end;
      // The flag stays as it is when the ends are swapped, because it says which of the two parts
      // between them is removed.
      splice.wraps = c.wraps;
      splice.targetPoints = 10;
      EXPECT_EQ(written(replacedRuns(splice, c.closed)), c.expected) << c.what;
    }
  }
  EXPECT_TRUE(replacedRuns(ReleaseSplice{}, true).empty()) << "an empty target";
}

TEST(ViewRequests, ViewportSizes) {
  EXPECT_EQ(parseViewRequest(R"({"viewport": [640, 480]})").viewport,
            (std::array<int, 2>{640, 480}));
  // Refused are a zero, a missing height, a width above the limit and a fraction.
  for (const char* body : {R"({"viewport": [0, 480]})", R"({"viewport": [640]})",
                           R"({"viewport": [8193, 480]})", R"({"viewport": [640.5, 480]})"})
    EXPECT_THROW(parseViewRequest(body), RequestError) << body;
}

// Contours of one point each, told apart by id and position.
SceneContour dot(int id, double x, bool selected = false) {
  SceneContour c;
  c.id = id;
  c.seedsWorld = {{x, 0.0, 0.0}};
  c.selected = selected;
  return c;
}

TEST(EditStep, TakesBackAndRedoesExactlyWhatChanged) {
  // Contour 2 is selected, so the cases can move the selection or remove it along with its
  // contour.
  const std::vector<SceneContour> three = {dot(1, 1), dot(2, 2, true), dot(3, 3)};
  struct Case {
    std::vector<SceneContour> after;
    // A moved selection does not put a contour in the step: in the second case contour 3 becomes
    // selected, yet only 2 is listed.
    std::vector<int> changedIds;  // in the step, either side
    const char* what;
  } cases[] = {
      {{dot(1, 1), dot(2, 9, true), dot(3, 3)}, {2}, "one contour redrawn"},
      {{dot(1, 1), dot(2, 9), dot(3, 3, true)}, {2}, "redrawn, and the selection moved"},
      {{dot(1, 1), dot(2, 2, true), dot(3, 3), dot(4, 4)}, {4}, "one contour added"},
      {{dot(1, 1), dot(3, 3)}, {2}, "one removed, with the selection"},
      {{dot(3, 3), dot(2, 7, true), dot(1, 1)}, {2}, "redrawn and the list reordered"},
      {{dot(1, 5), dot(2, 6, true), dot(3, 7)}, {1, 2, 3}, "all redrawn"},
  };
  for (const Case& c : cases) {
    const std::optional<ViewEditStep> step = diffContourLists(three, c.after);
    ASSERT_TRUE(step) << c.what;
    std::vector<int> held;
    for (const auto* side : {&step->before, &step->after})
      for (const SceneContour& s : *side)
        if (std::find(held.begin(), held.end(), s.id) == held.end()) held.push_back(s.id);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, c.changedIds) << c.what;
    // True goes back and false goes forward. The redo starts from the undone list, so it also
    // shows that undoing loses nothing.
    const std::vector<SceneContour> undone = applyEditStep(c.after, *step, true);
    const std::vector<SceneContour> redone = applyEditStep(undone, *step, false);
    // Order and selection are compared too, so the step has to restore them although neither
    // counts as a changed contour.
    auto same = [](const std::vector<SceneContour>& a, const std::vector<SceneContour>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].seedsWorld != b[i].seedsWorld ||
            a[i].selected != b[i].selected)
          return false;
      return true;
    };
    EXPECT_TRUE(same(undone, three)) << c.what;
    EXPECT_TRUE(same(redone, c.after)) << c.what;
  }
  EXPECT_FALSE(diffContourLists(three, {dot(1, 1, true), dot(2, 2), dot(3, 3)}))
      << "a change of selection alone is no step";
}

TEST_F(ExampleFixture, ViewAndFieldChangesReachTheDownloadedScene) {
  ViewRequest view;
  // Only zoom and pan are set; the request leaves the slice and the window alone.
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
  // The document was opened with the example's events. The download has none, so replaying it does
  // not draw the stroke a second time.
  EXPECT_TRUE(downloaded.events.empty());

  ViewRequest badSlice;
  badSlice.slice = 1;  // the example has one slice
  EXPECT_THROW(document.setView(badSlice), RequestError);
}

TEST_F(ExampleFixture, ClickSelectsTheContourUnderThePointer) {
  const json state = json::parse(document.state());
  const json& secondOutline = state["contours"][1]["path"];
  // No id is given, so the position decides. It is a point of the second outline itself, at
  // distance 0.
  document.select({std::nullopt, Vec2{secondOutline[0], secondOutline[1]}});
  const json after = json::parse(document.state());
  EXPECT_FALSE(after["contours"][0]["selected"].get<bool>());
  EXPECT_TRUE(after["contours"][1]["selected"].get<bool>());
  // Far from everything: nothing selected.
  document.select({std::nullopt, Vec2{2.0, 2.0}});
  const json cleared = json::parse(document.state());
  // A click that hits nothing clears the selection rather than keeping the last one.
  for (const auto& c : cleared["contours"]) EXPECT_FALSE(c["selected"].get<bool>());
}

// A 10 x 10 closed square at (0, 0), a 4 x 4 closed square inside it, and an open L.
const PickableContour kOuter{1, true, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
const PickableContour kInner{2, true, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}};
// Being open, it has no edge from (30, 10) back to (20, 0) and encloses nothing.
const PickableContour kOpen{3, false, {{20, 0}, {30, 0}, {30, 10}}};

// The outline decides within the pick radius, and enclosure only beyond it. At (5, 3.5) the inner
// outline is 0.5 away and the outer one 3.5, so the inner is picked. At (22, 8) both legs of the L
// are 8 away; a closing edge would be about 4.2 away, but there is none.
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
