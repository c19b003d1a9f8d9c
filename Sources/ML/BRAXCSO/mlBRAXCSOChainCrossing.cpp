// Chain crossing test: the all-pairs loop, and a grid over runs of segments that hands it only
// the pairs of segments that can meet.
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

// Consecutive segments taken together as one run, in the indexed chain and in the chain asked
// about: a run of the other chain whose box meets no occupied cell needs no closer look.
constexpr std::size_t kRunSegments = 16;

// Grid cells per run at most, and entries per run at most: the cell size grows until a chain of
// long runs among short ones stays within this.
constexpr std::size_t kMaxCellsPerRun = 4;
constexpr std::size_t kMaxEntriesPerRun = 8;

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

// Whether boxes a and b overlap in all three axes (touching counts).
template <typename Box>
bool boxesOverlap(const Box& a, const Box& b) {
  return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] &&
         b.min[1] <= a.max[1] && a.min[2] <= b.max[2] && b.min[2] <= a.max[2];
}

// The box of points[0 .. count - 1] widened by `widen` on every side.
template <typename Box>
Box widenedBox(const Tvec3<double>* points, std::size_t count, double widen) {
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
}

// The box of points[0 .. count - 1] (count >= 1) and whether all their coordinates are finite;
// the box means nothing when they are not.
template <typename Box>
bool finiteBox(const Tvec3<double>* points, std::size_t count, Box& box) {
  // v - v is 0 for a finite v and NaN otherwise; the sums stay 0 exactly while all are finite.
  double probe[3] = {0.0, 0.0, 0.0};
  for (int c = 0; c < 3; ++c) box.min[c] = box.max[c] = points[0][c];
  for (std::size_t i = 1; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double v = points[i][c];
      probe[c] += v - v;
      box.min[c] = std::min(box.min[c], v);
      box.max[c] = std::max(box.max[c], v);
    }
  }
  for (int c = 0; c < 3; ++c) probe[c] += points[0][c] - points[0][c];
  return probe[0] == 0.0 && probe[1] == 0.0 && probe[2] == 0.0;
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
  if (segments <= kAllPairsMaxSegments) return;

  // Each run's box over its segments with finite ends, unwidened: the box of its points when all
  // of them are finite (the usual case), else built segment by segment.
  const std::size_t runs = (segments + kRunSegments - 1) / kRunSegments;
  _runBoxes.resize(runs);
  bool allFinite = true;
  for (std::size_t r = 0; r < runs; ++r) {
    Box& box = _runBoxes[r];
    const std::size_t runFirst = r * kRunSegments;
    const std::size_t runEnd = std::min(segments, runFirst + kRunSegments);
    if (finiteBox(&_chain[runFirst], runEnd - runFirst + 1, box)) continue;
    allFinite = false;
    box.min[0] = 1.0;  // empty until a segment with finite ends joins it
    box.max[0] = 0.0;
    bool empty = true;
    for (std::size_t k = runFirst; k < runEnd; ++k) {
      const Tvec3<double>& p = _chain[k];
      const Tvec3<double>& q = _chain[k + 1];
      if (!isFinite(p) || !isFinite(q)) continue;
      for (int c = 0; c < 3; ++c) {
        const double segmentMin = std::min(p[c], q[c]);
        const double segmentMax = std::max(p[c], q[c]);
        box.min[c] = empty ? segmentMin : std::min(box.min[c], segmentMin);
        box.max[c] = empty ? segmentMax : std::max(box.max[c], segmentMax);
      }
      empty = false;
    }
  }
  // scaleOf, from the run boxes when every point is finite.
  double scale = 1.0;
  if (allFinite) {
    for (const Box& box : _runBoxes)
      for (int c = 0; c < 3; ++c)
        scale = std::max(scale, std::max(std::fabs(box.min[c]), std::fabs(box.max[c])));
  } else {
    scale = scaleOf(_chain);
  }
  if (!(scale <= kGridMaxCoordinate)) {
    _runBoxes.clear();
    return;
  }
  _useGrid = true;
  _widen = widening(scale);

  double low[2] = {0.0, 0.0};
  double high[2] = {0.0, 0.0};
  double extentSum = 0.0;
  std::size_t finiteRuns = 0;
  for (Box& box : _runBoxes) {
    if (!(box.min[0] <= box.max[0])) continue;  // no segment with finite ends
    for (int c = 0; c < 3; ++c) {
      box.min[c] -= _widen;
      box.max[c] += _widen;
    }
    for (int c = 0; c < 2; ++c) {
      low[c] = finiteRuns == 0 ? box.min[c] : std::min(low[c], box.min[c]);
      high[c] = finiteRuns == 0 ? box.max[c] : std::max(high[c], box.max[c]);
    }
    extentSum += std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
    ++finiteRuns;
  }
  if (finiteRuns == 0) return;  // no cells: nothing meets

  // Cells about the size of a run, then doubled until the grid and its entries stay small.
  _origin[0] = low[0];
  _origin[1] = low[1];
  const double span = std::max(high[0] - low[0], high[1] - low[1]);
  setCellSize(std::max(extentSum / static_cast<double>(finiteRuns),
                       span / static_cast<double>(kMaxCellsPerRun * finiteRuns)),
              high);
  while (_columns * _rows > kMaxCellsPerRun * finiteRuns + 1) setCellSize(2.0 * _cellSize, high);

  // The cells of every run that has a box, in ascending run order.
  const auto forEachEntry = [&](auto visit) {
    for (std::size_t r = 0; r < runs; ++r) {
      const Box& box = _runBoxes[r];
      if (!(box.min[0] <= box.max[0])) continue;
      const std::size_t col0 = cellOf(box.min[0], 0), col1 = cellOf(box.max[0], 0);
      const std::size_t row1 = cellOf(box.max[1], 1);
      for (std::size_t row = cellOf(box.min[1], 1); row <= row1; ++row)
        for (std::size_t col = col0; col <= col1; ++col) visit(row * _columns + col, r);
    }
  };
  // Counting sort of (cell, run) pairs, counted two places ahead: after the running sum,
  // _cellStart[c + 1] is where cell c's entries start and serves as its cursor while they are
  // written, and ends as the start of cell c + 1. Too many entries: larger cells, counted again.
  for (;;) {
    _cellStart.assign(_columns * _rows + 2, 0);
    std::size_t entries = 0;
    forEachEntry([&](std::size_t cell, std::size_t) {
      ++_cellStart[cell + 2];
      ++entries;
    });
    if (entries <= kMaxEntriesPerRun * finiteRuns) break;
    setCellSize(2.0 * _cellSize, high);
  }
  const std::size_t cells = _columns * _rows;
  for (std::size_t c = 2; c < cells + 2; ++c) _cellStart[c] += _cellStart[c - 1];
  _entries.resize(_cellStart[cells + 1]);
  forEachEntry([&](std::size_t cell, std::size_t r) {
    _entries[_cellStart[cell + 1]++] = static_cast<std::uint32_t>(r);
  });
  _cellStart.pop_back();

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

