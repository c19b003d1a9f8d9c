// A plain, loop-by-loop splice range search to compare the processor's (possibly vectorised)
// FindClosestStartEndIndices against. It is written for clarity, not speed.
#pragma once

#include <cstddef>
#include <limits>
#include <set>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace reliability {

struct SpliceRange {
  int startIndex = -1;
  int endIndex = -1;
  int middleIndex = -1;
  bool wraps = false;
  std::set<int> removalSet;

  bool operator==(const SpliceRange& o) const {
    return startIndex == o.startIndex && endIndex == o.endIndex && middleIndex == o.middleIndex &&
           wraps == o.wraps && removalSet == o.removalSet;
  }
};

// For every stroke point the nearest contour point in x-y (squared distance, strictly nearer
// replaces, so the lowest index wins a tie and NaN or infinity never wins); the first, middle
// (entry size/2) and last stroke points then fix the section. `stroke` must not be empty.
inline SpliceRange referenceSpliceRange(const std::vector<Tvec3<double>>& stroke,
                                        const std::vector<Tvec3<double>>& contour) {
  const double noDistanceYet = std::numeric_limits<double>::max();
  std::vector<int> nearestIndex(stroke.size(), -1);
  std::vector<double> nearestDistance(stroke.size(), noDistanceYet);
  for (std::size_t j = 0; j < stroke.size(); ++j) {
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const double dx = stroke[j][0] - contour[i][0];
      const double dy = stroke[j][1] - contour[i][1];
      const double d = dy * dy + dx * dx;
      if (d < nearestDistance[j]) {
        nearestDistance[j] = d;
        nearestIndex[j] = static_cast<int>(i);
      }
    }
  }

  SpliceRange range;
  range.startIndex = nearestIndex.front();
  range.endIndex = nearestIndex.back();
  range.middleIndex = nearestIndex[stroke.size() / 2];
  const int middle = range.middleIndex;
  const int start = range.startIndex;
  const int end = range.endIndex;
  const int low = start < end ? start : end;
  const int high = start < end ? end : start;
  // The section runs through the middle: between the two ends when the middle lies there, across
  // index 0 otherwise, whichever way the stroke was drawn.
  range.wraps = !(low <= middle && middle <= high);
  const int last = static_cast<int>(contour.size()) - 1;
  if (range.wraps) {
    for (int i = 0; i <= low; ++i) range.removalSet.insert(i);
    // The upper run counts up from high while the index, read as unsigned, is below the size:
    // a high of -1 (no nearest point) therefore adds nothing.
    if (high >= 0)
      for (int i = high; i <= last; ++i) range.removalSet.insert(i);
  } else {
    for (int i = low; i <= high; ++i) range.removalSet.insert(i);
  }
  return range;
}

}  // namespace reliability
}  // namespace ml
