// Nearest-point search of the splice range: the plug-in's dispatched search against the plain
// S x N loop, on the geometry of a real edit (a stroke drawn along a quarter of a closed contour).
//
// Each benchmark reports "pairs_per_second" (stroke-contour pairs evaluated). The dispatched
// benchmark also reports "speedup": its pairs per second over those the plain loop reached for
// the same sizes earlier in this run (0 when the plain benchmark was filtered out); the ratio of
// the two times is printed at the end of the run as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "mlBRAXCSONearestSearch.h"

namespace ml {
namespace bench {
namespace {

using PointSequence = std::vector<Tvec3<double>>;
using Clock = std::chrono::steady_clock;

// A contour the size of an organ outline on a slice, in mm, centred in a 100 mm field.
constexpr double kContourRadiusMm = 40.0;
constexpr double kCentreMm = 50.0;
// The stroke follows a quarter of the contour, 1.5 mm inside it, wobbling like a hand by 1 mm.
constexpr double kStrokeArcRadians = 0.5 * kPi;
constexpr double kStrokeInsetMm = 1.5;
constexpr double kStrokeWobbleMm = 1.0;
constexpr double kStrokeWobblePeriods = 7.0;

constexpr double kFullCircleDegrees = 360.0;

PointSequence closedContour(std::int64_t count) {
  return arcPoints(static_cast<int>(count), Tvec3<double>(kCentreMm, kCentreMm, 0.0),
                   kContourRadiusMm, 0.0, kFullCircleDegrees);
}

PointSequence strokeAlongContour(std::int64_t count) {
  PointSequence stroke;
  for (std::int64_t j = 0; j < count; ++j) {
    const double t = count > 1 ? static_cast<double>(j) / static_cast<double>(count - 1) : 0.0;
    const double angle = kStrokeArcRadians * t;
    const double radius = kContourRadiusMm - kStrokeInsetMm +
                          kStrokeWobbleMm * std::sin(2.0 * kPi * kStrokeWobblePeriods * t);
    stroke.emplace_back(kCentreMm + radius * std::cos(angle), kCentreMm + radius * std::sin(angle),
                        0.0);
  }
  return stroke;
}

// The search as the algorithm states it: for each contour index, for each stroke index, the
// squared distance (dy * dy) + (dx * dx), replacing the entry only when strictly nearer.
NearestIndexTable plainSearch(const PointSequence& stroke, const PointSequence& contour) {
  const std::uint32_t strokeCount = static_cast<std::uint32_t>(stroke.size());
  const std::uint32_t contourCount = static_cast<std::uint32_t>(contour.size());
  NearestIndexTable table(strokeCount,
                          std::make_pair(kNearestSearchNoIndex, kNearestSearchNoDistance));
  for (std::uint32_t i = 0; i < contourCount; ++i) {
    for (std::uint32_t j = 0; j < strokeCount; ++j) {
      const double dy = stroke[j][1] - contour[i][1];
      const double dx = stroke[j][0] - contour[i][0];
      const double d = dy * dy + dx * dx;
      if (table[j].second > d) table[j] = std::make_pair(static_cast<int>(i), d);
    }
  }
  return table;
}

// Pairs per second the plain loop reached, by (S, N), for the speedup of the dispatched search.
std::map<std::pair<std::int64_t, std::int64_t>, double>& plainPairsPerSecond() {
  static std::map<std::pair<std::int64_t, std::int64_t>, double> rates;
  return rates;
}

// Runs search over the state's iterations and returns the pairs per second it reached (wall
// clock, the loop alone).
template <typename Search>
double runSearch(benchmark::State& state, Search search) {
  const std::int64_t strokeCount = state.range(0);
  const std::int64_t contourCount = state.range(1);
  const PointSequence stroke = strokeAlongContour(strokeCount);
  const PointSequence contour = closedContour(contourCount);
  const double pairs = static_cast<double>(strokeCount) * static_cast<double>(contourCount);

  const Clock::time_point begin = Clock::now();
  for (auto _ : state) {
    NearestIndexTable table = search(stroke, contour);
    benchmark::DoNotOptimize(table.data());
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

  state.counters["pairs_per_second"] = benchmark::Counter(
      pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  return seconds > 0.0 ? pairs * static_cast<double>(state.iterations()) / seconds : 0.0;
}

void BM_NearestSearchPlain(benchmark::State& state) {
  const double rate = runSearch(state, plainSearch);
  plainPairsPerSecond()[{state.range(0), state.range(1)}] = rate;
}

void BM_NearestSearchDispatched(benchmark::State& state) {
  const double rate = runSearch(state, FindNearestContourIndices);
  const auto plain = plainPairsPerSecond().find({state.range(0), state.range(1)});
  state.counters["speedup"] =
      plain != plainPairsPerSecond().end() && plain->second > 0.0 ? rate / plain->second : 0.0;
  state.SetLabel(NearestSearchKernelInUse() == NearestSearchKernel::kAvx2 ? "avx2" : "portable");
}

// S x N: a short stroke on a small contour, a long one on a fine contour, and the largest edit.
void nearestSearchSizes(benchmark::internal::Benchmark* b) {
  b->Args({100, 1000})->Args({1000, 10000})->Args({5000, 100000})->Unit(benchmark::kMillisecond);
}

// The plain loop first: the dispatched benchmark of the same size reads its rate.
BENCHMARK(BM_NearestSearchPlain)->Name("NearestSearch/Plain")->Apply(nearestSearchSizes);
BENCHMARK(BM_NearestSearchDispatched)->Name("NearestSearch/Dispatched")->Apply(nearestSearchSizes);

const bool kNearestSearchRatio = registerRatio("NearestSearch/Plain", "NearestSearch/Dispatched");

}  // namespace
}  // namespace bench
}  // namespace ml
