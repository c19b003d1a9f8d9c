// One accepted drag on the host side: CSO::appendSeedAndPathPoint, then the stroke's spline refill
// with one interior point per segment, for strokes of 100 to 10k seeds. The reference forces the
// full recompute every refill did before the generator learnt to redo only the changed segments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"

namespace ml {
namespace bench {
namespace {

constexpr int kInteriorPointsPerSegment = 1;
// The stroke grows by one seed per drag; it is rebuilt at its starting length after this share of
// it has been added, so it stays within a quarter of the size the benchmark names.
constexpr std::int64_t kRebuildDivisor = 4;
constexpr std::int64_t kMinDragsBetweenRebuilds = 16;

// Drag points along a spiral, far more than any stroke here uses, so every drag is a new place.
const Points& dragPoints() {
  static const Points points = spiralPoints(20000, {32.0, 32.0, 12.5}, 4.0, 1.0, 20.0);
  return points;
}

// A stroke as the press leaves it (two seeds at the first point), grown by `seeds` - 2 drags,
// refilled once.
void rebuildStroke(CSO* stroke, std::int64_t seeds) {
  const Points& points = dragPoints();
  stroke->removeAllSeedAndPathPoints();
  for (int i = 0; i < 2; ++i) stroke->appendSeedPoint()->worldPosition = points[0];
  stroke->insertPathPointsEndStart();
  for (std::int64_t i = 1; i + 1 < seeds; ++i) stroke->appendSeedAndPathPoint(points[i]);
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, kInteriorPointsPerSegment);
}

void runDrags(benchmark::State& state, bool forceFullRecompute) {
  const std::int64_t seeds = state.range(0);
  const std::int64_t dragsBetweenRebuilds =
      std::max(kMinDragsBetweenRebuilds, seeds / kRebuildDivisor);
  CSOList list;
  CSO* stroke = list.addCSO();
  rebuildStroke(stroke, seeds);
  std::int64_t added = 0;
  const Points& points = dragPoints();
  for (auto _ : state) {
    if (added == dragsBetweenRebuilds) {
      state.PauseTiming();
      rebuildStroke(stroke, seeds);
      added = 0;
      state.ResumeTiming();
    }
    stroke->appendSeedAndPathPoint(points[static_cast<std::size_t>(seeds + added)]);
    // Ending a rebuild tells the generator nothing can be reused.
    if (forceFullRecompute) stroke->pathChanged();
    CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, kInteriorPointsPerSegment);
    ++added;
  }
}

void DragIncremental(benchmark::State& state) {
  runDrags(state, false);
}
void DragFullRecompute(benchmark::State& state) {
  runDrags(state, true);
}

BENCHMARK(DragIncremental)->Name("HostDrag/Incremental")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(DragFullRecompute)->Name("HostDrag/FullRecompute")->Arg(100)->Arg(1000)->Arg(10000);

[[maybe_unused]] const bool kRatio =
    registerRatio("HostDrag/FullRecompute", "HostDrag/Incremental");

}  // namespace
}  // namespace bench
}  // namespace ml
