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

// The indices a splice removes, ascending: low .. high without wrap, else 0 .. low and high ..
// targetPoints - 1 (low, high the smaller and larger of start and end). Empty for an empty target.
// The same set as the plug-in's removal set.
std::vector<std::size_t> removedIndices(const ReleaseSplice& splice);

// The runs of path indices a splice removes, for drawing what it replaces: each run of removed
// indices that follow one another along the path (round the closing edge when `closed`), with the
// kept index on either side where there is one, in the path's order. The whole path once round
// (its first index again at the end when `closed`) when every index goes; none for an empty
// target.
std::vector<std::vector<std::size_t>> replacedRuns(const ReleaseSplice& splice, bool closed);

}  // namespace braxcso
