// The scene reader: defaults of left-out keys, the printed example read back, one-line errors,
// the checking layer's types and places, orientations that give no image, word suggestions, and
// contours made as they are read giving what the whole document gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/ExampleScene.h"
#include "scene/JsonCheck.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"

namespace braxcso {
namespace {

TEST(SceneReader, LeftOutKeysTakeTheirDefaults) {
  const Scene scene = parseScene(
      R"({"contours": [{}, {"id": 7}], "events": [{"phase": 4, "device": [1, 2]}]})", "t");
  EXPECT_EQ(scene.image.size, (std::array<int, 3>{256, 256, 1}));
  EXPECT_EQ(scene.image.voxelSize, (Vec3{1.0, 1.0, 1.0}));
  EXPECT_FALSE(scene.image.hasContent());
  EXPECT_EQ(scene.view.orientation, ViewOrientation::Axial);
  EXPECT_FALSE(scene.view.slice.has_value());
  EXPECT_EQ(scene.view.viewport, (std::array<int, 2>{512, 512}));
  EXPECT_EQ(scene.fields.filterMode, "X");
  EXPECT_FALSE(scene.fields.filteringOn);
  EXPECT_FALSE(scene.fields.discardIntersectingContours);
  ASSERT_EQ(scene.contours.size(), 2u);
  EXPECT_EQ(scene.contours[0].id, 1);  // position in the list
  EXPECT_EQ(scene.contours[1].id, 7);
  EXPECT_TRUE(scene.contours[0].closed);
  EXPECT_TRUE(scene.contours[0].editable);
  EXPECT_FALSE(scene.contours[0].selected);
  EXPECT_EQ(scene.contours[0].path, PathKind::Linear);
  ASSERT_EQ(scene.events.size(), 1u);
  EXPECT_EQ(scene.events[0].phase, 4);  // integers pass through unchanged
  EXPECT_FALSE(scene.events[0].worldPos.has_value());
  EXPECT_EQ(*scene.events[0].devicePos, (Vec2{1.0, 2.0}));
}

TEST(SceneReader, PrintedExampleReadsBackUnchanged) {
  const std::string printed = dumpReadable(sceneToJson(makeExampleScene()));
  const Scene reread = parseScene(printed, "example");
  EXPECT_EQ(dumpReadable(sceneToJson(reread)), printed);
  // The example is a convincing one: a stroke of a few dozen mouse events over two contours.
  EXPECT_EQ(reread.contours.size(), 2u);
  EXPECT_GE(reread.events.size(), 30u);
  EXPECT_EQ(reread.events.front().phase, kPhasePress);
  EXPECT_EQ(reread.events.back().phase, kPhaseRelease);
}

TEST(SceneReader, ErrorsAreOneLineAndEscapeControlCharacters) {
  try {
    parseScene("{\"contours\": [], \"events\": [], \"bad\\u001b[31m\\nkey\": 1}", "t");
    FAIL() << "accepted an unknown key";
  } catch (const SceneError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    EXPECT_NE(message.find("\\x1B"), std::string::npos) << message;
  }
}

// How the checking layer reads values: integers and numbers told apart as in the JSON text (a
// sign, a decimal point, the size of the integer), keys and elements named by their place in
// any order the reader visits them, and of several unknown keys the first in byte order.
TEST(JsonCheck, NamesTheTypeAndPlaceOfEachValue) {
  const struct {
    const char* what;
    const char* scene;
    const char* message;  // after "t: "
  } cases[] = {
      {"negative zero is an integer",
       R"({"image": {"size": [-0, 1, 1]}, "contours": [], "events": []})",
       "/image/size/0: integer 0 is out of range [1, 4096]"},
      {"the largest unsigned integer",
       R"({"contours": [{"id": 18446744073709551615}], "events": []})",
       "/contours/0/id: integer out of range [1, 2147483647]"},
      {"past the largest integer", R"({"contours": [{"id": 18446744073709551616}], "events": []})",
       "/contours/0/id: expected an integer, got a number"},
      {"a decimal point makes a number", R"({"contours": [{"id": 1.0}], "events": []})",
       "/contours/0/id: expected an integer, got a number"},
      {"the first unknown key in byte order",
       R"({"contours": [{"zeta": 1, "Alpha": 2, "alpha": 3}], "events": []})",
       "/contours/0/Alpha: unknown key 'Alpha' (did you mean 'path'?)"},
      {"an element after nested ones",
       R"({"contours": [{"seeds": [[1, 2, 3]]}, {"seeds": [[1, 2, 3], [4, 5, 6], [7, "8", 9]]}],
           "events": []})",
       "/contours/1/seeds/2/1: expected a number, got a string"},
      {"an element looked at again",
       R"({"image": {"voxelSize": [1, 0, 1]}, "contours": [], "events": []})",
       "/image/voxelSize/1: voxel size must be > 0"},
      {"a key with ~ and /", R"({"contours": [], "events": [], "a/b~c": 1})",
       "/a~1b~0c: unknown key 'a/b~c' (did you mean 'image'?)"},
      {"a member of a later element",
       R"({"contours": [], "events": [{"phase": "press", "world": [1, 2, 3]},
                                      {"phase": 1.5, "world": [1, 2, 3]}]})",
       "/events/1/phase: expected \"press\", \"drag\", \"release\" or an integer, got a number"},
      {"a string where an array is", R"({"contours": [{"seeds": "none"}], "events": []})",
       "/contours/0/seeds: expected an array, got a string"},
      {"null where a boolean is", R"({"contours": [{"closed": null}], "events": []})",
       "/contours/0/closed: expected true or false, got null"},
  };
  for (const auto& c : cases) {
    try {
      parseScene(c.scene, "t");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SceneError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("t: ") + c.message) << c.what;
    }
  }
}

