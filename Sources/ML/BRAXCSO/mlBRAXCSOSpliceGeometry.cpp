// Plane-frame geometry of the splice: the replaced section and the spliced sequence.
#include "mlBRAXCSOSpliceGeometry.h"

#include <algorithm>
#include <cstdint>

#include "mlBRAXCSONearestSearch.h"

namespace ml {

bool spliceSectionWraps(int start, int middle, int end) {
  const int low = std::min(start, end);
  const int high = std::max(start, end);
  return !(low <= middle && middle <= high);
}

SpliceRange findSpliceRange(const std::vector<Tvec3<double>>& stroke,
                            const std::vector<Tvec3<double>>& contour) {
  SpliceRange range;
  const std::uint32_t strokeCount = static_cast<std::uint32_t>(stroke.size());
  const std::uint32_t contourCount = static_cast<std::uint32_t>(contour.size());
  if (strokeCount == 0) return range;

  const NearestIndexTable nearest = FindNearestContourIndices(stroke, contour);
  range.start = nearest[0].first;
  range.end = nearest[strokeCount - 1].first;
  range.middle = nearest[strokeCount / 2].first;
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

}  // namespace ml
