// A uniform grid over segment boxes in a plane, which finds every pair of overlapping boxes
// without comparing all pairs. Internal to the host library (used by CSOMath::isSelfIntersecting).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ml {
namespace cso_detail {

// A grid cell starts this many times as wide as the mean segment box, so a typical segment lands in
// one to four cells and a cell holds a handful of segments.
constexpr double kCellSizeInMeanSegments = 2.0;
// The grid may hold at most this many (cell, segment) entries per segment; a few long segments
// among many short ones would otherwise fill a fine grid quadratically, so the cells double in
// size until the entries fit. Memory stays linear in the number of segments.
constexpr double kMaxCellEntriesPerSegment = 8.0;
// Cell coordinates stay below this on each axis, so a cell key (row * columns + column) fits in
// 64 bits.
constexpr double kMaxCellsPerAxis = 2147483648.0;  // 2^31

// An axis-aligned box in plane coordinates (u, v).
struct Box2 {
  double minU, minV, maxU, maxV;
};

inline bool boxesOverlap(const Box2& a, const Box2& b) {
  return a.minU <= b.maxU && b.minU <= a.maxU && a.minV <= b.maxV && b.minV <= a.maxV;
}

// A uniform grid over the segments' boxes. Two segments can only meet when their boxes, each
// widened by a margin above the touch tolerance, overlap; such boxes share at least one cell, in
// particular the cell that holds the lower corner of their overlap. Testing every pair of a cell
// whose overlap corner lies in that cell therefore tests each overlapping pair exactly once and
// never skips a pair that the all-pairs loop would find meeting.
class SegmentGrid {
 public:
  using Entry = std::pair<std::uint64_t, std::uint32_t>;  // (cell key, segment)

  // Precondition: `boxes` is non-empty and every coordinate is finite, with every box of positive
  // size (the margin is positive).
  explicit SegmentGrid(const std::vector<Box2>& boxes) : _boxes(boxes) {
    Box2 bounds = boxes.front();
    double extentSum = 0.0;
    for (const Box2& b : boxes) {
      bounds.minU = std::min(bounds.minU, b.minU);
      bounds.minV = std::min(bounds.minV, b.minV);
      bounds.maxU = std::max(bounds.maxU, b.maxU);
      bounds.maxV = std::max(bounds.maxV, b.maxV);
      extentSum += std::max(b.maxU - b.minU, b.maxV - b.minV);
    }
    _minU = bounds.minU;
    _minV = bounds.minV;
    _cellSize = kCellSizeInMeanSegments * (extentSum / static_cast<double>(boxes.size()));
    const double budget = kMaxCellEntriesPerSegment * static_cast<double>(boxes.size());
    // Each doubling at least halves the cells per axis; once a cell is as wide as the bounds,
    // every box covers at most four cells, which fits the budget.
    while (!fits(bounds, budget)) _cellSize *= 2.0;
    fill();
  }

  // Calls `visit(i, j)` with i < j for every pair of segments whose boxes overlap, until it
  // returns true; returns whether it did.
  template <typename Visit>
  bool anyOverlappingPair(Visit&& visit) const {
    for (std::size_t runBegin = 0; runBegin < _entries.size();) {
      const std::uint64_t key = _entries[runBegin].first;
      std::size_t runEnd = runBegin + 1;
      while (runEnd < _entries.size() && _entries[runEnd].first == key) ++runEnd;
      for (std::size_t a = runBegin; a < runEnd; ++a) {
        const std::uint32_t i = _entries[a].second;
        for (std::size_t b = a + 1; b < runEnd; ++b) {
          const std::uint32_t j = _entries[b].second;
          const Box2& boxI = _boxes[i];
          const Box2& boxJ = _boxes[j];
          if (!boxesOverlap(boxI, boxJ)) continue;
          const std::uint64_t cornerKey = cellKey(cellColumn(std::max(boxI.minU, boxJ.minU)),
                                                  cellRow(std::max(boxI.minV, boxJ.minV)));
          if (cornerKey != key) continue;  // tested in the corner's cell
          if (visit(std::min(i, j), std::max(i, j))) return true;
        }
      }
      runBegin = runEnd;
    }
    return false;
  }