// Scene files and request bodies go through one checking layer: the same limits, the same
// refusals, the same place named.
TEST(SceneReader, RefusesOrientationsThatGiveNoImage) {
  struct Case {
    const char* orientation;
    const char* reason;
  };
  const Case cases[] = {
      // a zero column: no direction at all
      {"[0, 0, 0, 0, 1, 0, 0, 0, 1]", "orientation is singular"},
      // two columns along the same direction
      {"[1, 1, 0, 0, 0, 0, 0, 0, 1]", "orientation is singular"},
      // columns so long that their lengths overflow, and the determinant is not a number
      {"[1e200, 0, 0, 0, 1e200, 0, 0, 0, 1e200]", "orientation column 0 is too long to normalise"},
      // one such column among ordinary ones
      {"[1, 0, 0, 0, 1, 0, 0, 0, 1e300]", "orientation column 2 is too long to normalise"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"image": {"orientation": )") + c.orientation +
                             R"(}, "contours": [], "events": []})";
    try {
      parseScene(text, "t");
      ADD_FAILURE() << "accepted " << c.orientation;
    } catch (const SceneError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string("t: /image/orientation: ") + c.reason, 0),
                0u)
          << e.what();
    }
  }
}

// The scene as its file would be written, or the refusal.
std::string sceneOutcome(const std::function<Scene()>& read) {
  try {
    return dumpReadable(sceneToJson(read()));
  } catch (const SceneError& error) {
    return std::string("refused: ") + error.what();
  }
}

