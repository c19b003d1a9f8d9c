// The reason the host program gives for a refused edit agrees with the plug-in's own decision:
// on every release of the example scenes and of seeded random scenes, the host's checks foresee a
// refusal exactly when the plug-in refuses, and the random scenes meet every reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>

#include "replay/Replay.h"
#include "replay/SvgPicture.h"
#include "scene/ExampleScene.h"
#include "scene/SceneReader.h"
#include "session/EditOutcome.h"
#include "session/Plugin.h"
#include "session/Session.h"

namespace braxcso {
namespace {

namespace fs = std::filesystem;

// checkReleases replays each scene twice: once with a prediction on every release, compared with
// what the plug-in did, and once without, where the outcome texts must match call by call. It
// returns the predicted reasons, which the random test tallies over its scenes to show that each
// listed one occurred. Random strokes need the slice's world z, so slicePlaneZ runs before the
// first scene is made. The last test follows one refused crossing into the summary, the result,
// the trace and the picture.
constexpr double kPi = 3.14159265358979323846;
// Scene i uses this seed plus i, and failures print the sum, so one scene can be rebuilt alone.
// Another start or a smaller count may leave a rare reason unmet and fail the tally.
constexpr std::uint64_t kFirstSeed = 20261223;
constexpr int kRandomScenes = 300;

// Each draw advances the one engine, so adding, removing or reordering a draw changes everything
// after it in the scene. The standard fixes the engine's numbers but not those of the
// distributions, so a seed may give another scene with another standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : _engine(seed) {}
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(_engine);
  }
  // From 0 to count - 1; count must be at least 1.
  int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(_engine); }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }

 private:
  std::mt19937_64 _engine;
};

// How a random stroke leaves the slice plane.
enum class StrokeShape { InPlane, Tilted, Rough };