 private:
  // Sets the grid's columns and rows for the current cell size; true when they and the entries
  // they give stay within their limits.
  bool fits(const Box2& bounds, double budget) {
    const double columns = std::floor((bounds.maxU - _minU) / _cellSize) + 1.0;
    const double rows = std::floor((bounds.maxV - _minV) / _cellSize) + 1.0;
    if (!(columns < kMaxCellsPerAxis && rows < kMaxCellsPerAxis)) return false;
    _columns = static_cast<std::uint64_t>(columns);
    _rows = static_cast<std::uint64_t>(rows);
    double entries = 0.0;
    for (const Box2& b : _boxes) {
      entries += static_cast<double>(cellColumn(b.maxU) - cellColumn(b.minU) + 1) *
                 static_cast<double>(cellRow(b.maxV) - cellRow(b.minV) + 1);
      if (entries > budget) return false;
    }
    return true;
  }

  void fill() {
    _entries.clear();
    for (std::size_t s = 0; s < _boxes.size(); ++s) {
      const Box2& b = _boxes[s];
      const std::uint64_t column0 = cellColumn(b.minU), column1 = cellColumn(b.maxU);
      const std::uint64_t row0 = cellRow(b.minV), row1 = cellRow(b.maxV);
      for (std::uint64_t row = row0; row <= row1; ++row) {
        for (std::uint64_t column = column0; column <= column1; ++column) {
          _entries.emplace_back(cellKey(column, row), static_cast<std::uint32_t>(s));
        }
      }
    }
    sortEntriesByCell();
  }

  // A stable least-significant-digit radix sort on the cell key: linear in the entries, where a
  // comparison sort would dominate the whole test on long contours.
  void sortEntriesByCell() {
    // Below this many entries clearing the digit counters costs more than comparing.
    constexpr std::size_t kRadixMinEntries = 4096;
    if (_entries.size() < kRadixMinEntries) {
      std::sort(_entries.begin(), _entries.end());
      return;
    }
    constexpr unsigned int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const std::uint64_t maxKey = _columns * _rows - 1;
    std::vector<Entry> scratch(_entries.size());
    std::vector<std::size_t> starts(kBuckets);
    for (unsigned int shift = 0; shift < 64 && (maxKey >> shift) != 0; shift += kDigitBits) {
      std::fill(starts.begin(), starts.end(), 0);
      for (const Entry& e : _entries) ++starts[(e.first >> shift) & (kBuckets - 1)];
      std::size_t next = 0;
      for (std::size_t& start : starts) next += std::exchange(start, next);
      for (const Entry& e : _entries) scratch[starts[(e.first >> shift) & (kBuckets - 1)]++] = e;
      _entries.swap(scratch);
    }
  }

  // Cell coordinates are monotonic in the coordinate (a subtraction, a division by a positive
  // size and a floor all keep order), which the corner rule relies on.
  static std::uint64_t cellCoordinate(double x, double origin, double cellSize,
                                      std::uint64_t count) {
    const double c = std::floor((x - origin) / cellSize);
    if (!(c > 0.0)) return 0;
    return std::min(static_cast<std::uint64_t>(c), count - 1);
  }
  std::uint64_t cellColumn(double u) const { return cellCoordinate(u, _minU, _cellSize, _columns); }
  std::uint64_t cellRow(double v) const { return cellCoordinate(v, _minV, _cellSize, _rows); }
  std::uint64_t cellKey(std::uint64_t column, std::uint64_t row) const {
    return row * _columns + column;
  }

  const std::vector<Box2>& _boxes;
  double _minU = 0.0;
  double _minV = 0.0;
  double _cellSize = 0.0;
  std::uint64_t _columns = 1;
  std::uint64_t _rows = 1;
  std::vector<Entry> _entries;
};

}  // namespace cso_detail
}  // namespace ml
