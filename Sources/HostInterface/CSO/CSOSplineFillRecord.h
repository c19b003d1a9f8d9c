// What a CSO remembers of its last spline fill, so the next fill recomputes only the path-point
// lists whose control points may have changed since. Internal to the host library (CSO and
// CSOGeneratePathPoints).
#pragma once

#include <algorithm>

namespace ml {
namespace cso_detail {

class SplineFillRecord {
 public:
  // Marks seed `index` and every later one as possibly moved since the last spline fill.
  void markSeedsFrom(unsigned int index) {
    if (index < _firstMarkedSeed) _firstMarkedSeed = index;
  }

  // The first list a spline fill with `interiorCount` interior points per segment has to
  // recompute on a CSO that is now `closed` with `numSeeds` seeds and `numLists` lists; `numLists`
  // when every list is as such a fill would leave it.
  unsigned int firstListToRefill(int interiorCount, bool closed, unsigned int numSeeds,
                                 unsigned int numLists) const {
    if (_interiorCount != interiorCount || _closed != closed) return 0;
    const unsigned int firstMovedSeed = std::min(_firstMarkedSeed, _seedCount);
    if (firstMovedSeed >= numSeeds) return numLists;
    // The lists at the start of a closed CSO take the last seeds as neighbours; closed contours
    // are not drawn point by point, so they simply start over.
    if (closed) return 0;
    // List k is the curve through seeds k and k+1 shaped by their neighbours k-1 and k+2, so a
    // moved seed s changes lists s-2 to s+1.
    constexpr unsigned int kListsBeforeMovedSeed = 2;
    return firstMovedSeed > kListsBeforeMovedSeed ? firstMovedSeed - kListsBeforeMovedSeed : 0;
  }

  // Records a spline fill of every list from firstListToRefill on.
  void fillDone(int interiorCount, bool closed, unsigned int numSeeds) {
    _interiorCount = interiorCount;
    _closed = closed;
    _seedCount = numSeeds;
    _firstMarkedSeed = numSeeds;
  }

  // Records that the lists were filled some other way.
  void fillLost() { _interiorCount = kNoFill; }

 private:
  static constexpr int kNoFill = -1;
  // Lowest seed that may have moved since the last spline fill; the seed count or more: none.
  unsigned int _firstMarkedSeed = 0;
  // Interior points per segment of the last spline fill, or kNoFill; and the closed state and
  // seed count it was made for.
  int _interiorCount = kNoFill;
  bool _closed = false;
  unsigned int _seedCount = 0;
};

}  // namespace cso_detail
}  // namespace ml
