// A benchmark row that times a whole run and then counts the heap of one more.
#pragma once

#include <benchmark/benchmark.h>

#include "HeapCounter.h"

namespace ml {
namespace bench {

// Times `run` over the row's iterations, then counts the heap of one more run outside the timed
// region. A run that returns false ends the row with an error (the figures are then empty).
template <class Run>
HeapFigures timeThenCountHeap(benchmark::State& state, const Run& run) {
  for (auto _ : state) {
    if (!run()) {
      state.SkipWithError("the run failed");
      return {};
    }
  }
  HeapScope scope;
  if (!run()) state.SkipWithError("the counted run failed");
  return scope.figures();
}

}  // namespace bench
}  // namespace ml
