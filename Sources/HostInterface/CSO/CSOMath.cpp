#include "CSO/CSOMath.h"

#include <algorithm>
#include <cmath>

#include "CSO/CSO.h"
#include "CSO/CSOPlaneFit.h"

namespace ml {

namespace {

// Segments closer than this fraction of the contour's scale (the larger of its extent and its
// largest coordinate magnitude) count as touching. It absorbs the rounding of projecting an
// oblique contour into its plane, a few units in the last place of the coordinates, while staying
// far below any gap a user could draw.
constexpr double kTouchRelativeTolerance = 1e-9;

struct Point2 {
  double u = 0.0;
  double v = 0.0;
  bool operator==(const Point2& o) const { return u == o.u && v == o.v; }
  bool operator<(const Point2& o) const { return u < o.u || (u == o.u && v < o.v); }
};

Point2 minus(const Point2& a, const Point2& b) {
  return {a.u - b.u, a.v - b.v};
}
double cross2(const Point2& a, const Point2& b) {
  return a.u * b.v - a.v * b.u;
}
double dot2(const Point2& a, const Point2& b) {
  return a.u * b.u + a.v * b.v;
}

double pointSegmentDistance(const Point2& q, const Point2& p0, const Point2& p1) {
  const Point2 d = minus(p1, p0);
  const double lengthSquared = dot2(d, d);
  double t = lengthSquared > 0.0 ? dot2(minus(q, p0), d) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Point2 nearest{p0.u + d.u * t, p0.v + d.v * t};
  const Point2 offset = minus(q, nearest);
  return std::sqrt(dot2(offset, offset));
}

// True when segments a0-a1 and b0-b1 cross or come within `tolerance` of each other.
bool segmentsMeet(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1,
                  double tolerance) {
  const double sideB0 = cross2(minus(a1, a0), minus(b0, a0));
  const double sideB1 = cross2(minus(a1, a0), minus(b1, a0));
  const double sideA0 = cross2(minus(b1, b0), minus(a0, b0));
  const double sideA1 = cross2(minus(b1, b0), minus(a1, b0));
  // A proper crossing: each segment's ends lie strictly on opposite sides of the other.
  if (((sideB0 > 0.0 && sideB1 < 0.0) || (sideB0 < 0.0 && sideB1 > 0.0)) &&
      ((sideA0 > 0.0 && sideA1 < 0.0) || (sideA0 < 0.0 && sideA1 > 0.0))) {
    return true;
  }
  // Otherwise the nearest pair involves an end point of one of them.
  return pointSegmentDistance(a0, b0, b1) <= tolerance ||
         pointSegmentDistance(a1, b0, b1) <= tolerance ||
         pointSegmentDistance(b0, a0, a1) <= tolerance ||
         pointSegmentDistance(b1, a0, a1) <= tolerance;
}

// Neighbours a -> b -> c share b; they meet elsewhere only when one folds back over the other,
// which puts the far end of one (a or c) on the other segment.
bool neighboursFoldBack(const Point2& a, const Point2& b, const Point2& c, double tolerance) {
  return pointSegmentDistance(c, a, b) <= tolerance || pointSegmentDistance(a, b, c) <= tolerance;
}

}  // namespace

bool CSOMath::isSelfIntersecting(const CSO* cso) {
  if (!cso) return false;
  std::vector<Tvec3<double>> points;
  cso->fillPathPointCoordinatesFlattened(points);
  Tvec3<double> normal;
  const bool planar = cso->isInPlane(normal);
  // A contour off any plane is still tested, in the plane its fit suggests.
  return isSelfIntersecting(points, cso->isClosed(), planar ? &normal : nullptr);
}

bool CSOMath::isSelfIntersecting(const std::vector<Tvec3<double>>& points, bool closed,
                                 const Tvec3<double>* planeNormal) {
  using cso_detail::PlaneFit;
  const PlaneFit fit = cso_detail::fitPlane(points);
  // NaN never meets anything, and fewer than two distinct points make no segment.
  if (fit.kind == PlaneFit::Kind::NonFinite || fit.kind == PlaneFit::Kind::Degenerate) return false;

  Tvec3<double> normal;
  if (planeNormal && planeNormal->length() > 0.0) {
    normal = planeNormal->normalized();
  } else if (fit.kind == PlaneFit::Kind::Spanning) {
    normal = fit.normal;
  } else {
    normal = cso_detail::anyPerpendicular(fit.direction);  // any plane through the line will do
  }
  if (!(std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]))) {
    return false;
  }
  const Tvec3<double> axisU = cso_detail::anyPerpendicular(normal);
  const Tvec3<double> axisV = normal.cross(axisU);

  // 2D coordinates relative to the first point, without zero-length segments.
  std::vector<Point2> chain;
  chain.reserve(points.size());
  for (const Tvec3<double>& p : points) {
    const Tvec3<double> offset = p - points.front();
    const Point2 q{offset.dot(axisU), offset.dot(axisV)};
    if (chain.empty() || !(chain.back() == q)) chain.push_back(q);
  }
  if (closed && chain.size() > 1 && chain.back() == chain.front()) chain.pop_back();

  std::vector<Point2> distinct = chain;
  std::sort(distinct.begin(), distinct.end());
  if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 3) return false;

  const std::size_t numPoints = chain.size();
  const std::size_t numSegments = closed ? numPoints : numPoints - 1;
  const double tolerance = kTouchRelativeTolerance * fit.scale;
  auto at = [&](std::size_t i) -> const Point2& { return chain[i % numPoints]; };

  for (std::size_t i = 0; i < numSegments; ++i) {
    for (std::size_t j = i + 1; j < numSegments; ++j) {
      const bool adjacent = j == i + 1;
      const bool closingNeighbours = closed && i == 0 && j == numSegments - 1;
      if (adjacent) {
        if (neighboursFoldBack(at(i), at(i + 1), at(j + 1), tolerance)) return true;
      } else if (closingNeighbours) {
        // Segment j ends where segment i starts.
        if (neighboursFoldBack(at(j), at(j + 1), at(i + 1), tolerance)) return true;
      } else if (segmentsMeet(at(i), at(i + 1), at(j), at(j + 1), tolerance)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace ml
