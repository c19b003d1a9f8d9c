// Plane-frame geometry of the splice: the replaced section and the spliced sequence.
#include "mlBRAXCSOSpliceGeometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mlBRAXCSONearestSearch.h"

namespace ml {

bool spliceSectionWraps(int start, int middle, int end) {
  const int low = std::min(start, end);
  const int high = std::max(start, end);
  return !(low <= middle && middle <= high);
}

SpliceRange findSpliceRange(const PointSequence& stroke, const PointSequence& contour) {
  SpliceRange range;
  const std::uint32_t strokeCount = static_cast<std::uint32_t>(stroke.size());
  const std::uint32_t contourCount = static_cast<std::uint32_t>(contour.size());
  if (strokeCount == 0) return range;

  // Only the first, middle and last entries of the nearest-index table decide the section. Each
  // entry depends on its own stroke point alone, so searching for these three points gives those
  // entries exactly as the full table has them: same distances, order, ties and NaN handling.
  const PointSequence ends = {stroke[0], stroke[strokeCount / 2], stroke[strokeCount - 1]};
  const NearestIndexTable nearest = FindNearestContourIndices(ends, contour);
  range.start = nearest[0].first;
  range.middle = nearest[1].first;
  range.end = nearest[2].first;
  range.wraps = spliceSectionWraps(range.start, range.middle, range.end);

  const int low = std::min(range.start, range.end);
  const int high = std::max(range.start, range.end);
  std::set<int>& removal = range.removalSet;
  if (range.wraps) {
    for (int index = 0; index <= low; ++index) removal.emplace_hint(removal.end(), index);
    // Counting up while the index, read as unsigned, is below N: a high of -1 adds nothing.
    for (int index = high; static_cast<std::uint32_t>(index) < contourCount; ++index) {
      removal.emplace_hint(removal.end(), index);
    }
  } else {
    for (int index = low; index <= high; ++index) removal.emplace_hint(removal.end(), index);
  }
  return range;
}

bool strokeRunsAgainstSection(const SpliceRange& range) {
  return (range.wraps && range.end > range.start) || (!range.wraps && range.start > range.end);
}

PointSequence splicedSequence(const PointSequence& contour, const SpliceRange& range,
                              const PointSequence& stroke) {
  PointSequence spliced;
  spliced.reserve(stroke.size() + contour.size());
  auto removed = range.removalSet.begin();
  std::size_t i = 0;
  for (; i < contour.size() && removed != range.removalSet.end(); ++i) {
    if (static_cast<int>(i) < *removed) {
      spliced.push_back(contour[i]);
    } else {
      ++removed;  // index i is replaced by the stroke
    }
  }
  if (strokeRunsAgainstSection(range)) {
    spliced.insert(spliced.end(), stroke.rbegin(), stroke.rend());
  } else {
    spliced.insert(spliced.end(), stroke.begin(), stroke.end());
  }
  for (; i < contour.size(); ++i) spliced.push_back(contour[i]);
  return spliced;
}

}  // namespace ml
