// The plug-in driven the way the viewer drives it, through process(): one whole release (phase 2)
// of a stroke over a closed target, and one accepted drag (phase 1), on contours of realistic to
// very large sizes. Setting up each release (target, stroke, other contours) is not timed. And the
// host's contour store under a structure set's contours: the heap they hold.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "Framework/mlFields.h"
#include "HeapCounter.h"
#include "SceneBuilders.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DEvent.h"
#include "Viewer/View2DSliceList.h"
#include "mlBRAXCSOProcessor.h"
#include "mlBRAXCSOScreenMapping.h"

namespace ml {
namespace bench {
namespace {

constexpr std::array<double, 9> kIdentityOrientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// 256 x 256 x 4 voxels of 0.5 x 0.5 x 2 mm: a 128 mm slice, 4 device pixels per mm at zoom 1.
constexpr int kAxialSlice = 1;
constexpr double kSliceZMm = (kAxialSlice + 0.5) * 2.0;
// Zoomed in far enough (256 pixels per mm) that even the 10k-seed strokes are drawn with drag
// points well over the 2-pixel acceptance distance apart.
constexpr double kZoom = 64.0;

const Tvec3<double> kCentreMm(64.0, 64.0, kSliceZMm);
constexpr double kTargetRadiusMm = 40.0;
// The stroke runs over 60 degrees of the target, bulging out by up to 3 mm.
constexpr double kStrokeStartDegrees = 30.0;
constexpr double kStrokeSweepDegrees = 60.0;
constexpr double kStrokeBulgeMm = 3.0;
// Contours beside the stroke for the crossing test, as a delineation next to the edited one
// brings them: 20 closed contours of 2,000 points each, on a ring inside the target, whose boxes
// lie in the stroke's box without touching the stroke, so each one is tested against all of it.
constexpr int kOtherContourCount = 20;
constexpr int kOtherContourPoints = 2000;
constexpr double kOtherContourRingMm = 34.0;
constexpr double kOtherContourRadiusMm = 1.5;

class Scene {
 public:
  Scene() {
    image.setImage({256, 256, 4}, {0.5, 0.5, 2.0}, {0.0, 0.0, 0.0}, kIdentityOrientation);
    sliceList.setInputImage(&image);
    sliceList.setSliceOrientation(View2DSliceList::AXIAL);
    sliceList.setSlice(kAxialSlice);
    sliceList.setZoom(kZoom);
    list.setViewNormal(sliceList.getWorldPlaneNormal());
  }

  bool event(_View2DEventPhase phase, const Tvec3<double>& worldPos) {
    return testsupport::sendEvent(*processor, list, sliceList, phase, worldPos);
  }

  // A contour with one seed per point, joined by straight lists.
  CSO* addContour(const Points& worldPoints, bool closed) {
    return testsupport::addStraightContour(list, worldPoints, closed);
  }

