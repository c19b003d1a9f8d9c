// The plain all-pairs self-intersection test: every segment against every later one. It is the
// reference the fast test in CSOMath is checked against (randomised differential test) and timed
// against (benchmarks), so it must stay simple enough to be obviously right.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "CSO/CSOPlaneFit.h"
#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace test {
namespace reference {

// Segments closer than this fraction of the contour's scale count as touching (the same
// tolerance the library uses).
constexpr double kTouchRelativeTolerance = 1e-9;

// A point in the contour's plane. Equality is exact, with no tolerance, and the order is by u and
// then v, so sorting puts equal points side by side, as std::unique needs for counting them.
struct Point2 {
  double u = 0.0;
  double v = 0.0;
  bool operator==(const Point2& o) const { return u == o.u && v == o.v; }
  bool operator<(const Point2& o) const { return u < o.u || (u == o.u && v < o.v); }
};

inline Point2 minus(const Point2& a, const Point2& b) {
  return {a.u - b.u, a.v - b.v};
}
// The sign tells on which side of `a` the vector `b` lies: (4, 0) and (0, 3) give 12, a left turn.
// Zero means parallel.
inline double cross2(const Point2& a, const Point2& b) {
  return a.u * b.v - a.v * b.u;
}
inline double dot2(const Point2& a, const Point2& b) {
  return a.u * b.u + a.v * b.v;
}

// Measures to the segment, not to its infinite line, by clamping `t`. For q = (6, 0) and the
// segment (0, 0) to (4, 0), t is 24 / 16 = 1.5, clamped to 1, so the distance is 2. A zero-length
// segment counts as the point p0.
inline double pointSegmentDistance(const Point2& q, const Point2& p0, const Point2& p1) {
  const Point2 d = minus(p1, p0);
  const double lengthSquared = dot2(d, d);
  double t = lengthSquared > 0.0 ? dot2(minus(q, p0), d) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Point2 nearest{p0.u + d.u * t, p0.v + d.v * t};
  const Point2 offset = minus(q, nearest);
  return std::sqrt(dot2(offset, offset));
}

// Looks for a proper crossing first, then for a touch. Segments in a plane that do not cross are
// closest at an end point of one of them, so four end point distances settle the rest.
inline bool segmentsMeet(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1,
                         double tolerance) {
  const double sideB0 = cross2(minus(a1, a0), minus(b0, a0));
  const double sideB1 = cross2(minus(a1, a0), minus(b1, a0));
  const double sideA0 = cross2(minus(b1, b0), minus(a0, b0));
  const double sideA1 = cross2(minus(b1, b0), minus(a1, b0));
  // Rounding can give crossing signs to collinear segments that lie apart; real crossings have
  // overlapping boxes.
  const bool boxesOverlap = std::max(a0.u, a1.u) >= std::min(b0.u, b1.u) &&
                            std::max(b0.u, b1.u) >= std::min(a0.u, a1.u) &&
                            std::max(a0.v, a1.v) >= std::min(b0.v, b1.v) &&
                            std::max(b0.v, b1.v) >= std::min(a0.v, a1.v);
  // Each segment must have its ends strictly on opposite sides of the other. (0, 0)-(2, 2) against
  // (2, 0)-(0, 2) gives -4 and 4, then 4 and -4. A zero, an end on the other's line, is left to
  // the distances below.
  if (((sideB0 > 0.0 && sideB1 < 0.0) || (sideB0 < 0.0 && sideB1 > 0.0)) &&
      ((sideA0 > 0.0 && sideA1 < 0.0) || (sideA0 < 0.0 && sideA1 > 0.0)) && boxesOverlap) {
    return true;
  }
  return pointSegmentDistance(a0, b0, b1) <= tolerance ||
         pointSegmentDistance(a1, b0, b1) <= tolerance ||
         pointSegmentDistance(b0, a0, a1) <= tolerance ||
         pointSegmentDistance(b1, a0, a1) <= tolerance;
}

// Segments a-b and b-c share b, so segmentsMeet would report every such pair. They overlap beyond
// b only if the far end of one lies on the other: (0, 0), (4, 0), (2, 0) folds back, as c is at
// distance 0 from a-b.
inline bool neighboursFoldBack(const Point2& a, const Point2& b, const Point2& c,
                               double tolerance) {
  return pointSegmentDistance(c, a, b) <= tolerance || pointSegmentDistance(a, b, c) <= tolerance;
}

// Same contract as CSOMath::isSelfIntersecting on a point sequence.
inline bool isSelfIntersecting(const std::vector<Tvec3<double>>& points, bool closed,
                               const Tvec3<double>* planeNormal) {
  using cso_detail::PlaneFit;
  const PlaneFit fit = cso_detail::fitPlane(points);
  if (fit.kind == PlaneFit::Kind::NonFinite || fit.kind == PlaneFit::Kind::Degenerate) return false;

  Tvec3<double> normal;
  // A given normal of zero length counts as none.
  if (planeNormal && planeNormal->length() > 0.0) {
    normal = planeNormal->normalized();
  } else if (fit.kind == PlaneFit::Kind::Spanning) {
    normal = fit.normal;
  } else {
    // The points lie along a line here, so a plane containing that line shows them at full length.
    normal = cso_detail::anyPerpendicular(fit.direction);
  }
  // An infinite component passes the length test above, so the check must follow the normalising.
  if (!(std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]))) {
    return false;
  }
  const Tvec3<double> axisU = cso_detail::anyPerpendicular(normal);
  const Tvec3<double> axisV = normal.cross(axisU);

  std::vector<Point2> chain;
  chain.reserve(points.size());
  // Offsets from the first point keep the coordinates small for contours far from the origin.
  // Repeats are dropped after projecting: in A, B, B, C the segments A-B and B-C would no longer
  // be neighbours, and their shared point would count as a touch.
  for (const Tvec3<double>& p : points) {
    const Tvec3<double> offset = p - points.front();
    const Point2 q{offset.dot(axisU), offset.dot(axisV)};
    if (chain.empty() || !(chain.back() == q)) chain.push_back(q);
  }
  if (closed && chain.size() > 1 && chain.back() == chain.front()) chain.pop_back();

  std::vector<Point2> distinct = chain;
  std::sort(distinct.begin(), distinct.end());
  // Sorts a copy, as the chain's own order is still needed. Returning here also keeps `numPoints -
  // 1` below from wrapping on an empty chain.
  if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 3) return false;

  const std::size_t numPoints = chain.size();
  // The closing segment runs from the last point to point 0, which `at` reaches by wrapping the
  // index.
  const std::size_t numSegments = closed ? numPoints : numPoints - 1;
  const double tolerance = kTouchRelativeTolerance * fit.scale;
  auto at = [&](std::size_t i) -> const Point2& { return chain[i % numPoints]; };

  for (std::size_t i = 0; i < numSegments; ++i) {
    for (std::size_t j = i + 1; j < numSegments; ++j) {
      const bool adjacent = j == i + 1;
      // With at least three segments, this pair is never also `adjacent`.
      const bool closingNeighbours = closed && i == 0 && j == numSegments - 1;
      if (adjacent) {
        if (neighboursFoldBack(at(i), at(i + 1), at(j + 1), tolerance)) return true;
      } else if (closingNeighbours) {
        // The shared point is at(j + 1), which wraps to point 0, so the later segment is passed
        // first.
        if (neighboursFoldBack(at(j), at(j + 1), at(i + 1), tolerance)) return true;
      } else if (segmentsMeet(at(i), at(i + 1), at(j), at(j + 1), tolerance)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace reference
}  // namespace test
}  // namespace ml
