// The nearest-point index against the exhaustive search it stands in for, on the geometry of a
// drag's section search: three stroke points (first, middle, last) near a closed contour.
//
// NearestIndex/Build times building the index of an N-point contour (once per stroke and target
// in the viewer's preview); NearestIndex/Section the section search on a built index, and
// NearestIndex/Exhaustive the plug-in's exhaustive section search on the same input. The ratio
// of the last two is printed at the end of the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "mlBRAXCSONearestIndex.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {
namespace bench {
namespace {

using PointSequence = std::vector<Tvec3<double>>;

constexpr double kRadiusMm = 100.0;
constexpr double kCentreMm = 200.0;
constexpr double kFullCircleDegrees = 360.0;
// The stroke bulges out of the contour over an eighth of it and comes back.
constexpr double kStrokeArcRadians = 0.25 * kPi;
constexpr double kBulgeMm = 15.0;
constexpr int kStrokePoints = 25;

PointSequence contourOf(std::int64_t count) {
  return arcPoints(static_cast<int>(count), Tvec3<double>(kCentreMm, kCentreMm, 0.0), kRadiusMm,
                   0.0, kFullCircleDegrees);
}

PointSequence bulgeStroke() {
  PointSequence stroke;
  for (int j = 0; j < kStrokePoints; ++j) {
    const double t = static_cast<double>(j) / (kStrokePoints - 1);
    const double angle = kStrokeArcRadians * (t - 0.5);
    const double radius = kRadiusMm + kBulgeMm * std::sin(kPi * t);
    stroke.emplace_back(kCentreMm + radius * std::cos(angle), kCentreMm + radius * std::sin(angle),
                        0.0);
  }
  return stroke;
}

void BM_Build(benchmark::State& state) {
  const PointSequence contour = contourOf(state.range(0));
  for (auto _ : state) {
    NearestPointIndex index = BuildNearestPointIndex(contour);
    benchmark::DoNotOptimize(index.boxes.data());
    benchmark::ClobberMemory();
  }
}

void BM_Section(benchmark::State& state) {
  const PointSequence contour = contourOf(state.range(0));
  const PointSequence stroke = bulgeStroke();
  const NearestPointIndex index = BuildNearestPointIndex(contour);
  for (auto _ : state) {
    SpliceSection section = FindSpliceSectionIndexed(stroke, index);
    benchmark::DoNotOptimize(section);
  }
}

void BM_Exhaustive(benchmark::State& state) {
  const PointSequence contour = contourOf(state.range(0));
  const PointSequence stroke = bulgeStroke();
  for (auto _ : state) {
    SpliceSection section = findSpliceSection(stroke, contour);
    benchmark::DoNotOptimize(section);
  }
}

void contourSizes(benchmark::internal::Benchmark* b) {
  b->Arg(200)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Build)->Name("NearestIndex/Build")->Apply(contourSizes);
BENCHMARK(BM_Exhaustive)->Name("NearestIndex/Exhaustive")->Apply(contourSizes);
BENCHMARK(BM_Section)->Name("NearestIndex/Section")->Apply(contourSizes);

const bool kNearestIndexRatio = registerRatio("NearestIndex/Exhaustive", "NearestIndex/Section");

}  // namespace
}  // namespace bench
}  // namespace ml
