// CSOMath::isSelfIntersecting on open, non-crossing strokes against the all-pairs reference.
#include <benchmark/benchmark.h>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "CSO/CSOMath.h"
#include "CSOSelfIntersectionReference.h"

namespace ml {
namespace bench {
namespace {

const Tvec3<double> kAxialNormal(0.0, 0.0, 1.0);

// A stroke of `count` points: a three-turn spiral 30 mm across, like a long freehand drag.
Points strokeOf(benchmark::State& state) {
  return spiralPoints(static_cast<int>(state.range(0)), {32.0, 32.0, 12.5}, 4.0, 4.0, 3.0);
}

void SelfIntersectionFast(benchmark::State& state) {
  const Points stroke = strokeOf(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CSOMath::isSelfIntersecting(stroke, false, &kAxialNormal));
  }
  state.SetComplexityN(state.range(0));
}

void SelfIntersectionAllPairs(benchmark::State& state) {
  const Points stroke = strokeOf(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(test::reference::isSelfIntersecting(stroke, false, &kAxialNormal));
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(SelfIntersectionFast)
    ->Name("SelfIntersection/Fast")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
// The all-pairs test takes tens of seconds at 100k points; one iteration is enough to see it.
BENCHMARK(SelfIntersectionAllPairs)
    ->Name("SelfIntersection/AllPairs")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SelfIntersectionAllPairs)
    ->Name("SelfIntersection/AllPairs")
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatio =
    registerRatio("SelfIntersection/AllPairs", "SelfIntersection/Fast");

}  // namespace
}  // namespace bench
}  // namespace ml
