#include "CSO/CSOPlaneFit.h"

#include <algorithm>
#include <cmath>

namespace ml {
namespace cso_detail {

namespace {

bool isFinitePoint(const Tvec3<double>& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Index of the point farthest from `from` (the first one on ties).
std::size_t farthestFrom(const std::vector<Tvec3<double>>& points, const Tvec3<double>& from) {
  std::size_t best = 0;
  double bestDistanceSquared = -1.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d = (points[i] - from).lengthSquared();
    if (d > bestDistanceSquared) {
      bestDistanceSquared = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

PlaneFit fitPlane(const std::vector<Tvec3<double>>& points) {
  PlaneFit fit;
  if (points.empty()) return fit;
  double maxAbsCoordinate = 0.0;
  for (const Tvec3<double>& p : points) {
    if (!isFinitePoint(p)) {
      fit.kind = PlaneFit::Kind::NonFinite;
      return fit;
    }
    for (std::size_t i = 0; i < 3; ++i)
      maxAbsCoordinate = std::max(maxAbsCoordinate, std::abs(p[i]));
  }

  // Two passes of "farthest point" give a chord at least half as long as the diameter.
  const Tvec3<double> a = points[farthestFrom(points, points[0])];
  const Tvec3<double> b = points[farthestFrom(points, a)];
  const Tvec3<double> chord = b - a;
  fit.extent = chord.length();
  if (!(fit.extent > 0.0)) return fit;  // all points coincide
  fit.origin = a;
  fit.direction = chord / fit.extent;
  fit.scale = std::max(fit.extent, maxAbsCoordinate);
  fit.tolerance = kPlanarityRelativeTolerance * fit.scale;

  std::size_t farthestFromLine = 0;
  double lineDistance = -1.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d = (points[i] - a).cross(fit.direction).length();
    if (d > lineDistance) {
      lineDistance = d;
      farthestFromLine = i;
    }
  }
  fit.lineDistance = lineDistance;
  if (lineDistance > 0.0) fit.normal = chord.cross(points[farthestFromLine] - a).normalized();
  fit.kind = lineDistance <= fit.tolerance ? PlaneFit::Kind::Collinear : PlaneFit::Kind::Spanning;
  return fit;
}

double maxDistanceFromPlane(const std::vector<Tvec3<double>>& points, const Tvec3<double>& origin,
                            const Tvec3<double>& normal) {
  double maxDistance = 0.0;
  for (const Tvec3<double>& p : points) {
    maxDistance = std::max(maxDistance, std::abs((p - origin).dot(normal)));
  }
  return maxDistance;
}

Tvec3<double> anyPerpendicular(const Tvec3<double>& v) {
  // Cross with the axis least aligned with v, which keeps the result well away from zero.
  const double ax = std::abs(v[0]), ay = std::abs(v[1]), az = std::abs(v[2]);
  const Tvec3<double> axis = (ax <= ay && ax <= az) ? Tvec3<double>(1.0, 0.0, 0.0)
                             : (ay <= az)           ? Tvec3<double>(0.0, 1.0, 0.0)
                                                    : Tvec3<double>(0.0, 0.0, 1.0);
  return v.cross(axis).normalized();
}

}  // namespace cso_detail
}  // namespace ml
