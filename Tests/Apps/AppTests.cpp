// In-process tests of the host program's library: the scene reader's defaults and round trip,
// word suggestions, all-or-nothing output files, and the result of a known scene replayed
// through the real plug-in.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ExampleScene.h"
#include "OutputFiles.h"
#include "Plugin.h"
#include "PngEncoder.h"
#include "Replay.h"
#include "SceneReader.h"
#include "SceneWriter.h"
#include "Session.h"
#include "SvgPicture.h"
#include "ViewRequests.h"

namespace braxcso {
namespace {

namespace fs = std::filesystem;

// Coordinates in a result may differ from the kept file by rounding in the last bits only.
constexpr double kResultTolerance = 1e-9;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A fresh empty folder for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "braxcso-app-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  std::size_t numEntries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  }
  fs::path path;
};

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
TEST(JsonCheck, ScenesAndRequestsShareLimitsAndRefusals) {
  const nlohmann::json limits = nlohmann::json::parse(limitsToJson().dump());
  const double minZoom = limits.at("minZoom").get<double>();
  const double maxZoom = limits.at("maxZoom").get<double>();
  auto scene = [](const std::string& view) {
    return R"({"view": )" + view + R"(, "contours": [], "events": []})";
  };
  auto zoom = [](double z) {
    std::ostringstream out;
    out.precision(17);
    out << R"({"zoom": )" << z << "}";
    return out.str();
  };
  struct Case {
    const char* what;
    std::string view;     // the /view object of a scene, and the body of a view request
    const char* refusal;  // part of the message; nullptr: accepted
  } cases[] = {
      {"the smallest zoom", zoom(minZoom), nullptr},
      {"the largest zoom", zoom(maxZoom), nullptr},
      {"below the smallest zoom", zoom(std::nextafter(minZoom, 0.0)), "/zoom: value"},
      {"above the largest zoom", zoom(std::nextafter(maxZoom, 2 * maxZoom)), "/zoom: value"},
      {"a duplicate key", R"({"zoom": 1, "zoom": 2})", "/zoom: duplicate key 'zoom'"},
      {"an unknown key", R"({"zom": 1})", "/zom: unknown key 'zom' (did you mean 'zoom'?)"},
      {"a number too large for a double", R"({"zoom": 1e999})", "/zoom: not a finite number"},
  };
  for (const Case& c : cases) {
    std::string sceneMessage;
    std::string requestMessage;
    try {
      parseScene(scene(c.view), "t");
    } catch (const SceneError& e) {
      sceneMessage = e.what();
    }
    try {
      parseViewRequest(c.view);
    } catch (const RequestError& e) {
      requestMessage = e.what();
    }
    if (!c.refusal) {
      EXPECT_EQ(sceneMessage + requestMessage, "") << c.what;
      continue;
    }
    EXPECT_NE(sceneMessage.find(std::string("t: /view") + c.refusal), std::string::npos)
        << c.what << ": " << sceneMessage;
    EXPECT_EQ(requestMessage.rfind(c.refusal, 0), 0u) << c.what << ": " << requestMessage;
  }
}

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

TEST(OutputFiles, NothingAppearsUntilEveryFileIsWritten) {
  TempFolder folder;
  {
    OutputFiles files;
    files.stage((folder.path / "a.json").string(), "{}\n");
    // A second file that cannot be written: the first must not appear either.
    EXPECT_THROW(files.stage((folder.path / "missing" / "b.svg").string(), "<svg/>"), OutputError);
  }
  EXPECT_EQ(folder.numEntries(), 0u);

  OutputFiles files;
  files.stage((folder.path / "a.json").string(), "{}\n");
  EXPECT_FALSE(fs::exists(folder.path / "a.json"));
  files.commit();
  EXPECT_EQ(readFile(folder.path / "a.json"), "{}\n");
  EXPECT_EQ(folder.numEntries(), 1u);  // no temporary file left
}

TEST(PngEncoder, Base64MatchesKnownEncodings) {
  struct Case {
    const char* bytes;
    const char* encoded;
  } cases[] = {
      {"", ""},         // empty input
      {"f", "Zg=="},    // one byte: two padding characters
      {"fo", "Zm8="},   // two bytes: one padding character
      {"foo", "Zm9v"},  // a whole group
      {"foob", "Zm9vYg=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64(c.bytes), c.encoded) << c.bytes;
}

// What libpng reads back from an encoded picture: the same size and the same bytes.
TEST(PngEncoder, PicturesReadBackUnchanged) {
  struct Case {
    const char* what;
    int width, height;
  } cases[] = {{"one pixel", 1, 1}, {"one row", 7, 1}, {"one column", 1, 5}, {"a slice", 256, 93}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width * c.height));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    const std::string png = encodeGrayPng(c.width, c.height, pixels);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << c.what;
    image.format = PNG_FORMAT_GRAY;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(c.width)) << c.what;
    EXPECT_EQ(image.height, static_cast<png_uint_32>(c.height)) << c.what;
    std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << c.what;
    EXPECT_EQ(back, pixels) << c.what;
  }
  EXPECT_THROW(encodeGrayPng(2, 2, {1, 2, 3}), OutputError);
}