  SoSFMLImage image;
  View2DSliceList sliceList;
  CSOList list;
  std::unique_ptr<BRAXCSOProcessor> processor = std::make_unique<BRAXCSOProcessor>();
};

// Drag points of a stroke with `pathPoints` path points: the spline puts one interior point in
// each segment, so half as many seeds (the press adds two at the first point).
Points strokeDragPoints(std::int64_t pathPoints) {
  const int drags = static_cast<int>(std::max<std::int64_t>(pathPoints / 2, 2));
  Points points =
      arcPoints(drags, kCentreMm, kTargetRadiusMm, kStrokeStartDegrees, kStrokeSweepDegrees);
  for (int i = 0; i < drags; ++i) {
    const double along = static_cast<double>(i) / (drags - 1);
    const double bulge = kStrokeBulgeMm * std::sin(kPi * along);
    const Tvec3<double> outward = (points[i] - kCentreMm).normalized();
    points[i] = points[i] + outward * bulge;
  }
  return points;
}

void setUpRelease(Scene& scene, std::int64_t targetPoints, const Points& stroke,
                  bool withOtherContours) {
  while (scene.list.numCSO() > 0) scene.list.removeCSO(scene.list.getCSOAt(0), false);
  CSO* target = scene.addContour(
      arcPoints(static_cast<int>(targetPoints), kCentreMm, kTargetRadiusMm, 0.0, 360.0), true);
  scene.list.selectCSO(target, false);
  if (withOtherContours) {
    for (int k = 0; k < kOtherContourCount; ++k) {
      const double angle =
          (kStrokeStartDegrees + kStrokeSweepDegrees * (k + 0.5) / kOtherContourCount) * kPi /
          180.0;
      const Tvec3<double> centre =
          kCentreMm + Tvec3<double>(std::cos(angle), std::sin(angle), 0.0) * kOtherContourRingMm;
      scene.addContour(arcPoints(kOtherContourPoints, centre, kOtherContourRadiusMm, 0.0, 360.0),
                       true);
    }
  }
  scene.event(EVENT_PRESS, stroke.front());
  for (std::size_t i = 1; i < stroke.size(); ++i) scene.event(EVENT_DRAG, stroke[i]);
}

// Arguments: target path points, stroke path points, crossing test (0 off, 1 on). The heap use of
// one more release, after the timed ones, is counted outside the timed region.
void Release(benchmark::State& state) {
  const std::int64_t targetPoints = state.range(0);
  const bool crossingTest = state.range(2) != 0;
  const Points stroke = strokeDragPoints(state.range(1));
  Scene scene;
  static_cast<BoolField*>(
      scene.processor->getFieldContainer()->getField("discardIntersectingContours"))
      ->setBoolValue(crossingTest);
  // The stroke leaves the list on every release; the target's path change count tells whether
  // the splice went through.
  const auto released = [&]() {
    const std::size_t contoursBefore = scene.list.numCSO();
    scene.event(EVENT_RELEASE, stroke.back());
    return scene.list.numCSO() + 1 == contoursBefore &&
           scene.list.getCSOAt(0)->getPathChangeCount() == 1;
  };
  for (auto _ : state) {
    state.PauseTiming();
    setUpRelease(scene, targetPoints, stroke, crossingTest);
    state.ResumeTiming();
    if (!released()) {
      state.SkipWithError("the release did not rewrite the target");
      break;
    }
  }
  setUpRelease(scene, targetPoints, stroke, crossingTest);
  HeapFigures heap;
  {
    HeapScope scope;
    if (!released()) state.SkipWithError("the counted release did not rewrite the target");
    heap = scope.figures();
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(heap.peakBytes) / (1024.0 * 1024.0);
  state.counters["allocs"] = static_cast<double>(heap.allocations);
}

// The floor a release is measured against: one pass over the points it handles, the target's and
// the stroke's, reading each once (their bounding box). Arguments: target and stroke path points.
void LinearPass(benchmark::State& state) {
  const Points target =
      arcPoints(static_cast<int>(state.range(0)), kCentreMm, kTargetRadiusMm, 0.0, 360.0);
  const Points stroke = arcPoints(static_cast<int>(state.range(1)), kCentreMm, kTargetRadiusMm,
                                  kStrokeStartDegrees, kStrokeSweepDegrees);
  for (auto _ : state) {
    Tvec3<double> low = target.front();
    Tvec3<double> high = target.front();
    for (const Points* points : {&target, &stroke}) {
      for (const Tvec3<double>& p : *points) {
        for (int c = 0; c < 3; ++c) {
          low[c] = std::min(low[c], p[c]);
          high[c] = std::max(high[c], p[c]);
        }
      }
    }
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
}

// Arguments: stroke seed points before the timed drags.
void Drag(benchmark::State& state) {
  const std::int64_t seeds = state.range(0);
  constexpr std::int64_t kRebuildDivisor = 4;  // the stroke stays within 25 % of its size
  constexpr std::int64_t kMinDragsBetweenRebuilds = 16;
  const std::int64_t dragsBetweenRebuilds =
      std::max(kMinDragsBetweenRebuilds, seeds / kRebuildDivisor);
  // A spiral of drag points 0.09 mm (23 device pixels) apart: every drag is accepted.
  const Points points =
      spiralPoints(static_cast<int>(seeds + dragsBetweenRebuilds + 1), kCentreMm, 4.0, 1.0, 20.0);
  Scene scene;
  CSO* target = scene.addContour(arcPoints(16, kCentreMm, kTargetRadiusMm, 0.0, 360.0), true);
  scene.list.selectCSO(target, false);
  auto startStroke = [&]() {
    scene.processor->resetInteractionState();
    scene.event(EVENT_PRESS, points[0]);
    for (std::int64_t i = 1; i + 1 < seeds; ++i) scene.event(EVENT_DRAG, points[i]);
  };
  startStroke();
  std::int64_t added = 0;
  for (auto _ : state) {
    if (added == dragsBetweenRebuilds) {
      state.PauseTiming();
      startStroke();
      added = 0;
      state.ResumeTiming();
    }
    scene.event(EVENT_DRAG, points[static_cast<std::size_t>(seeds - 1 + added)]);
    ++added;
  }
}

void releaseArguments(benchmark::internal::Benchmark* b) {
  for (int crossing : {0, 1})
    for (int target : {1000, 10000, 100000})
      for (int stroke : {100, 1000, 5000}) b->Args({target, stroke, crossing});
}

BENCHMARK(Release)
    ->Name("Release")
    ->ArgNames({"target", "stroke", "crossing"})
    ->Apply(releaseArguments)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LinearPass)
    ->Name("LinearPass")
    ->ArgNames({"target", "stroke"})
    ->Args({100000, 5000})
    ->Unit(benchmark::kMillisecond);
// The largest release over one pass over its points, and what the crossing test adds with 20
// contours of 2,000 points in the stroke's box (crossing on over crossing off).
[[maybe_unused]] const bool kReleaseOverLinearPass = registerRatio(
    "Release/target:100000/stroke:5000/crossing:0", "LinearPass/target:100000/stroke:5000");
[[maybe_unused]] const bool kCrossingOverNoCrossingLarge = registerRatio(
    "Release/target:100000/stroke:5000/crossing:1", "Release/target:100000/stroke:5000/crossing:0");
[[maybe_unused]] const bool kCrossingOverNoCrossingSmall = registerRatio(
    "Release/target:1000/stroke:5000/crossing:1", "Release/target:1000/stroke:5000/crossing:0");

[[maybe_unused]] const bool kReleaseTargets =
    registerTarget({"100k x 5k release, crossing off, over one linear pass",
                    "Release/target:100000/stroke:5000/crossing:0",
                    "LinearPass/target:100000/stroke:5000", "", 20.0, "x"}) &&
    registerTarget({"100k x 5k release, crossing on over crossing off",
                    "Release/target:100000/stroke:5000/crossing:1",
                    "Release/target:100000/stroke:5000/crossing:0", "", 1.5, "x"}) &&
    registerTarget({"1k x 5k release, crossing on", "Release/target:1000/stroke:5000/crossing:1",
                    "", "", 2.0, " ms"});

BENCHMARK(Drag)->Name("Drag")->ArgName("seeds")->Arg(100)->Arg(1000)->Arg(10000);

// A list of `contours` closed contours of `points` points each, put in as a viewer puts in the
// contours of a file (room reserved, every point a seed joined by a straight list) and asked what a
// release asks of every contour of the list (the voxel box) and of its target (the plane, the
// flattened path). `peak_over_points` is the heap the list holds at its largest over the points'
// own size (24 bytes a point).
void ContourStore(benchmark::State& state) {
  const int contours = static_cast<int>(state.range(0));
  const int points = static_cast<int>(state.range(1));
  std::vector<Points> shapes;
  for (int c = 0; c < contours; ++c)
    shapes.push_back(
        arcPoints(points, kCentreMm, kTargetRadiusMm * (c + 1) / contours, 0.0, 360.0));
  Scene scene;
  const Tmat4<double> worldToVoxel = worldToVoxelMatrix(&scene.sliceList);
  HeapFigures heap;
  for (auto _ : state) {
    HeapScope scope;
    {
      CSOList list;
      list.setViewNormal(Tvec3<double>(0.0, 0.0, 1.0));
      for (const Points& shape : shapes) {
        CSO* cso = list.addCSO();
        cso->reserveSeedPoints(static_cast<unsigned int>(shape.size()));
        for (const Tvec3<double>& p : shape) cso->appendSeedAndPathPoint(p);
        cso->setIsClosed(true);
        CSOGeneratePathPoints::fillAllPathPointsLinear(cso, 1);
        benchmark::DoNotOptimize(cso->getVoxelBoundingBox(worldToVoxel));
      }
      Tvec3<double> normal;
      benchmark::DoNotOptimize(list.getCSOAt(0)->isInPlane(normal));
      Points flattened;
      list.getCSOAt(0)->fillPathPointCoordinatesFlattened(flattened);
      benchmark::DoNotOptimize(flattened.data());
    }
    heap = scope.figures();
  }
  const double pointBytes = static_cast<double>(contours) * points * sizeof(Tvec3<double>);
  state.counters["peak_heap_MiB"] = static_cast<double>(heap.peakBytes) / (1024.0 * 1024.0);
  state.counters["peak_over_points"] = static_cast<double>(heap.peakBytes) / pointBytes;
}

BENCHMARK(ContourStore)
    ->Name("ContourStore")
    ->ArgNames({"contours", "points"})
    ->Args({10000, 100})
    ->Args({10, 100000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The seeds' own objects hold the points with a pointer to their contour (32 bytes a point); the
// rest is what the contours and their queries add.
[[maybe_unused]] const bool kContourStoreTargets =
    registerTarget({"contour store, 10,000 contours of 100 points: heap over the points",
                    "ContourStore/contours:10000/points:100", "", "peak_over_points", 1.5, "x"}) &&
    registerTarget({"contour store, 10 contours of 100,000 points: heap over the points",
                    "ContourStore/contours:10/points:100000", "", "peak_over_points", 1.5, "x"});

}  // namespace
}  // namespace bench
}  // namespace ml
