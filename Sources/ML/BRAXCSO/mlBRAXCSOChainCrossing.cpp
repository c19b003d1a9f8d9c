// Chain crossing test: the all-pairs loop, and a grid that hands it only the pairs of segments
// that can meet.
#include "mlBRAXCSOChainCrossing.h"

#include <algorithm>
#include <cmath>

#include "CSO/CSOGeometry.h"

namespace ml {

namespace {

// A chain of at most this many segments is not worth a grid: the all-pairs loop asks about it.
constexpr std::size_t kAllPairsMaxSegments = 16;

// Coordinates up to this magnitude keep every square and product of the segment distance finite;
// beyond it the grid's premise (far boxes give large distances) is not relied on.
constexpr double kGridMaxCoordinate = 1e150;

// How much wider than the threshold a segment's box is made, relative to the largest coordinate
// magnitude of its chain (at least 1): far more than the rounding of a segment distance, a
// handful of operations on coordinates of that size, can amount to.
constexpr double kRoundingAllowance = 1e-9;

// Grid cells per segment at most, and entries per segment at most: the cell size grows until a
// chain of long segments among short ones stays within this.
constexpr std::size_t kMaxCellsPerSegment = 4;
constexpr std::size_t kMaxEntriesPerSegment = 8;

// Segments of the other chain looked at together first: a run whose box meets no occupied cell
// needs no closer look.
constexpr std::size_t kRunSegments = 16;

// The host's distance between segment a (first chain) and segment b (second chain), in the
// all-pairs loop's argument order, compared with the threshold.
bool segmentsMeet(const Tvec3<double>& a0, const Tvec3<double>& a1, const Tvec3<double>& b0,
                  const Tvec3<double>& b1) {
  // Scratch outputs of the host's segment distance; nothing reads them.
  Tvec3<double> closestPointOnFirst;
  bool isParallel = false;
  return CSOGeometry::computeSegmentSegmentDistance(a0, a1, b0, b1, closestPointOnFirst,
                                                    isParallel) < kSegmentsMeetDistance;
}

// The largest coordinate magnitude of the finite points, at least 1.
double scaleOf(const PointSequence& points) {
  double scale = 1.0;
  for (const Tvec3<double>& p : points)
    if (isFinite(p))
      for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(p[c]));
  return scale;
}

double widening(double scale) {
  return kSegmentsMeetDistance + kRoundingAllowance * scale;
}

}  // namespace

bool chainsMeet(const PointSequence& first, const PointSequence& second) {
  return SegmentIndex(second).meets(first);
}

PointSequence contourChain(PointSequence points, bool closed) {
  if (closed && points.size() >= 2) points.push_back(points.front());
  return points;
}