// A scene of a few circles on one axial slice, one of them selected, and a few strokes drawn as
// random walks in world coordinates starting near the selected circle (or anywhere).
Scene randomScene(Random& random, double planeZ) {
  Scene scene;
  // Size and slice must match the probe in slicePlaneZ, or planeZ would belong to another plane.
  scene.image.size = {64, 64, 9};
  scene.view.slice = 4;
  scene.view.viewport = {256, 256};
  scene.fields.filteringOn = random.chance(0.4);
  scene.fields.filterMode = random.chance(0.5) ? "X" : "Y";
  scene.fields.discardIntersectingContours = random.chance(0.6);
  const int numContours = 1 + random.below(4);
  for (int c = 0; c < numContours; ++c) {
    SceneContour contour;
    contour.id = c + 1;
    // Nothing keeps the circles apart, so they may overlap or nest, and a stroke can run into a
    // neighbour.
    const double cx = random.uniform(12.0, 52.0);
    const double cy = random.uniform(12.0, 52.0);
    const double radius = random.uniform(2.0, 14.0);
    const int numSeeds = 3 + random.below(30);
    // One contour in twenty has its seeds scattered up to 3 above or below the plane, which gives
    // ContourNotFlat a chance to occur.
    const bool rough = random.chance(0.05);
    for (int i = 0; i < numSeeds; ++i) {
      // The product is a double before the division, so no integer rounding occurs. The last seed
      // stops one step short of the full turn and does not repeat the first.
      const double a = 2.0 * kPi * i / numSeeds;
      contour.seedsWorld.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a),
                                    planeZ + (rough ? random.uniform(-3.0, 3.0) : 0.0)});
    }
    contour.closed = random.chance(0.8);
    contour.editable = random.chance(0.95);
    contour.path = random.chance(0.3) ? PathKind::Spline : PathKind::Linear;
    scene.contours.push_back(contour);
  }
  // A reference into the vector: adding a contour after this point could invalidate it.
  SceneContour& selected = scene.contours[static_cast<std::size_t>(random.below(numContours))];
  selected.selected = true;

  const int numStrokes = 1 + random.below(3);
  for (int s = 0; s < numStrokes; ++s) {
    // The second chance is drawn only if the first fails: 15% tilted, 0.85 * 8% = 6.8% rough, and
    // the remaining 78.2% in the plane.
    const StrokeShape shape = random.chance(0.15)   ? StrokeShape::Tilted
                              : random.chance(0.08) ? StrokeShape::Rough
                                                    : StrokeShape::InPlane;
    const double tilt = random.uniform(0.0, 8.0) * kPi / 180.0;
    // The z here is not used: each event gets its own below, even when the chosen seed lies off
    // the plane.
    Vec3 at = random.chance(0.1) ? Vec3{random.uniform(0.0, 64.0), random.uniform(0.0, 64.0), 0.0}
                                 : selected.seedsWorld[static_cast<std::size_t>(
                                       random.below(static_cast<int>(selected.seedsWorld.size())))];
    const Vec3 start = at;
    const double heading = random.uniform(0.0, 2.0 * kPi);
    // Some strokes curl round, so that they cross themselves.
    const double curl = random.chance(0.15) ? random.uniform(0.4, 0.8) : 0.08;
    const int numDrags = random.chance(0.05) ? 0 : 1 + random.below(40);
    // With two drags, e runs 0 press, 1 and 2 drag, 3 release. With none, the press is followed
    // directly by the release.
    for (int e = 0; e <= numDrags + 1; ++e) {
      SceneEvent event;
      event.phase = e == 0 ? kPhasePress : e <= numDrags ? kPhaseDrag : kPhaseRelease;
      // Only drags move the point, so the release repeats the x and y of the last one.
      if (event.phase == kPhaseDrag) {
        const double turn = heading + random.uniform(-1.2, 1.2) + curl * e;
        const double step = random.uniform(0.2, 2.5);
        at = {at[0] + step * std::cos(turn), at[1] + step * std::sin(turn), 0.0};
      }
      double z = planeZ;
      // The height grows with the distance in y from the press, which itself stays on the plane:
      // at 8 degrees, 10 along y lifts the point by about 1.4.
      if (shape == StrokeShape::Tilted) z += (at[1] - start[1]) * std::tan(tilt);
      if (shape == StrokeShape::Rough && event.phase == kPhaseDrag) z += random.uniform(-2.0, 2.0);
      event.worldPos = Vec3{at[0], at[1], z};
      scene.events.push_back(event);
    }
  }
  return scene;
}

// Replays `scene` and checks every release that ended a stroke; returns the refusals foreseen.
std::vector<Refusal> checkReleases(const std::shared_ptr<Plugin>& plugin, const Scene& scene,
                                   const std::string& what) {
  Session session(plugin, scene);
  // Set before the replay, so that applied edits get a prediction too and a refusal foreseen
  // wrongly also shows.
  session.foreseeEveryRelease(true);
  const ReplayRun run = replayScene(session);
  std::vector<Refusal> refusals;
  for (const CallRecord& call : run.calls) {
    if (!call.endedStroke) continue;
    const bool foreseen = call.foreseen.result == EditResult::Refused;
    EXPECT_EQ(foreseen, !call.editApplied)
        << what << ", event " << call.eventIndex << ": the plug-in "
        << (call.editApplied ? "applied" : "refused") << " the edit, the host foresaw '"
        << outcomeText(call.foreseen) << "'";
    EXPECT_EQ(call.outcome.result == EditResult::Refused, !call.editApplied) << what;
    // Applied edits are added as well, with Refusal::None, which the tally in the random test also
    // expects to meet.
    refusals.push_back(call.foreseen.refusal);
  }
  // Without the full prediction the guard runs only after a refusal: the outcomes are the same.
  Session plain(plugin, scene);
  const ReplayRun plainRun = replayScene(plain);
  // Both runs replay the same events, so call i stands for the same event in each.
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    const EditOutcome& full = run.calls[i].outcome;
    const EditOutcome& late = plainRun.calls[i].outcome;
    EXPECT_EQ(outcomeText(late), outcomeText(full)) << what << ", event " << i;
  }
  return refusals;
}

