// Whether two chains of straight segments touch or cross, as a plain function, and the index over
// one chain's segments that answers the same question for many other chains. Internal to the
// plug-in; the splice uses them to refuse a stroke that crosses another contour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mlBRAXCSOPointSequence.h"

namespace ml {

// Two segments closer than this (world units, after the plane projection) count as meeting. It is
// absolute on purpose: a shared end point or a crossing gives a distance of exactly 0, and the
// threshold only absorbs the rounding of the segment-distance computation.
inline constexpr double kSegmentsMeetDistance = 1e-10;

// True when a segment of the open chain `first` comes closer than kSegmentsMeetDistance (strictly)
// to a segment of the open chain `second`, by the host's segment distance. Segments join points k
// and k + 1; no segment joins a chain's last point back to its first (see contourChain). A chain of
// fewer than two points has no segment and meets nothing. A NaN distance never meets, so neither
// does a segment with a non-finite end. Symmetric in its two arguments and unchanged by reversing
// either chain, as far as the host's distance is. Same answer as comparing every pair of segments
// (it is SegmentIndex(second).meets(first)).
bool chainsMeet(const PointSequence& first, const PointSequence& second);

// The chain of a contour's points: the points themselves for an open contour; for a closed one,
// the points followed by the first point again, so that the closing edge is a segment too. A
// closed contour of fewer than two points has no edge and comes back unchanged.
PointSequence contourChain(PointSequence points, bool closed);

// A uniform grid in x-y over one chain, built once and asked about many others. The chain's
// segments are grouped in runs of consecutive segments, and the grid holds the runs' boxes: a
// chain drawn point by point gives runs about as wide as a few of its segments, and a build that
// handles each run once. meets(other) gives chainsMeet(other, chain) exactly: only the pairs of
// segments whose boxes, each widened by the threshold and a rounding allowance, overlap reach the
// host's segment distance, in the same argument order as the all-pairs loop; every other pair lies
// farther apart than any rounding of that distance could bring below the threshold. A chain of
// few segments, and coordinates so large that squares could overflow, go through the all-pairs
// loop itself. The index refers to the chain's points, which must stay unchanged while it is
// used; it cannot be built from a temporary. Its storage is sized by the number of runs.
class SegmentIndex {
 public:
  explicit SegmentIndex(const PointSequence& chain);
  explicit SegmentIndex(PointSequence&& chain) = delete;

  bool meets(const PointSequence& other) const;

 private:
  struct Box {
    double min[3];
    double max[3];
  };

  bool meetsAllPairs(const PointSequence& other) const;
  // The cell column or row of a coordinate along axis 0 or 1, clamped to the grid; ascending in
  // the coordinate, which is all that the pairing of cells relies on.
  std::size_t cellOf(double coordinate, int axis) const;
  // Whether any cell of columns col0 .. col1 and rows row0 .. row1 holds a run.
  bool anyEntries(std::size_t col0, std::size_t col1, std::size_t row0, std::size_t row1) const;
  // Sets the cell size and the grid's columns and rows for it.
  void setCellSize(double cellSize, const double high[2]);

  const PointSequence& _chain;
  bool _useGrid = false;
  // How far the boxes of the chain's segments and runs are widened.
  double _widen = 0.0;
  // Widened box of each run of the chain over its segments with finite ends; empty (min above
  // max) for a run without one.
  std::vector<Box> _runBoxes;
  double _origin[2] = {0.0, 0.0};
  double _cellSize = 1.0;
  double _cellsPerUnit = 1.0;  // 1 / _cellSize
  std::size_t _columns = 0;
  std::size_t _rows = 0;
  // Cell c holds the runs _entries[_cellStart[c] .. _cellStart[c + 1]), ascending.
  std::vector<std::uint32_t> _cellStart;
  std::vector<std::uint32_t> _entries;
  // Number of occupied cells below and left of each grid corner, (_columns + 1) per row of
  // corners: any block of cells is checked for runs in constant time.
  std::vector<std::uint32_t> _occupiedBefore;
};

}  // namespace ml
