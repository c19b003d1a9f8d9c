// Ratios between a reference benchmark and the one it is compared with, and the targets the
// measured figures must stay within, printed at the end of the run from the figures of that same
// run.
#pragma once

#include <string>

namespace ml {
namespace bench {

// After the run, every benchmark named `reference` + suffix that has a partner named `candidate` +
// the same suffix (for example "/10000") gets a line with time(reference) / time(candidate).
// Returns true so that it can initialise a namespace-scope constant next to the benchmarks.
bool registerRatio(const std::string& reference, const std::string& candidate);

// A figure the project holds itself to. The figure is the time of `row` over the time of `over`;
// with `over` empty, the time of `row` in milliseconds; with `counter` set, that counter of `row`
// (over nothing). Rows are full benchmark names without "/iterations:N"; a repeated row gives its
// mean.
struct Target {
  std::string what;  // for people, e.g. "100k x 5k release over one linear pass"
  std::string row;
  std::string over;
  std::string counter;
  double atMost = 0.0;
  std::string unit;  // printed after the figure and the limit: "x", " ms"
};

// After the ratios, each target whose rows ran gets a line with its figure, its limit and whether
// the figure stays within it. Returns true, as registerRatio does.
bool registerTarget(const Target& target);

}  // namespace bench
}  // namespace ml
