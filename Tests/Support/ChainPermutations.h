// The symmetries of a test on two chains of segments, applied to every row of a table: the two
// chains swapped, and either or both reversed. Whether two chains meet changes under none of them.
#pragma once

#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace testsupport {

// Calls visit(what, a, b) for each of the eight argument orders of (first, second): as given,
// either or both reversed, and the same four swapped; `what` names the permutation.
template <typename Visit>
void forEachChainPermutation(const std::vector<Tvec3<double>>& first,
                             const std::vector<Tvec3<double>>& second, Visit visit) {
  using Chain = std::vector<Tvec3<double>>;
  const Chain firstReversed(first.rbegin(), first.rend());
  const Chain secondReversed(second.rbegin(), second.rend());
  const Chain* const firsts[] = {&first, &firstReversed};
  const Chain* const seconds[] = {&second, &secondReversed};
  static const char* const kNames[2][2][2] = {
      {{"as given", "second reversed"}, {"first reversed", "both reversed"}},
      {{"swapped", "swapped, second reversed"},
       {"swapped, first reversed", "swapped, both reversed"}}};
  for (int swap = 0; swap < 2; ++swap)
    for (int reverseFirst = 0; reverseFirst < 2; ++reverseFirst)
      for (int reverseSecond = 0; reverseSecond < 2; ++reverseSecond) {
        const Chain& a = *firsts[reverseFirst];
        const Chain& b = *seconds[reverseSecond];
        const char* what = kNames[swap][reverseFirst][reverseSecond];
        if (swap) {
          visit(what, b, a);
        } else {
          visit(what, a, b);
        }
      }
}

}  // namespace testsupport
}  // namespace ml
