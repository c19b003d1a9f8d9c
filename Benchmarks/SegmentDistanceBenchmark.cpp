// CSOGeometry::computeSegmentSegmentDistance per call, on a mix of skew, near-parallel and
// touching segment pairs.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "CSO/CSOGeometry.h"

namespace ml {
namespace bench {
namespace {

struct SegmentPair {
  Tvec3<double> a0, a1, b0, b1;
};

// Enough pairs that the branch predictor cannot learn the sequence, few enough to stay in cache.
constexpr std::size_t kPairCount = 4096;
constexpr unsigned kSeed = 20240611u;

std::vector<SegmentPair> makePairs() {
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> coordinate(0.0, 64.0);
  std::uniform_real_distribution<double> offset(-1.0, 1.0);
  std::vector<SegmentPair> pairs(kPairCount);
  for (std::size_t i = 0; i < kPairCount; ++i) {
    SegmentPair& p = pairs[i];
    // Short segments as in a drawn contour, most in one slice plane, some nearly parallel.
    p.a0 = Tvec3<double>(coordinate(random), coordinate(random), 12.5);
    p.a1 = p.a0 + Tvec3<double>(offset(random), offset(random), 0.0);
    p.b0 = p.a0 + Tvec3<double>(offset(random), offset(random), 0.0) * 2.0;
    p.b1 = (i % 4 == 0) ? p.b0 + (p.a1 - p.a0) * 1.5
                        : p.b0 + Tvec3<double>(offset(random), offset(random), 0.0);
  }
  return pairs;
}

void SegmentSegmentDistance(benchmark::State& state) {
  const std::vector<SegmentPair> pairs = makePairs();
  std::size_t i = 0;
  Tvec3<double> closestPointOnA;
  bool isParallel = false;
  for (auto _ : state) {
    const SegmentPair& p = pairs[i];
    benchmark::DoNotOptimize(CSOGeometry::computeSegmentSegmentDistance(
        p.a0, p.a1, p.b0, p.b1, closestPointOnA, isParallel));
    i = (i + 1) % kPairCount;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SegmentSegmentDistance)->Name("SegmentSegmentDistance/PerCall");

}  // namespace
}  // namespace bench
}  // namespace ml
