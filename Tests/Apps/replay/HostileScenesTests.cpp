// Scenes made to break the program: each is refused with a line naming the file and the place, or
// replayed to the end with every contour id in range and unique.
#include <gtest/gtest.h>

#include <set>

#include "replay/Replay.h"
#include "scene/SceneReader.h"
#include "session/Plugin.h"
#include "session/Session.h"

namespace braxcso {
namespace {

// A selected square on slice 0 and one stroke from its corner outwards, left unreleased so that
// the processor's stroke stays in the list.
std::string sceneWith(const std::string& image, const std::string& ids) {
  return R"({"image": )" + image + R"(, "contours": [)" + ids +
         R"(], "events": [{"phase": "press", "world": [10, 10, 0.5]},
                          {"phase": "drag", "world": [20, 25, 0.5]}]})";
}
std::string square(const char* id, bool selected) {
  return std::string(R"({"id": )") + id + R"(, "selected": )" + (selected ? "true" : "false") +
         R"(, "seeds": [[10, 10, 0.5], [40, 10, 0.5], [40, 40, 0.5], [10, 40, 0.5]]})";
}

TEST(HostileScenes, AreRefusedAtTheirPlaceOrReplayedWithSoundIds) {
  struct Case {
    const char* what;
    std::string scene;
    const char* refusal;  // the message's start after "t: "; nullptr: replayed
  } cases[] = {
      {"voxels finer than the host can invert",
       sceneWith(R"({"voxelSize": [5e-324, 1, 1]})", square("1", true)),
       "/image/voxelSize: with this voxel size the host cannot map world positions to voxels"},
      {"huge voxels far out",
       sceneWith(R"({"voxelSize": [1e300, 1e300, 1e300], "origin": [1e308, 1e308, 0]})",
                 square("1", true)),
       "/image/voxelSize: with this voxel size"},
      {"an origin at the end of the numbers",
       sceneWith(R"({"origin": [1e308, 0, 0]})", square("1", true)), nullptr},
      {"the largest id", sceneWith("{}", square("2147483647", true)), nullptr},
      {"the largest id and the smallest",
       sceneWith("{}", square("2147483647", true) + ", " + square("1", false)), nullptr},
      {"an id past the largest", sceneWith("{}", square("2147483648", true)),
       "/contours/0/id: integer 2147483648 is out of range [1, 2147483647]"},
  };
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  for (const Case& c : cases) {
    try {
      const Scene scene = parseScene(c.scene, "t");
      EXPECT_EQ(c.refusal, nullptr) << c.what << ": accepted";
      if (c.refusal) continue;
      Session session(plugin, scene);
      replayScene(session);
      std::set<int> ids;
      bool stroke = false;
      for (const ContourSnapshot& s : session.snapshot()) {
        stroke = stroke || s.created;
        EXPECT_GE(s.id, 1) << c.what;
        EXPECT_TRUE(ids.insert(s.id).second) << c.what << ": id " << s.id << " twice";
      }
      EXPECT_TRUE(stroke) << c.what << ": no stroke in the list";
    } catch (const SceneError& e) {
      ASSERT_NE(c.refusal, nullptr) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(std::string("t: ") + c.refusal, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace braxcso