void SegmentIndex::setCellSize(double cellSize, const double high[2]) {
  _cellSize = cellSize;
  _cellsPerUnit = 1.0 / cellSize;
  _columns = static_cast<std::size_t>((high[0] - _origin[0]) / _cellSize) + 1;
  _rows = static_cast<std::size_t>((high[1] - _origin[1]) / _cellSize) + 1;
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
  const double cell = (coordinate - _origin[axis]) * _cellsPerUnit;
  if (!(cell > 0.0)) return 0;  // NaN too
  if (cell >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::size_t>(cell);  // rounds a positive number down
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

  // One pass over the other chain: the box of each run of its segments (unwidened), whether all
  // of the run's points are finite, and the chain's scale (scaleOf) from them.
  struct OtherRun {
    Box box;
    bool finite;
  };
  const std::size_t segments = other.size() - 1;
  std::vector<OtherRun> runs((segments + kRunSegments - 1) / kRunSegments);
  double scale = 1.0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t runFirst = r * kRunSegments;
    const Tvec3<double>* runPoints = other.data() + runFirst;
    const std::size_t runPointCount = std::min(segments, runFirst + kRunSegments) - runFirst + 1;
    OtherRun& run = runs[r];
    run.finite = finiteBox(runPoints, runPointCount, run.box);
    if (run.finite) {
      for (int c = 0; c < 3; ++c)
        scale = std::max(scale, std::max(std::fabs(run.box.min[c]), std::fabs(run.box.max[c])));
    } else {
      for (std::size_t i = 0; i < runPointCount; ++i)
        if (isFinite(runPoints[i]))
          for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(runPoints[i][c]));
    }
  }
  if (!(scale <= kGridMaxCoordinate)) return meetsAllPairs(other);
  if (_columns == 0) return false;  // every segment of the chain has a non-finite end

  const double widen = widening(scale);
  const double gridHigh[2] = {_origin[0] + static_cast<double>(_columns) * _cellSize,
                              _origin[1] + static_cast<double>(_rows) * _cellSize};
  // The cells a widened box covers, or false when it lies outside the grid's extent, where no
  // segment of the chain is near, or covers no occupied cell.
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
  const std::size_t chainSegments = _chain.size() - 1;

  // A chain of finite points whose whole box covers no occupied cell meets nothing.
  if (std::all_of(runs.begin(), runs.end(), [](const OtherRun& run) { return run.finite; })) {
    Box whole = runs[0].box;
    for (const OtherRun& run : runs)
      for (int c = 0; c < 3; ++c) {
        whole.min[c] = std::min(whole.min[c], run.box.min[c]);
        whole.max[c] = std::max(whole.max[c], run.box.max[c]);
      }
    for (int c = 0; c < 3; ++c) {
      whole.min[c] -= widen;
      whole.max[c] += widen;
    }
    CellRange wholeCells;
    if (!cellsOf(whole, wholeCells)) return false;
  }

  // Run by run: a run whose widened box covers no occupied cell is passed over whole. A run with
  // a non-finite point is looked at segment by segment.
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::size_t runFirst = r * kRunSegments;
    const std::size_t runEnd = std::min(segments, runFirst + kRunSegments);
    if (runs[r].finite) {
      Box box = runs[r].box;
      for (int c = 0; c < 3; ++c) {
        box.min[c] -= widen;
        box.max[c] += widen;
      }
      CellRange runCells;
      if (!cellsOf(box, runCells)) continue;
    }
    for (std::size_t a = runFirst; a < runEnd; ++a) {
      const Tvec3<double>& p = other[a];
      const Tvec3<double>& q = other[a + 1];
      if (!isFinite(p) || !isFinite(q)) continue;  // its distance is NaN: it never meets
      const Box box = widenedBox<Box>(&other[a], 2, widen);
      CellRange cells;
      if (!cellsOf(box, cells)) continue;
      for (std::size_t row = cells.row0; row <= cells.row1; ++row) {
        for (std::size_t col = cells.col0; col <= cells.col1; ++col) {
          const std::size_t cell = row * _columns + col;
          for (std::uint32_t e = _cellStart[cell]; e < _cellStart[cell + 1]; ++e) {
            const std::uint32_t chainRun = _entries[e];
            const Box& runBox = _runBoxes[chainRun];
            if (!boxesOverlap(box, runBox)) continue;
            // A segment and a run whose boxes share several cells meet in one of them only: the
            // cell of the lower corner of their overlap.
            if (cellOf(std::max(box.min[0], runBox.min[0]), 0) != col ||
                cellOf(std::max(box.min[1], runBox.min[1]), 1) != row)
              continue;
            // The run's segments with finite ends whose own boxes overlap this one's.
            const std::size_t runLast = std::min(chainSegments, (chainRun + 1) * kRunSegments);
            for (std::size_t b = chainRun * kRunSegments; b < runLast; ++b) {
              if (!isFinite(_chain[b]) || !isFinite(_chain[b + 1])) continue;
              if (!boxesOverlap(box, widenedBox<Box>(&_chain[b], 2, _widen))) continue;
              if (segmentsMeet(p, q, _chain[b], _chain[b + 1])) return true;
            }
          }
        }
      }
    }
  }
  return false;
}

}  // namespace ml
