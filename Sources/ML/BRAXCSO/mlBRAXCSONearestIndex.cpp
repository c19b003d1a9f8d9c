// The nearest-point index: boxes over runs of consecutive contour indices, searched depth first,
// the nearer child first, leaving out every node whose distance bound cannot beat the best point
// found so far.
//
// The bound of a node is the squared distance, computed with the very operations of the
// exhaustive search, from the query to the nearest point of the node's box. Each of those
// operations is monotone under rounding (a rounded difference grows with the exact one, a product
// of non-negative numbers with its factors, a sum with its terms), so the bound is at most the
// computed distance of every finite point in the box. A node is left out only when its bound is
// above the best distance, or equal to it with every index of the node above the best index:
// none of its points could then come first in the exhaustive search's order.

#include "mlBRAXCSONearestIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ml {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr NearestPointIndex::Box kEmptyBox{kInf, -kInf, kInf, -kInf};

// The rounded distance from q to the nearest value of [low, high], 0 inside; infinite for an
// empty range (low = +inf).
double gapTo(double q, double low, double high) {
  if (q < low) return low - q;
  if (q > high) return q - high;
  return 0.0;
}

double distanceBound(const NearestPointIndex::Box& box, double x, double y) {
  const double dy = gapTo(y, box.minY, box.maxY);
  const double dx = gapTo(x, box.minX, box.maxX);
  return dy * dy + dx * dx;
}

}  // namespace

NearestPointIndex BuildNearestPointIndex(const PointSequence& contour) {
  NearestPointIndex index;
  const std::size_t count = contour.size();
  index.x.resize(count);
  index.y.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    index.x[i] = contour[i][0];
    index.y[i] = contour[i][1];
  }
  const std::size_t leaves = (count + kNearestIndexLeafPoints - 1) / kNearestIndexLeafPoints;
  while ((std::size_t{1} << index.levels) < leaves) ++index.levels;
  index.leafBase = std::size_t{1} << index.levels;
  index.boxes.assign(2 * index.leafBase, kEmptyBox);
  for (std::size_t l = 0; l < leaves; ++l) {
    NearestPointIndex::Box& box = index.boxes[index.leafBase + l];
    const std::size_t end = std::min(count, (l + 1) * kNearestIndexLeafPoints);
    for (std::size_t i = l * kNearestIndexLeafPoints; i < end; ++i) {
      const double x = index.x[i];
      const double y = index.y[i];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      box.minX = std::min(box.minX, x);
      box.maxX = std::max(box.maxX, x);
      box.minY = std::min(box.minY, y);
      box.maxY = std::max(box.maxY, y);
    }
  }
  for (std::size_t k = index.leafBase - 1; k >= 1; --k) {
    const NearestPointIndex::Box& a = index.boxes[2 * k];
    const NearestPointIndex::Box& b = index.boxes[2 * k + 1];
    index.boxes[k] = {std::min(a.minX, b.minX), std::max(a.maxX, b.maxX), std::min(a.minY, b.minY),
                      std::max(a.maxY, b.maxY)};
  }
  return index;
}

std::pair<int, double> FindNearestIndexed(const NearestPointIndex& index, double x, double y) {
  int bestIndex = kNearestSearchNoIndex;
  double best = kNearestSearchNoDistance;
  const std::size_t count = index.x.size();
  if (count == 0 || !std::isfinite(x) || !std::isfinite(y)) return {bestIndex, best};
  // Whether a node whose bound is `bound` and whose first contour index is `first` may hold a
  // point that comes before the best one.
  auto mayWin = [&](double bound, std::size_t first) {
    return bound < best ||
           (bound == best && bestIndex >= 0 && first < static_cast<std::size_t>(bestIndex));
  };
  struct Entry {
    std::size_t node;
    unsigned height;  // levels above the leaves
  };
  // Depth first, each internal node pushing at most its two children: never more than one entry
  // per level and the root.
  Entry stack[8 * sizeof(std::size_t) + 1];
  std::size_t depth = 0;
  stack[depth++] = {1, index.levels};
  while (depth > 0) {
    const Entry e = stack[--depth];
    const std::size_t firstLeaf = (e.node << e.height) - index.leafBase;
    const std::size_t first = firstLeaf * kNearestIndexLeafPoints;
    if (first >= count || !mayWin(distanceBound(index.boxes[e.node], x, y), first)) continue;
    if (e.height == 0) {
      const std::size_t end = std::min(count, first + kNearestIndexLeafPoints);
      for (std::size_t i = first; i < end; ++i) {
        const double dy = y - index.y[i];
        const double dx = x - index.x[i];
        const double d = dy * dy + dx * dx;
        // Nearer, or as near with a lower index; NaN compares false.
        if (d < best || (d == best && bestIndex >= 0 && static_cast<int>(i) < bestIndex)) {
          best = d;
          bestIndex = static_cast<int>(i);
        }
      }
      continue;
    }
    // The nearer child is searched first (the lower one on equal bounds), so it goes on top.
    const std::size_t low = 2 * e.node;
    const bool highFirst =
        distanceBound(index.boxes[low + 1], x, y) < distanceBound(index.boxes[low], x, y);
    stack[depth++] = {highFirst ? low : low + 1, e.height - 1};
    stack[depth++] = {highFirst ? low + 1 : low, e.height - 1};
  }
  return {bestIndex, best};
}

NearestIndexTable FindNearestContourIndicesIndexed(const PointSequence& stroke,
                                                   const NearestPointIndex& index) {
  NearestIndexTable table;
  table.reserve(stroke.size());
  for (const Tvec3<double>& p : stroke) table.push_back(FindNearestIndexed(index, p[0], p[1]));
  return table;
}

SpliceSection FindSpliceSectionIndexed(const PointSequence& stroke,
                                       const NearestPointIndex& index) {
  if (stroke.empty()) return {};
  return spliceSectionFrom(FindNearestContourIndicesIndexed(spliceSectionEnds(stroke), index));
}

}  // namespace ml
