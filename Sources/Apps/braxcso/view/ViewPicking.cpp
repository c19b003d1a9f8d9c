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

std::vector<std::size_t> thinnedRun(const std::vector<double>& flat, std::size_t first,
                                    std::size_t count, double pixels) {
  const std::size_t n = flat.size() / 2;
  std::vector<std::size_t> positions;
  if (n == 0) return positions;
  if (count < 3) {
    for (std::size_t j = 0; j < count; ++j) positions.push_back(j);
    return positions;
  }
  auto point = [&](std::size_t j) {
    std::size_t k = first + j;
    if (k >= n) k -= n;
    return Vec2{flat[2 * k], flat[2 * k + 1]};
  };
  std::vector<bool> keep(count, false);
  keep[0] = keep[count - 1] = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, count - 1}};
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
    if (farthest == a) continue;
    keep[farthest] = true;
    spans.push_back({a, farthest});
    spans.push_back({farthest, b});
  }
  for (std::size_t j = 0; j < count; ++j)
    if (keep[j]) positions.push_back(j);
  return positions;
}

std::vector<double> thinnedRunFrom(const std::vector<double>& flat, bool closed,
                                   const std::vector<std::size_t>& wholeKept, std::size_t first,
                                   std::size_t count, double pixels) {
  const std::size_t n = flat.size() / 2;
  std::vector<double> out;
  if (n == 0 || count == 0) return out;
  auto put = [&](std::size_t k) {
    k %= n;
    out.push_back(flat[2 * k]);
    out.push_back(flat[2 * k + 1]);
  };
  if (first == 0 && count == (closed ? n + 1 : n)) {
    for (std::size_t p : wholeKept) put(p);
    return out;
  }
  // The whole path's kept points strictly inside the run, as positions along it: those after
  // `first` up to the path's end, then (a run that goes round the end) those from index 0 on. A
  // closed path's thinning ends at its first point again, which is index 0 already there.
  const std::size_t kept = closed && !wholeKept.empty() ? wholeKept.size() - 1 : wholeKept.size();
  const auto begin = wholeKept.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(kept);
  std::vector<std::size_t> inside;
  if (count >= 3) {
    const std::size_t last = first + count - 2;  // the run's last inner point, unwrapped
    for (auto k = std::upper_bound(begin, end, first); k != end && *k <= last; ++k)
      inside.push_back(*k - first);
    if (last >= n)
      for (auto k = begin; k != end && *k <= last - n; ++k) inside.push_back(*k + n - first);
  }
  if (inside.empty()) {
    for (std::size_t p : thinnedRun(flat, first, count, pixels)) put(first + p);
    return out;
  }
  // The run's first point to the first kept point inside, the kept points, the last kept point
  // inside to the run's last point.
  for (std::size_t p : thinnedRun(flat, first, inside.front() + 1, pixels)) put(first + p);
  for (std::size_t i = 1; i + 1 < inside.size(); ++i) put(first + inside[i]);
  const std::size_t from = inside.back();
  const std::vector<std::size_t> tail = thinnedRun(flat, (first + from) % n, count - from, pixels);
  for (std::size_t i = inside.size() == 1 ? 1 : 0; i < tail.size(); ++i)
    put(first + from + tail[i]);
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
