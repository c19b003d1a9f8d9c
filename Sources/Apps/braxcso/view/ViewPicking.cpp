#include "view/ViewPicking.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace braxcso {

double squaredDistanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double abx = b[0] - a[0], aby = b[1] - a[1];
  const double apx = p[0] - a[0], apy = p[1] - a[1];
  const double lengthSquared = abx * abx + aby * aby;
  double t = lengthSquared > 0.0 ? (apx * abx + apy * aby) / lengthSquared : 0.0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  const double dx = apx - t * abx, dy = apy - t * aby;
  return dx * dx + dy * dy;
}

namespace {

// Douglas-Peucker over `m` points, the j-th of which is point at(j) of `flat`: the positions kept,
// ascending. A span longer than `maxSpan` points is halved even when every point lies within
// `pixels`, so that no two kept points are more than maxSpan apart.
template <class At>
std::vector<std::size_t> douglasPeucker(const std::vector<double>& flat, std::size_t m, At at,
                                        double pixels, std::size_t maxSpan) {
  std::vector<std::size_t> positions;
  if (m < 3) {
    for (std::size_t j = 0; j < m; ++j) positions.push_back(j);
    return positions;
  }
  auto point = [&](std::size_t j) {
    const std::size_t k = at(j);
    return Vec2{flat[2 * k], flat[2 * k + 1]};
  };
  std::vector<bool> keep(m, false);
  keep[0] = keep[m - 1] = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, m - 1}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    const Vec2 pa = point(a);
    const Vec2 pb = point(b);
    std::size_t farthest = a;
    double most = pixels * pixels;
    for (std::size_t j = a + 1; j < b; ++j) {
      const double d = squaredDistanceToSegment(point(j), pa, pb);
      if (d > most) {
        most = d;
        farthest = j;
      }
    }
    if (farthest == a && b - a > maxSpan) farthest = a + (b - a) / 2;
    if (farthest == a) continue;
    keep[farthest] = true;
    spans.push_back({a, farthest});
    spans.push_back({farthest, b});
  }
  for (std::size_t j = 0; j < m; ++j)
    if (keep[j]) positions.push_back(j);
  return positions;
}

// Index `first` + j of a path of n points, round its end (first < n, j <= n).
std::size_t roundIndex(std::size_t first, std::size_t j, std::size_t n) {
  const std::size_t k = first + j;
  return k >= n ? k - n : k;
}

// The indices a thinning of the whole path keeps, each once.
std::vector<std::size_t> wholePathIndices(const std::vector<double>& flat, bool closed,
                                          double pixels, std::size_t maxSpan) {
  const std::size_t n = flat.size() / 2;
  if (n == 0) return {};
  std::vector<std::size_t> kept = douglasPeucker(
      flat, closed ? n + 1 : n, [&](std::size_t j) { return roundIndex(0, j, n); }, pixels,
      maxSpan);
  if (closed) kept.pop_back();  // index 0 again
  return kept;
}

// The positions along the run from `first` (of a path of n points) of `indices` (ascending) that
// lie strictly between run positions `low` and `high`, ascending.
std::vector<std::size_t> positionsBetween(const std::vector<std::size_t>& indices, std::size_t n,
                                          std::size_t first, std::size_t low, std::size_t high) {
  std::vector<std::size_t> positions;
  if (high <= low + 1) return positions;
  // Unwrapped indices first + low + 1 .. first + high - 1; those past n - 1 are round the end.
  const std::size_t from = first + low + 1;
  const std::size_t to = first + high - 1;
  if (from < n)
    for (auto k = std::lower_bound(indices.begin(), indices.end(), from);
         k != indices.end() && *k <= std::min(to, n - 1); ++k)
      positions.push_back(*k - first);
  if (to >= n)
    for (auto k = std::lower_bound(indices.begin(), indices.end(), from >= n ? from - n : 0);
         k != indices.end() && *k <= to - n; ++k)
      positions.push_back(*k + n - first);
  return positions;
}

}  // namespace

std::vector<std::size_t> thinnedRun(const std::vector<double>& flat, std::size_t first,
                                    std::size_t count, double pixels) {
  const std::size_t n = flat.size() / 2;
  if (n == 0) return {};
  return douglasPeucker(
      flat, count, [&](std::size_t j) { return roundIndex(first, j, n); }, pixels,
      std::numeric_limits<std::size_t>::max());
}

ThinnedPath thinnedPath(const std::vector<double>& flat, bool closed, double pixels) {
  ThinnedPath path;
  path.closed = closed;
  path.pixels = pixels;
  path.kept = wholePathIndices(flat, closed, pixels, std::numeric_limits<std::size_t>::max());
  path.fine = wholePathIndices(flat, closed, 0.5 * pixels, kThinnedPathFineSpan);
  return path;
}

