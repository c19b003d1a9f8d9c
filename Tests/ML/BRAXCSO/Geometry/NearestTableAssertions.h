// The comparison every nearest-point search's tests make: two nearest-index tables equal entry by
// entry, the distances bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "mlBRAXCSONearestSearch.h"

namespace ml {
namespace testsupport {

inline std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Index and distance of every entry equal, the distance compared bit for bit.
inline ::testing::AssertionResult sameTable(const NearestIndexTable& expected,
                                            const NearestIndexTable& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
  }
  for (std::size_t j = 0; j < expected.size(); ++j) {
    if (expected[j].first != actual[j].first ||
        bitsOf(expected[j].second) != bitsOf(actual[j].second)) {
      return ::testing::AssertionFailure()
             << "entry " << j << ": expected (" << expected[j].first << ", " << expected[j].second
             << "), got (" << actual[j].first << ", " << actual[j].second << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
}  // namespace ml
