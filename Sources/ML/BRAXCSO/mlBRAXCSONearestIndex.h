// A nearest-point index over one contour in the x-y plane, for callers that search the same
// contour many times (the host program's preview, once per drag of a stroke). The plug-in's own
// release searches once and keeps the exhaustive search (mlBRAXCSONearestSearch.h): building an
// index costs more than one pass.
//
// Every query gives exactly what FindNearestContourIndicesPlain gives, bit for bit: the lowest
// contour index among those with the smallest squared distance (dy * dy) + (dx * dx) (each
// operation rounded; the plug-in is built without fused multiply-add), NaN never nearest, and
// (-1, largest finite double) when no distance lies below the largest finite double.
//
// The index is a tree over runs of consecutive contour indices, each node with the box of its
// finite points. A drawn contour's consecutive points lie near each other, so the boxes are small
// and a query opens a few leaves: its cost grows with the logarithm of the contour's length. On a
// scatter of points in no order the boxes overlap and a query may come near a pass over the
// contour, with the same answer.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "mlBRAXCSONearestSearch.h"
#include "mlBRAXCSOPointSequence.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {

// Contour indices per leaf of the index.
constexpr std::size_t kNearestIndexLeafPoints = 16;

// The index of one contour. Built by BuildNearestPointIndex; a default one is the index of an
// empty contour.
struct NearestPointIndex {
  // Bounds of the finite points of a node; a node without any has min > max (+inf, -inf), so that
  // every distance bound to it is infinite.
  struct Box {
    double minX, maxX, minY, maxY;
  };
  // The contour's x and y, in index order.
  std::vector<double> x;
  std::vector<double> y;
  // A complete binary tree in an array: node 1 is the root, node k has the children 2k and
  // 2k + 1, and node leafBase + l (0 <= l < leafBase) is leaf l, which holds contour indices
  // l * kNearestIndexLeafPoints onwards (none past the contour's end). Entry 0 is unused.
  std::vector<Box> boxes;
  std::size_t leafBase = 0;
  // Tree levels below the root: leafBase = 2^levels.
  unsigned levels = 0;
};

// The index of `contour`'s components 0 and 1. Preconditions: at most INT_MAX points (indices are
// ints, as in the exhaustive search). Points with a NaN or infinite coordinate are held but stay
// out of every box: no distance to them is below the largest finite double, so they are never
// nearest. Degenerate cases: an empty contour gives an index every query answers (-1, largest
// finite double). Costs one pass over the contour; memory at most about 24 bytes a point.
NearestPointIndex BuildNearestPointIndex(const PointSequence& contour);

// (nearest contour index, its squared distance) of the point (x, y), as the exhaustive search's
// entry for it. A NaN or infinite coordinate gives (-1, largest finite double), as every
// distance from it is NaN or infinite. Symmetries: none beyond the exhaustive search's (moving
// query and contour alike changes the rounding, so it may change the answer in a tie).
std::pair<int, double> FindNearestIndexed(const NearestPointIndex& index, double x, double y);

// The nearest-index table of `stroke` (components 0 and 1) against the contour `index` was built
// from: FindNearestContourIndicesPlain(stroke, contour), one query per stroke point. An empty
// stroke gives an empty table.
NearestIndexTable FindNearestContourIndicesIndexed(const PointSequence& stroke,
                                                   const NearestPointIndex& index);

// findSpliceSection(stroke, contour) for the contour `index` was built from, with the three
// searches made on the index: the same start, middle, end and wrap. Degenerate cases as there:
// an empty stroke or an empty contour gives -1 for all three and no wrap.
SpliceSection FindSpliceSectionIndexed(const PointSequence& stroke, const NearestPointIndex& index);

}  // namespace ml
