// Plane-frame geometry of the splice, as plain functions: the section of a contour that a stroke
// replaces, and the point sequence that results. Internal to the plug-in (the processor and the
// unit tests use it); not part of the library's interface.
//
// Both functions read only components 0 and 1 (x, y) of the points: they run on sequences that
// the plane projection has already turned into the stroke's plane, where z is 0.
#pragma once

#include <set>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "mlBRAXCSONearestSearch.h"
#include "mlBRAXCSOPointSequence.h"

namespace ml {

// The section of a contour that a stroke replaces, by the nearest contour indices of three stroke
// points.
struct SpliceSection {
  // Nearest contour index of the stroke's first, middle (entry S / 2, rounded down) and last
  // point, in the stroke's own direction: a stroke drawn against the contour's index order has
  // start > end. -1 where no contour point gives a squared distance below the largest finite
  // double (an empty contour, a NaN or an overflowing distance).
  int start = -1;
  int middle = -1;
  int end = -1;
  // Whether the section runs across contour index 0.
  bool wraps = false;
};

// A section with the contour indices it replaces written out.
struct SpliceRange : SpliceSection {
  // The contour indices the stroke replaces, ascending: low .. high without wrap, else 0 .. low
  // and high .. N - 1 (low, high the smaller and larger of start and end).
  std::set<int> removalSet;

  bool operator==(const SpliceRange& o) const {
    return start == o.start && middle == o.middle && end == o.end && wraps == o.wraps &&
           removalSet == o.removalSet;
  }
};

// Whether the section from start to end through middle runs across index 0: it does not exactly
// when low <= middle <= high. Symmetric in start and end, so a stroke drawn either way round
// selects the same section. start = end with another middle wraps (the section is the whole
// contour); start = end = middle does not (that one index).
bool spliceSectionWraps(int start, int middle, int end);

// The stroke points whose nearest contour indices decide the section: its first, middle (entry
// S / 2, rounded down) and last point, in that order. Degenerate cases: an empty stroke gives
// none; a one-point stroke gives its point three times.
PointSequence spliceSectionEnds(const PointSequence& stroke);

// The section from the nearest-index table of spliceSectionEnds (three entries, in that order):
// their indices as start, middle and end, and spliceSectionWraps the wrap. Precondition: three
// entries.
SpliceSection spliceSectionFrom(const NearestIndexTable& nearestOfEnds);

// The section of `contour` that `stroke` replaces. The nearest contour point in x-y, by squared
// distance (dy * dy) + (dx * dx), of the stroke's first, middle and last point (ties to the lowest
// index; NaN never nearest; see mlBRAXCSONearestSearch.h) gives start, middle and end, and
// spliceSectionWraps the wrap. Only those three stroke points are searched, in time linear in the
// contour's length; the result is the one the full table of every stroke point's nearest index
// would give. Reversing the stroke exchanges start and end and keeps the wrap whenever the middle
// entry keeps its nearest index (always for odd S). Degenerate cases: an empty contour gives -1
// for all three indices and no wrap; so does an empty stroke.
SpliceSection findSpliceSection(const PointSequence& stroke, const PointSequence& contour);

// findSpliceSection with its removal set. Reversing the stroke keeps the removal set whenever it
// keeps the wrap. Degenerate cases: an empty contour gives the removal set {-1}; an empty stroke
// gives the default range (all -1, no wrap, empty removal set).
SpliceRange findSpliceRange(const PointSequence& stroke, const PointSequence& contour);

// Whether the stroke must be reversed to run in the contour's index order through the section:
// with wrap when end > start, without wrap when start > end. Equal ends never reverse.
bool strokeRunsAgainstSection(const SpliceSection& section);

// The contour with `section`'s removal set replaced by the stroke, turned to run in the contour's
// index order through it (strokeRunsAgainstSection). The contour and the ascending removal set
// are walked together: contour points before the first removed index, then the stroke, then the
// contour points after the walk stopped. So, without wrap, contour[0 .. low - 1], stroke,
// contour[high + 1 .. last]; with wrap, contour[low + 1 .. high - 1], stroke. Every contour point
// outside the removal set appears once, in its order. The result is built in the contour's own
// storage (pass it with std::move to spare a copy), which moves only the points that change
// place. Precondition: the removed indices are indices of the contour, except for an empty
// contour, whose removal set {-1} gives the stroke alone (with a non-empty contour a -1 would drop
// contour point 0 in its place; the processor refuses a range with a -1 end or middle).
PointSequence splicedSequence(PointSequence contour, const SpliceSection& section,
                              const PointSequence& stroke);

// `points` with every point that equals the one before it dropped (the press puts the stroke's
// first two seeds at one place, and a target may repeat a point of its own), and, for a closed
// path, a last point that equals the first: the path keeps no edge of length zero. Nothing else
// moves, and the points kept stay in their order. Compares all three components exactly (-0 and
// +0 are equal; a NaN equals nothing). A path of one point, or of points that are all equal,
// keeps its first point; an empty one stays empty. Works in place on the sequence passed in.
PointSequence withoutRepeatedPoints(PointSequence points, bool closed);

}  // namespace ml
