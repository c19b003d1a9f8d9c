// Plane-frame geometry of the splice: the replaced section and the spliced sequence.
#include "mlBRAXCSOSpliceGeometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "mlBRAXCSONearestSearch.h"

namespace ml {

bool spliceSectionWraps(int start, int middle, int end) {
  const int low = std::min(start, end);
  const int high = std::max(start, end);
  return !(low <= middle && middle <= high);
}

namespace {

// A section's removal set on a contour of `count` points, as at most two ascending, disjoint,
// non-empty runs of indices first .. last: the one statement of its members, which the written-out
// set and the spliced sequence both follow. Without wrap the run low .. high (indices below 0
// included, as the walk in splicedSequence meets them); with wrap 0 .. low when low >= 0, and
// high .. N - 1 when 0 <= high < N, without the indices of the first run again.
struct RemovalRuns {
  struct Run {
    int first;
    int last;
  };
  Run runs[2];
  std::size_t count = 0;
};

RemovalRuns removalRuns(const SpliceSection& section, std::uint32_t contourCount) {
  RemovalRuns removal;
  const int low = std::min(section.start, section.end);
  const int high = std::max(section.start, section.end);
  if (!section.wraps) {
    removal.runs[removal.count++] = {low, high};
    return removal;
  }
  if (low >= 0) removal.runs[removal.count++] = {0, low};
  // Read as unsigned, a high of -1 is not below N and adds nothing.
  if (static_cast<std::uint32_t>(high) < contourCount) {
    const int first = removal.count > 0 ? std::max(high, low + 1) : high;
    const int last = static_cast<int>(contourCount - 1);
    if (first <= last) removal.runs[removal.count++] = {first, last};
  }
  return removal;
}

}  // namespace

PointSequence spliceSectionEnds(const PointSequence& stroke) {
  const std::size_t strokeCount = stroke.size();
  if (strokeCount == 0) return {};
  return {stroke[0], stroke[strokeCount / 2], stroke[strokeCount - 1]};
}

SpliceSection spliceSectionFrom(const NearestIndexTable& nearestOfEnds) {
  SpliceSection section;
  section.start = nearestOfEnds[0].first;
  section.middle = nearestOfEnds[1].first;
  section.end = nearestOfEnds[2].first;
  section.wraps = spliceSectionWraps(section.start, section.middle, section.end);
  return section;
}

SpliceSection findSpliceSection(const PointSequence& stroke, const PointSequence& contour) {
  if (stroke.empty()) return {};
  // Only the first, middle and last entries of the nearest-index table decide the section. Each
  // entry depends on its own stroke point alone, so searching for these three points gives those
  // entries exactly as the full table has them: same distances, order, ties and NaN handling.
  return spliceSectionFrom(FindNearestContourIndices(spliceSectionEnds(stroke), contour));
}

SpliceRange findSpliceRange(const PointSequence& stroke, const PointSequence& contour) {
  SpliceRange range;
  if (stroke.empty()) return range;
  static_cast<SpliceSection&>(range) = findSpliceSection(stroke, contour);
  const RemovalRuns removal = removalRuns(range, static_cast<std::uint32_t>(contour.size()));
  std::set<int>& removalSet = range.removalSet;
  for (std::size_t r = 0; r < removal.count; ++r)
    for (int index = removal.runs[r].first; index <= removal.runs[r].last; ++index)
      removalSet.emplace_hint(removalSet.end(), index);
  return range;
}

bool strokeRunsAgainstSection(const SpliceSection& section) {
  return (section.wraps && section.end > section.start) ||
         (!section.wraps && section.start > section.end);
}

PointSequence splicedSequence(PointSequence contour, const SpliceSection& section,
                              const PointSequence& stroke) {
  const std::size_t count = contour.size();
  const RemovalRuns removal = removalRuns(section, static_cast<std::uint32_t>(count));
  // The walk over contour and removal set: each step either keeps the contour point it is at,
  // while that lies before the next removed index, or takes one removed index and passes over
  // the point. It ends when the removed indices or the contour run out. Kept points move to the
  // front in their order; `next` is the walk's position.
  auto at = [&](std::size_t index) { return contour.begin() + static_cast<std::ptrdiff_t>(index); };
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t r = 0; r < removal.count && next < count; ++r) {
    const RemovalRuns::Run& run = removal.runs[r];
    if (run.first > static_cast<long long>(next)) {
      const std::size_t keepEnd = std::min(static_cast<std::size_t>(run.first), count);
      if (kept != next) std::copy(at(next), at(keepEnd), at(kept));
      kept += keepEnd - next;
      next = keepEnd;
      if (next == count) break;
    }
    const std::size_t steps = static_cast<std::size_t>(run.last - run.first) + 1;
    next = std::min(count, next + steps);
  }

  // The rest of the contour goes after the stroke.
  const std::size_t tailLength = count - next;
  const std::size_t tailAt = kept + stroke.size();
  const std::size_t splicedCount = tailAt + tailLength;
  if (tailAt > next) {
    contour.resize(splicedCount);
    std::copy_backward(at(next), at(count), at(splicedCount));
  } else if (tailAt < next) {
    std::copy(at(next), at(count), at(tailAt));
    contour.resize(splicedCount);
  }
  if (strokeRunsAgainstSection(section)) {
    std::copy(stroke.rbegin(), stroke.rend(), at(kept));
  } else {
    std::copy(stroke.begin(), stroke.end(), at(kept));
  }
  return contour;
}

PointSequence withoutRepeatedPoints(PointSequence points, bool closed) {
  const auto same = [](const Tvec3<double>& a, const Tvec3<double>& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  };
  points.erase(std::unique(points.begin(), points.end(), same), points.end());
  if (closed && points.size() > 1 && same(points.back(), points.front())) points.pop_back();
  return points;
}

}  // namespace ml
