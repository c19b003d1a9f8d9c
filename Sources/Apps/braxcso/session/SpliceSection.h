// The section of its target that a release replaces, found with the plug-in's own decision code
// (mlBRAXCSOSpliceGeometry.h) on the same plane frame the plug-in uses, for a viewer that shows
// what a release would do without comparing the contour before and after.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "scene/Scene.h"
#include "session/ReleaseCheck.h"

namespace braxcso {

// Where a stroke goes into its target: indices into the target's flattened path (every point
// once, as CSO::fillPathPointCoordinatesFlattened gives them) and the stroke's points as they
// are put in, in the target's index order, back in the world.
struct ReleaseSplice {
  int start = -1;      // nearest target index of the stroke's first point
  int end = -1;        // of its last point
  bool wraps = false;  // the removed section runs across index 0
  std::size_t targetPoints = 0;
  std::vector<Vec3> insertedWorld;
};

// The splice a release passing `check` would make into the target it was checked on, read before
// the release is handed to the processor, from the section the check found. nullopt when the
// check refused, or when the splice itself would refuse (a point that is not finite, no nearest
// point), so exactly when the plug-in has no section to replace. Costs a pass over the stroke
// only.
std::optional<ReleaseSplice> findReleaseSplice(const ReleaseCheck& check);

// A run of path indices: `count` of them from `first` on, round the path's end (its last index is
// followed by index 0), so that the whole of a closed path of n points drawn back to its first is
// (0, n + 1).
struct PathRun {
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const PathRun& o) const { return first == o.first && count == o.count; }
};

// The runs of path indices a splice removes, for drawing what it replaces: each run of removed
// indices that follow one another along the path (round the closing edge when `closed`), with the
// kept index on either side where there is one, in the path's order. The removed indices are the
// plug-in's removal set: low .. high without wrap, else 0 .. low and high .. targetPoints - 1 (low,
// high the smaller and larger of start and end). The whole path once round (its first index
// again at the end when `closed`) when every index goes; none for an empty target or an end of
// -1. Symmetric in start and end. Costs nothing that grows with the path.
std::vector<PathRun> replacedRuns(const ReleaseSplice& splice, bool closed);

}  // namespace braxcso