// Asks the session where a device point lands instead of assuming the plane's position. The slice
// is axial, so any device point would give the same z.
double slicePlaneZ(const std::shared_ptr<Plugin>& plugin) {
  Scene probe;
  probe.image.size = {64, 64, 9};
  probe.view.slice = 4;
  SceneEvent event;
  event.devicePos = Vec2{10.0, 10.0};
  return Session(plugin, probe).worldPositionOf(event)[2];
}

TEST(RefusalReason, AgreesWithThePluginOnTheExamples) {
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  checkReleases(plugin, makeExampleScene(), "built-in example");
  const fs::path examples = fs::path(BRAXCSO_APP_TEST_DATA) / ".." / ".." / "Examples";
  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() == ".json")
      checkReleases(plugin, readSceneFile(entry.path().string()), entry.path().filename());
  }
}

TEST(RefusalReason, AgreesWithThePluginOnRandomStrokesAndMeetsEveryReason) {
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  const double planeZ = slicePlaneZ(plugin);
  std::map<Refusal, int> seen;
  for (int i = 0; i < kRandomScenes; ++i) {
    // A new generator for each scene, so that a scene depends on its own seed and not on those
    // before it.
    Random random(kFirstSeed + static_cast<std::uint64_t>(i));
    const Scene scene = randomScene(random, planeZ);
    for (Refusal r : checkReleases(plugin, scene, "seed " + std::to_string(kFirstSeed + i)))
      ++seen[r];
  }
  for (Refusal r : {Refusal::None, Refusal::StrokeTooShort, Refusal::StrokeNotFlat,
                    Refusal::StrokeCrossesItself, Refusal::ContourNotFlat, Refusal::StrokeTooFar,
                    Refusal::StrokeInOtherPlane, Refusal::CrossesContour}) {
    // A reason never met is inserted here with count 0 and reported by name.
    EXPECT_GT(seen[r], 0) << "no random release met '" << refusalName(r) << "'";
  }
}

}  // namespace
}  // namespace braxcso

namespace braxcso {
namespace {

// A refused edit names its reason in every document a replay makes.
TEST(RefusalReason, IsNamedInTheSummaryTheResultTheTraceAndThePicture) {
  const auto plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  const fs::path scene =
      fs::path(BRAXCSO_APP_TEST_DATA) / ".." / ".." / "Examples" / "refused-crossing.json";
  Session session(plugin, readSceneFile(scene.string()));
  std::string trace;
  // The writer hands over its text in pieces; trace collects them and has to outlive the writer.
  TraceWriter traceWriter([&](const std::string& text) { trace += text; });
  const ReplayRun run = replayScene(session, &traceWriter);
  // Comes before the trace is parsed below, since parse throws on incomplete JSON.
  traceWriter.finish();
  EXPECT_NE(summaryText(run).find("edits: 0 applied, 1 refused (crosses contour 2)\n"),
            std::string::npos)
      << summaryText(run);
  const nlohmann::ordered_json result = resultToJson(session, run);
  // The stroke's release is the last call, and the refusal is recorded there.
  const nlohmann::ordered_json& release = result["calls"].back();
  EXPECT_EQ(release["edit"], "refused");
  EXPECT_EQ(release["reason"], "crosses-contour");
  EXPECT_EQ(release["crossedContour"], 2);
  // Parsing and dumping again removes the trace's own spacing, so the search does not depend on
  // its layout.
  EXPECT_NE(nlohmann::json::parse(trace).dump().find(R"("reason":"crosses-contour")"),
            std::string::npos);
  EXPECT_NE(drawPicture(session, run, "t").find("edit refused: crosses contour 2"),
            std::string::npos);
}

}  // namespace
}  // namespace braxcso