std::vector<double> thinnedRunFrom(const std::vector<double>& flat, const ThinnedPath& path,
                                   std::size_t first, std::size_t count) {
  const std::size_t n = flat.size() / 2;
  std::vector<double> out;
  if (n == 0 || count == 0) return out;
  auto put = [&](std::size_t position) {
    const std::size_t k = roundIndex(first, position % n, n);
    out.push_back(flat[2 * k]);
    out.push_back(flat[2 * k + 1]);
  };
  if (first == 0 && count == (path.closed ? n + 1 : n)) {
    for (const std::size_t k : path.kept) put(k);
    if (path.closed) put(0);
    return out;
  }
  // Joins run positions low and high (low < high) within the tolerance, putting every point
  // after low: through the fine points between them, thinned again with what the fine thinning
  // left of the tolerance, each end joined to its fine neighbour by thinning the few points
  // between the two.
  const double pixels = path.pixels;
  auto exact = [&](std::size_t low, std::size_t high) {
    const std::vector<std::size_t> kept =
        thinnedRun(flat, roundIndex(first, low, n), high - low + 1, pixels);
    for (std::size_t i = 1; i < kept.size(); ++i) put(low + kept[i]);
  };
  auto join = [&](std::size_t low, std::size_t high) {
    const std::vector<std::size_t> fine = positionsBetween(path.fine, n, first, low, high);
    if (fine.empty()) {
      exact(low, high);
      return;
    }
    exact(low, fine.front());
    const std::vector<std::size_t> kept = douglasPeucker(
        flat, fine.size(), [&](std::size_t j) { return roundIndex(first, fine[j], n); },
        pixels - 0.5 * pixels, std::numeric_limits<std::size_t>::max());
    for (std::size_t i = 1; i < kept.size(); ++i) put(fine[kept[i]]);
    exact(fine.back(), high);
  };
  put(0);
  if (count == 1) return out;
  // Through the whole path's kept points inside the run, which hold the path within the tolerance
  // between them as they are.
  const std::vector<std::size_t> inside = positionsBetween(path.kept, n, first, 0, count - 1);
  if (inside.empty()) {
    join(0, count - 1);
    return out;
  }
  join(0, inside.front());
  for (std::size_t i = 1; i < inside.size(); ++i) put(inside[i]);
  join(inside.back(), count - 1);
  return out;
}

namespace {

double distanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b) {
  return std::sqrt(squaredDistanceToSegment(p, a, b));
}

double distanceToOutline(const PickableContour& c, const Vec2& p) {
  const std::size_t n = c.pathDevice.size();
  if (n == 1) return distanceToSegment(p, c.pathDevice[0], c.pathDevice[0]);
  double best = std::numeric_limits<double>::infinity();
  const std::size_t segments = c.closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i)
    best = std::fmin(best, distanceToSegment(p, c.pathDevice[i], c.pathDevice[(i + 1) % n]));
  return best;
}

// Even-odd rule; the polygon's area comes with it, for choosing the innermost of nested outlines.
bool encloses(const PickableContour& c, const Vec2& p, double& area) {
  const std::size_t n = c.pathDevice.size();
  bool inside = false;
  double twiceArea = 0.0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vec2& a = c.pathDevice[i];
    const Vec2& b = c.pathDevice[j];
    twiceArea += b[0] * a[1] - a[0] * b[1];
    if ((a[1] > p[1]) != (b[1] > p[1]) &&
        p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
      inside = !inside;
  }
  area = std::fabs(0.5 * twiceArea);
  return inside;
}

}  // namespace

std::optional<int> pickContour(const std::vector<PickableContour>& contours,
                               const Vec2& devicePos) {
  std::optional<int> nearest;
  double nearestDistance = kPickRadiusPixels;
  for (const PickableContour& c : contours) {
    if (c.pathDevice.empty()) continue;
    const double d = distanceToOutline(c, devicePos);
    if (d <= nearestDistance && (!nearest || d < nearestDistance)) {
      nearest = c.id;
      nearestDistance = d;
    }
  }
  if (nearest) return nearest;
  std::optional<int> innermost;
  double innermostArea = std::numeric_limits<double>::infinity();
  for (const PickableContour& c : contours) {
    if (!c.closed || c.pathDevice.size() < 3) continue;
    double area = 0.0;
    if (encloses(c, devicePos, area) && area < innermostArea) {
      innermost = c.id;
      innermostArea = area;
    }
  }
  return innermost;
}

}  // namespace braxcso
