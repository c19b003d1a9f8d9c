// The replay's outputs in process: all-or-nothing output files, the picture's handling of points
// without a device position, and the result of a known scene replayed through the real plug-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "replay/OutputFiles.h"
#include "replay/Replay.h"
#include "replay/SvgPicture.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"
#include "session/Plugin.h"
#include "session/Session.h"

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

TEST(ContourChangeText, CountsAreSingularForOneOnly) {
  struct Case {
    const char* what;
    std::size_t seeds, pathPoints;
    const char* expected;
  };
  const Case cases[] = {
      {"one of each", 1, 1, "contour 7: 1 path point (1 seed) before, 1 (1 seed) after, unchanged"},
      {"none", 0, 0, "contour 7: 0 path points (0 seeds) before, 0 (0 seeds) after, unchanged"},
      {"many", 2, 5, "contour 7: 5 path points (2 seeds) before, 5 (2 seeds) after, unchanged"},
  };
  for (const Case& c : cases) {
    ContourSnapshot s;
    s.id = 7;
    s.seedCount = c.seeds;
    s.pathPointCount = c.pathPoints;
    EXPECT_EQ(contourChangeText(s, &s), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace braxcso
