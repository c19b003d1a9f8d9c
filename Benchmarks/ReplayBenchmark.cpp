// The host program's replay of a large scene, run in-process through its own command: read the
// scene file, set up the session, replay the events, and write the result. The scene (a closed
// circle of 100,000 seeds, edited by one stroke of 200 events) is written once into a temporary
// folder by the program's own scene writer. Every row reads it from the page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "BenchmarkRatios.h"
#include "Commands.h"
#include "HeapCounter.h"
#include "TempFolder.h"
#include "TimedRun.h"
#include "scene/Scene.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"

namespace {

constexpr int kTargetSeeds = 100000;
constexpr int kStrokeEvents = 200;
// A 512 x 512 axial slice of 1 mm voxels; the circle's centre and radius, and the stroke's arc
// over it, bulging out by up to 30 mm.
constexpr double kCentreMm = 256.0;
constexpr double kRadiusMm = 200.0;
constexpr double kSliceZMm = 0.5;
constexpr double kStrokeHalfSweepDegrees = 20.0;
constexpr double kStrokeBulgeMm = 30.0;
constexpr double kPi = 3.14159265358979323846;

braxcso::Scene largeScene() {
  braxcso::Scene scene;
  scene.image.size = {512, 512, 1};
  braxcso::SceneContour circle;
  circle.id = 1;
  circle.selected = true;
  circle.seedsWorld.reserve(kTargetSeeds);
  for (int i = 0; i < kTargetSeeds; ++i) {
    const double a = 2.0 * kPi * i / kTargetSeeds;
    circle.seedsWorld.push_back(
        {kCentreMm + kRadiusMm * std::cos(a), kCentreMm + kRadiusMm * std::sin(a), kSliceZMm});
  }
  scene.contours.push_back(circle);
  for (int k = 0; k < kStrokeEvents; ++k) {
    const double along = static_cast<double>(k) / (kStrokeEvents - 1);
    const double a = (2.0 * along - 1.0) * kStrokeHalfSweepDegrees * kPi / 180.0;
    const double r = kRadiusMm + kStrokeBulgeMm * std::sin(kPi * along);
    braxcso::SceneEvent event;
    event.phase = k == 0                   ? braxcso::kPhasePress
                  : k == kStrokeEvents - 1 ? braxcso::kPhaseRelease
                                           : braxcso::kPhaseDrag;
    event.worldPos =
        braxcso::Vec3{kCentreMm + r * std::cos(a), kCentreMm + r * std::sin(a), kSliceZMm};
    scene.events.push_back(event);
  }
  return scene;
}

// The scene file in a temporary folder, removed at exit, and a place for the result.
struct SceneFile {
  ml::bench::TempFolder folder{"braxcso-replay-bench-"};
  std::string scenePath;
  std::string resultPath;
  std::int64_t bytes = 0;

  SceneFile() {
    if (folder.path().empty()) return;
    scenePath = (folder.path() / "scene.json").string();
    resultPath = (folder.path() / "result.json").string();
    const std::string text = braxcso::dumpReadable(braxcso::sceneToJson(largeScene()));
    std::ofstream(scenePath, std::ios::binary) << text;
    bytes = static_cast<std::int64_t>(text.size());
  }
};

const SceneFile& sceneFile() {
  static const SceneFile file;
  return file;
}

// One whole replay; its summary goes nowhere. False when the command fails.
bool replay(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  return braxcso::runReplayCommand(args, out, err) == 0;
}

// Times `run` (false: it failed); then counts the heap of one more run, outside the timed region.
template <class Run>
void timeRun(benchmark::State& state, const Run& run) {
  const SceneFile& file = sceneFile();
  if (file.bytes == 0) {
    state.SkipWithError("cannot write the scene file");
    return;
  }
  const ml::bench::HeapFigures heap = ml::bench::timeThenCountHeap(state, run);
  state.counters["scene_MiB"] = static_cast<double>(file.bytes) / (1024.0 * 1024.0);
  state.counters["peak_heap_MiB"] = static_cast<double>(heap.peakBytes) / (1024.0 * 1024.0);
  state.counters["peak_heap_per_scene_byte"] =
      static_cast<double>(heap.peakBytes) / static_cast<double>(file.bytes);
  state.counters["allocs"] = static_cast<double>(heap.allocations);
}

void ReplayNoOutput(benchmark::State& state) {
  timeRun(state, [] { return replay({sceneFile().scenePath}); });
}

void ReplayOut(benchmark::State& state) {
  timeRun(state, [] { return replay({sceneFile().scenePath, "--out", sceneFile().resultPath}); });
}

// Reading the scene file alone, the first part of both replays: its time, and its own peak heap.
void ReplayReadScene(benchmark::State& state) {
  timeRun(state, [] {
    const braxcso::Scene scene = braxcso::readSceneFile(sceneFile().scenePath);
    benchmark::DoNotOptimize(scene.contours.data());
    return scene.contours.size() == 1;
  });
}

BENCHMARK(ReplayNoOutput)->Name("Replay/NoOutput")->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayOut)->Name("Replay/Out")->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayReadScene)->Name("Replay/ReadScene")->Unit(benchmark::kMillisecond);

// Printed as the time with --out over the time without any output file.
[[maybe_unused]] const bool kOutOverNoOutput =
    ml::bench::registerRatio("Replay/Out", "Replay/NoOutput");
[[maybe_unused]] const bool kReplayTargets =
    ml::bench::registerTarget({"replay of a 100k-point scene, --out over no output", "Replay/Out",
                               "Replay/NoOutput", "", 3.0, "x"}) &&
    ml::bench::registerTarget({"replay of a 100k-point scene with --out, peak heap over the file",
                               "Replay/Out", "", "peak_heap_per_scene_byte", 4.0, "x"});

}  // namespace