// A stroke whose points lie so far out that their device positions are infinite: the picture
// leaves those points out rather than writing "inf" into its attributes.
TEST(SvgPicture, LeavesOutPointsWithoutAFiniteDevicePosition) {
  const Scene scene = parseScene(R"({
    "contours": [{"seeds": [[10, 10, 0.5], [50, 10, 0.5], [50, 50, 0.5]], "selected": true}],
    "events": [{"phase": "press", "world": [1e308, 1e308, 0.5]},
               {"phase": "drag", "world": [-1e308, 20, 0.5]},
               {"phase": "release", "world": [30, 20, 0.5]}]})",
                                 "t");
  auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  Session session(plugin, scene);
  const ReplayRun run = replayScene(session);
  ASSERT_FALSE(run.strokes.empty());
  const std::string svg = drawPicture(session, run, "far out");
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
}

// Compares two result documents: same shape and texts, numbers within kResultTolerance.
void expectSameDocument(const nlohmann::json& actual, const nlohmann::json& expected,
                        const std::string& pointer) {
  if (expected.is_number() && actual.is_number()) {
    EXPECT_NEAR(actual.get<double>(), expected.get<double>(), kResultTolerance) << pointer;
    return;
  }
  ASSERT_EQ(actual.type(), expected.type()) << pointer;
  if (expected.is_array()) {
    ASSERT_EQ(actual.size(), expected.size()) << pointer;
    for (std::size_t i = 0; i < expected.size(); ++i)
      expectSameDocument(actual[i], expected[i], pointer + "/" + std::to_string(i));
  } else if (expected.is_object()) {
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      ASSERT_TRUE(actual.contains(it.key())) << pointer << "/" << it.key();
      expectSameDocument(actual[it.key()], it.value(), pointer + "/" + it.key());
    }
    EXPECT_EQ(actual.size(), expected.size()) << pointer;
  } else {
    EXPECT_EQ(actual, expected) << pointer;
  }
}

// A 12-point square whose right side a stroke pushes outwards, a non-editable triangle beside it,
// and an event of an unknown phase at the end. The kept result was checked by hand: the stroke
// replaces the square's points (160, 120) .. (160, 140), and the triangle is untouched.
TEST(KnownScene, ResultMatchesTheKeptFile) {
  const fs::path data = BRAXCSO_APP_TEST_DATA;
  const Scene scene = readSceneFile((data / "known" / "square.json").string());
  auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  nlohmann::json actual;
  {
    Session session(plugin, scene);
    const ReplayRun run = replayScene(session);
    actual = nlohmann::json::parse(dumpReadable(resultToJson(session, run)));
    EXPECT_EQ(run.counts.editsApplied, 1u);
    EXPECT_EQ(run.counts.other, 1u);
  }
  const fs::path expectedPath = data / "known" / "square.result.json";
  if (std::getenv("BRAXCSO_UPDATE_EXPECTED")) {
    std::ofstream(expectedPath) << actual.dump(1) << "\n";
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  expectSameDocument(actual, nlohmann::json::parse(readFile(expectedPath)), "");
}

}  // namespace
}  // namespace braxcso