SegmentIndex::SegmentIndex(const PointSequence& chain) : _chain(chain) {
  if (_chain.size() < 2) return;
  const std::size_t segments = _chain.size() - 1;
  const double scale = scaleOf(_chain);
  if (segments <= kAllPairsMaxSegments || !(scale <= kGridMaxCoordinate)) return;

  const double widen = widening(scale);
  _boxes.resize(segments);
  double low[2] = {0.0, 0.0};
  double high[2] = {0.0, 0.0};
  double extentSum = 0.0;
  std::size_t finiteSegments = 0;
  for (std::size_t k = 0; k < segments; ++k) {
    const Tvec3<double>& p = _chain[k];
    const Tvec3<double>& q = _chain[k + 1];
    Box& box = _boxes[k];
    if (!isFinite(p) || !isFinite(q)) {
      box.min[0] = 1.0;  // empty: min above max, meets nothing
      box.max[0] = 0.0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      box.min[c] = std::min(p[c], q[c]) - widen;
      box.max[c] = std::max(p[c], q[c]) + widen;
    }
    for (int c = 0; c < 2; ++c) {
      low[c] = finiteSegments == 0 ? box.min[c] : std::min(low[c], box.min[c]);
      high[c] = finiteSegments == 0 ? box.max[c] : std::max(high[c], box.max[c]);
    }
    extentSum += std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
    ++finiteSegments;
  }
  _useGrid = true;
  if (finiteSegments == 0) return;  // no cells: nothing meets

  // Cells about the size of a segment, then doubled until the grid and its entries stay small.
  _origin[0] = low[0];
  _origin[1] = low[1];
  const double span = std::max(high[0] - low[0], high[1] - low[1]);
  _cellSize = std::max(extentSum / static_cast<double>(finiteSegments),
                       span / static_cast<double>(kMaxCellsPerSegment * finiteSegments));
  const auto cellsAlong = [&](int axis) {
    return static_cast<std::size_t>((high[axis] - low[axis]) / _cellSize) + 1;
  };
  const auto entriesOf = [&](const Box& box) {
    return (cellOf(box.max[0], 0) - cellOf(box.min[0], 0) + 1) *
           (cellOf(box.max[1], 1) - cellOf(box.min[1], 1) + 1);
  };
  for (;;) {
    _columns = cellsAlong(0);
    _rows = cellsAlong(1);
    std::size_t entries = 0;
    if (_columns * _rows <= kMaxCellsPerSegment * finiteSegments + 1) {
      for (std::size_t k = 0; k < segments; ++k)
        if (_boxes[k].min[0] <= _boxes[k].max[0]) entries += entriesOf(_boxes[k]);
      if (entries <= kMaxEntriesPerSegment * finiteSegments) break;
    }
    _cellSize *= 2.0;
  }

  // Counting sort of (cell, segment) pairs: segments stay ascending within each cell.
  _cellStart.assign(_columns * _rows + 1, 0);
  const auto forEachCell = [&](const Box& box, auto visit) {
    for (std::size_t row = cellOf(box.min[1], 1); row <= cellOf(box.max[1], 1); ++row)
      for (std::size_t col = cellOf(box.min[0], 0); col <= cellOf(box.max[0], 0); ++col)
        visit(row * _columns + col);
  };
  for (std::size_t k = 0; k < segments; ++k)
    if (_boxes[k].min[0] <= _boxes[k].max[0])
      forEachCell(_boxes[k], [&](std::size_t cell) { ++_cellStart[cell + 1]; });
  for (std::size_t c = 0; c < _columns * _rows; ++c) _cellStart[c + 1] += _cellStart[c];
  _entries.resize(_cellStart.back());
  std::vector<std::uint32_t> fill(_cellStart.begin(), _cellStart.end() - 1);
  for (std::size_t k = 0; k < segments; ++k)
    if (_boxes[k].min[0] <= _boxes[k].max[0])
      forEachCell(_boxes[k], [&](std::size_t cell) {
        _entries[fill[cell]++] = static_cast<std::uint32_t>(k);
      });

  const std::size_t stride = _columns + 1;
  _occupiedBefore.assign(stride * (_rows + 1), 0);
  for (std::size_t row = 0; row < _rows; ++row) {
    for (std::size_t col = 0; col < _columns; ++col) {
      const std::size_t cell = row * _columns + col;
      const std::uint32_t occupied = _cellStart[cell + 1] > _cellStart[cell] ? 1 : 0;
      _occupiedBefore[(row + 1) * stride + col + 1] =
          occupied + _occupiedBefore[row * stride + col + 1] +
          _occupiedBefore[(row + 1) * stride + col] - _occupiedBefore[row * stride + col];
    }
  }
}

bool SegmentIndex::anyEntries(std::size_t col0, std::size_t col1, std::size_t row0,
                              std::size_t row1) const {
  const std::size_t stride = _columns + 1;
  const std::uint32_t count =
      _occupiedBefore[(row1 + 1) * stride + col1 + 1] - _occupiedBefore[row0 * stride + col1 + 1] -
      _occupiedBefore[(row1 + 1) * stride + col0] + _occupiedBefore[row0 * stride + col0];
  return count > 0;
}