// The streamed reading takes each contour and each event as soon as it is read and keeps the first
// fault of each for the turn the whole document's walk would come to it, so the faults of
// everything the walk checks first (the root's keys, the view, a missing 'events', the array
// itself, the contours before the events) and any syntax fault win over it, whatever the order of
// the members in the text.
TEST(SceneReader, ContoursTakenAsTheyAreReadGiveWhatTheWholeDocumentGives) {
  struct Case {
    const char* what;
    std::vector<std::string> members;  // of the root object, read in every order
  } cases[] = {
      {"a scene that reads",
       {R"("contours": [{"id": 3, "seeds": [[1, 2.5, 0], [-4, 5e1, 0]], "closed": false,
                         "color": [0, 0.5, 1], "path": "spline"}, {"seeds": []}])",
        R"("view": {"zoom": 2})", R"("events": [{"phase": "press", "world": [1, 2, 0]}])"}},
      {"a faulty contour and a faulty view",
       {R"("contours": [{}, {"closed": 1}])", R"("view": {"zoom": 0})", R"("events": [])"}},
      {"two faulty contours",
       {R"("contours": [{"seeds": [[1, 2]]}, {"closed": 1}])", R"("events": [])"}},
      {"a faulty contour and a syntax fault",
       {R"("contours": [{"closed": 1}])", R"("events": [,])"}},
      {"a faulty contour and no events", {R"("contours": [{"closed": 1}])", R"("fields": {})"}},
      {"a faulty contour and an unknown key",
       {R"("contours": [{"closed": 1}])", R"("events": [])", R"("colour": 1)"}},
      {"a duplicate id", {R"("contours": [{"id": 2}, {}, {"id": 2}])", R"("events": [])"}},
      {"an id used by a later contour's position",
       {R"("contours": [{"id": 2}, {}])", R"("events": [])"}},
      {"contours from a structure set too",
       {R"("dicom": {"structureSet": "rt.dcm"})", R"("contours": [{"closed": 1}])",
        R"("events": [])"}},
      {"contours that are not an array", {R"("contours": {"seeds": []})", R"("events": [])"}},
      {"contours that are not objects", {R"("contours": [1, "x", null])", R"("events": [])"}},
      {"contours twice",
       {R"("contours": [{"closed": 1}])", R"("contours": [])", R"("events": [])"}},
      {"contours below the root",
       {R"("fields": {"contours": [{"closed": 1}]})", R"("events": [])"}},
      {"a faulty event and a faulty contour",
       {R"("events": [{"phase": "tap", "world": [0, 0, 0]}])", R"("contours": [{"closed": 1}])"}},
      {"two faulty events and a faulty view",
       {R"("events": [{"phase": 0}, {"phase": 0, "world": [0, 0]}])", R"("view": {"slice": -1})",
        R"("contours": [])"}},
      {"events that are not an array",
       {R"("events": {"phase": 0})", R"("contours": [{"closed": 1}])"}},
      // The escape sends the text to nlohmann's parser after the plain reader took contour 0.
      {"an escape after a contour",
       {R"("contours": [{"id": 5}, {"path": "line\u0061r"}])", R"("events": [])"}},
      {"an escape after a faulty contour",
       {R"("contours": [{"closed": 1}, {"path": "line\u0061r"}])", R"("events": [])"}},
      {"an escape after an event",
       {R"("events": [{"phase": 2, "device": [1, 2]}, {"phase": "p\u0072ess", "device": [3, 4]}])",
        R"("contours": [])"}},
  };
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("braxcso-streamed-scene-" + std::to_string(::getpid()) + ".json");
  for (Case& c : cases) {
    std::sort(c.members.begin(), c.members.end());
    do {
      std::string text = "{";
      for (const std::string& member : c.members) text += (text.size() > 1 ? ", " : "") + member;
      text += "}";
      const std::string whole =
          sceneOutcome([&] { return parseScene(text, "t", SceneReading::WholeDocument); });
      EXPECT_EQ(sceneOutcome([&] { return parseScene(text, "t"); }), whole)
          << c.what << ": " << text;
      // A file is read in pieces, and given to the parser whole when it is not plain JSON.
      std::ofstream(file, std::ios::binary) << text;
      const std::string fromFile = sceneOutcome([&] { return readSceneFile(file.string()); });
      std::string expected = whole;
      if (expected.rfind("refused: t: ", 0) == 0) expected.replace(9, 1, file.string());
      EXPECT_EQ(fromFile, expected) << c.what << ": " << text;
      // Standard input too, kept aside for the parser's second reading.
      std::istringstream input(text);
      std::streambuf* const stdinBuffer = std::cin.rdbuf(input.rdbuf());
      const std::string fromStdin = sceneOutcome([&] { return readSceneFile("-"); });
      std::cin.rdbuf(stdinBuffer);
      expected = whole;
      if (expected.rfind("refused: t: ", 0) == 0) expected.replace(9, 1, "<stdin>");
      EXPECT_EQ(fromStdin, expected) << c.what << ": " << text;
    } while (std::next_permutation(c.members.begin(), c.members.end()));
  }
  std::filesystem::remove(file);
}

// Standard input's text is kept while the plain reader takes it, so that the parser can read it
// all again, with the rest the plain reader never asked for, when an escape early in it turns out
// not to be plain JSON; and a plain text of that size is read in pieces alone.
TEST(SceneReader, StandardInputReadInPiecesAndAgainWhenNotPlain) {
  for (const char* path : {"linear", "line\\u0061r"}) {
    std::string text = R"({"events": [], "contours": [{"path": ")" + std::string(path) + R"("})";
    for (int i = 0; i < 3000; ++i)
      text += R"(, {"seeds": [[1.25, 2.5, 0], [3, 4.75, 0], [5, 6, 0]]})";
    text += "]}";
    std::istringstream input(text);
    std::streambuf* const stdinBuffer = std::cin.rdbuf(input.rdbuf());
    const std::string fromStdin = sceneOutcome([&] { return readSceneFile("-"); });
    std::cin.rdbuf(stdinBuffer);
    EXPECT_EQ(fromStdin,
              sceneOutcome([&] { return parseScene(text, "t", SceneReading::WholeDocument); }))
        << path;
    EXPECT_EQ(fromStdin.find("refused"), std::string::npos) << fromStdin.substr(0, 200);
  }
}

TEST(NearestWord, SuggestsTheClosestCandidate) {
  const std::vector<std::string> keys = {"id",       "seeds", "closed", "editable",
                                         "selected", "color", "path"};
  struct Case {
    const char* word;
    const char* expected;
  } cases[] = {
      {"", "id"},               // nothing typed: the first shortest candidate
      {"seed", "seeds"},        // one letter missing
      {"Color", "color"},       // case does not count
      {"colour", "color"},      // one letter too many
      {"slected", "selected"},  // one letter missing inside
  };
  for (const Case& c : cases) EXPECT_EQ(nearestWord(c.word, keys), c.expected) << c.word;
  EXPECT_EQ(nearestWord("x", {}), "");
}

}  // namespace
}  // namespace braxcso
