#include "view/ViewPicking.h"

#include <cmath>
#include <limits>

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