std::size_t SegmentIndex::cellOf(double coordinate, int axis) const {
  const std::size_t count = axis == 0 ? _columns : _rows;
  const double cell = std::floor((coordinate - _origin[axis]) / _cellSize);
  if (!(cell > 0.0)) return 0;
  if (cell >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::size_t>(cell);
}

bool SegmentIndex::meetsAllPairs(const PointSequence& other) const {
  for (std::size_t a = 0; a + 1 < other.size(); ++a)
    for (std::size_t b = 0; b + 1 < _chain.size(); ++b)
      if (segmentsMeet(other[a], other[a + 1], _chain[b], _chain[b + 1])) return true;
  return false;
}

bool SegmentIndex::meets(const PointSequence& other) const {
  if (other.size() < 2 || _chain.size() < 2) return false;
  if (!_useGrid) return meetsAllPairs(other);
  const double scale = scaleOf(other);
  if (!(scale <= kGridMaxCoordinate)) return meetsAllPairs(other);
  if (_columns == 0) return false;  // every segment of the chain has a non-finite end

  const double widen = widening(scale);
  const double gridHigh[2] = {_origin[0] + static_cast<double>(_columns) * _cellSize,
                              _origin[1] + static_cast<double>(_rows) * _cellSize};
  // The cells a widened box covers, or false when it lies outside the grid's extent, where no
  // segment of the chain is near.
  struct CellRange {
    std::size_t col0, col1, row0, row1;
  };
  const auto cellsOf = [&](const Box& box, CellRange& range) {
    if (box.max[0] < _origin[0] || box.max[1] < _origin[1] || box.min[0] > gridHigh[0] ||
        box.min[1] > gridHigh[1])
      return false;
    range = {cellOf(box.min[0], 0), cellOf(box.max[0], 0), cellOf(box.min[1], 1),
             cellOf(box.max[1], 1)};
    return anyEntries(range.col0, range.col1, range.row0, range.row1);
  };
  const auto widenedBox = [&](const Tvec3<double>* points, std::size_t count) {
    Box box;
    for (int c = 0; c < 3; ++c) {
      box.min[c] = points[0][c];
      box.max[c] = points[0][c];
    }
    for (std::size_t i = 1; i < count; ++i)
      for (int c = 0; c < 3; ++c) {
        box.min[c] = std::min(box.min[c], points[i][c]);
        box.max[c] = std::max(box.max[c], points[i][c]);
      }
    for (int c = 0; c < 3; ++c) {
      box.min[c] -= widen;
      box.max[c] += widen;
    }
    return box;
  };

  // The other chain in runs of segments: a run whose box covers no occupied cell is passed over
  // whole. A run with a non-finite point is looked at segment by segment.
  const std::size_t segments = other.size() - 1;
  for (std::size_t runFirst = 0; runFirst < segments; runFirst += kRunSegments) {
    const std::size_t runEnd = std::min(segments, runFirst + kRunSegments);
    const Tvec3<double>* runPoints = other.data() + runFirst;
    const std::size_t runPointCount = runEnd - runFirst + 1;
    if (std::all_of(runPoints, runPoints + runPointCount,
                    [](const Tvec3<double>& p) { return isFinite(p); })) {
      CellRange runCells;
      if (!cellsOf(widenedBox(runPoints, runPointCount), runCells)) continue;
    }
    for (std::size_t a = runFirst; a < runEnd; ++a) {
      const Tvec3<double>& p = other[a];
      const Tvec3<double>& q = other[a + 1];
      if (!isFinite(p) || !isFinite(q)) continue;  // its distance is NaN: it never meets
      const Box box = widenedBox(&other[a], 2);
      CellRange cells;
      if (!cellsOf(box, cells)) continue;
      for (std::size_t row = cells.row0; row <= cells.row1; ++row) {
        for (std::size_t col = cells.col0; col <= cells.col1; ++col) {
          const std::size_t cell = row * _columns + col;
          for (std::uint32_t e = _cellStart[cell]; e < _cellStart[cell + 1]; ++e) {
            const std::uint32_t b = _entries[e];
            const Box& near = _boxes[b];
            bool overlap = true;
            for (int c = 0; c < 3 && overlap; ++c)
              overlap = box.min[c] <= near.max[c] && near.min[c] <= box.max[c];
            if (!overlap) continue;
            // A pair whose boxes share several cells is tested in one of them only: the cell of
            // the lower corner of their overlap.
            if (cellOf(std::max(box.min[0], near.min[0]), 0) != col ||
                cellOf(std::max(box.min[1], near.min[1]), 1) != row)
              continue;
            if (segmentsMeet(p, q, _chain[b], _chain[b + 1])) return true;
          }
        }
      }
    }
  }
  return false;
}

}  // namespace ml
