// Which path-point lists of a CSO are known to hold exactly their two seeds' current positions, so
// a straight fill (CSOGeneratePathPoints::fillAllPathPointsLinear with one part) skips them: a
// rebuilt contour of n points is made of such lists, and refilling them would change no bit.
// Internal to the host library (CSO and CSOGeneratePathPoints).
//
// A list is known straight when it was made straight (joined, or by a straight fill) and neither
// of its seeds could have been written since: no pointer to either was handed out after the last
// straight fill (or the removal of every seed), nor before it, since a write through a pointer kept
// from before a fill must be followed by CSO::pathChanged(), which forgets everything.
#pragma once

#include <algorithm>
#include <limits>

namespace ml {
namespace cso_detail {

class StraightListRecord {
 public:
  // Lists 0 .. knownStraight()-1 (of the lists joining seed k to seed k+1) are known straight.
  unsigned int knownStraight() const { return _knownStraight; }

  // A pointer to seed `index` (and, by the CSO's convention, to every later seed) was handed out:
  // the lists that end at or start from those seeds may change.
  void seedsHandedOutFrom(unsigned int index) {
    _firstSeedHandedOut = std::min(_firstSeedHandedOut, index);
    _knownStraight = std::min(_knownStraight, index > 0 ? index - 1 : 0u);
  }
  // List k was just joined straight from seed k to seed k+1.
  void joined(unsigned int k) {
    if (k == _knownStraight && k + 1 < _firstSeedHandedOut) ++_knownStraight;
  }
  // Every list was filled straight; `numJoinedLists` of them join seed k to seed k+1.
  void straightFillDone(unsigned int numJoinedLists) {
    _knownStraight = numJoinedLists;
    _firstSeedHandedOut = kNone;
  }
  // Every seed and list was removed: no pointer handed out before can be used.
  void allRemoved() {
    _knownStraight = 0;
    _firstSeedHandedOut = kNone;
  }
  // Lists were filled some other way, or anything may have been written (pathChanged).
  void lost() {
    _knownStraight = 0;
    _firstSeedHandedOut = 0;
  }

 private:
  static constexpr unsigned int kNone = std::numeric_limits<unsigned int>::max();
  unsigned int _knownStraight = 0;
  // Lowest seed handed out since the last straight fill or removal of all seeds; kNone: none.
  unsigned int _firstSeedHandedOut = 0;
};

}  // namespace cso_detail
}  // namespace ml
