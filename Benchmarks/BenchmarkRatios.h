// Ratios between a reference benchmark and the one it is compared with, printed at the end of the
// run from the times measured in that same run.
#pragma once

#include <string>

namespace ml {
namespace bench {

// After the run, every benchmark named `reference` + suffix that has a partner named `candidate` +
// the same suffix (for example "/10000") gets a line with time(reference) / time(candidate).
// Returns true so that it can initialise a namespace-scope constant next to the benchmarks.
bool registerRatio(const std::string& reference, const std::string& candidate);

}  // namespace bench
}  // namespace ml
