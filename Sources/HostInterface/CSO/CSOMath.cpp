#include "CSO/CSOMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOPlaneFit.h"
#include "CSO/CSOSegmentGrid.h"

namespace ml {

namespace {

using cso_detail::Box2;
using cso_detail::SegmentGrid;

// The test's resolution, as a fraction of the contour's scale (the larger of its extent and its
// largest coordinate magnitude): features closer than this are one. Segments that come this close
// count as touching, and a chain counts as a line (to be tested in any plane through it) only
// when every point lies this close to that line. It absorbs the rounding of projecting an oblique
// contour into its plane, a few units in the last place of the coordinates, while staying far
// below any gap a user could draw. The plane choice must use the same resolution as the touch
// test: a chain that leaves its line by more (a thin sliver, a fold back) keeps its own plane,
// since flattening it onto another would close its gaps into false crossings.
//
// This is not the planarity tolerance (cso_detail::kPlanarityTolerance): that one says how far a
// contour may leave its plane and still be edited in it, an allowance for the precision of stored
// coordinates; this one is the finest detail the crossing test resolves within the plane. A CSO is
// tested in the plane CSO::isInPlane judges by the planarity rule; only a contour that lies in no
// plane, or a point sequence given without one, falls back on the plane its fit spans here.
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

// True when the axis-aligned boxes of segments a0-a1 and b0-b1 overlap (touching counts).
bool segmentBoxesOverlap(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1) {
  return std::max(a0.u, a1.u) >= std::min(b0.u, b1.u) &&
         std::max(b0.u, b1.u) >= std::min(a0.u, a1.u) &&
         std::max(a0.v, a1.v) >= std::min(b0.v, b1.v) &&
         std::max(b0.v, b1.v) >= std::min(a0.v, a1.v);
}

// True when segments a0-a1 and b0-b1 cross or come within `tolerance` of each other.
bool segmentsMeet(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1,
                  double tolerance) {
  const double sideB0 = cross2(minus(a1, a0), minus(b0, a0));
  const double sideB1 = cross2(minus(a1, a0), minus(b1, a0));
  const double sideA0 = cross2(minus(b1, b0), minus(a0, b0));
  const double sideA1 = cross2(minus(b1, b0), minus(a1, b0));
  // A proper crossing: each segment's ends lie strictly on opposite sides of the other. For
  // collinear segments the sides are rounding noise and can take that pattern for segments that
  // lie apart on their common line, so the segments' boxes must overlap too, as they do wherever
  // two segments really cross.
  if (((sideB0 > 0.0 && sideB1 < 0.0) || (sideB0 < 0.0 && sideB1 > 0.0)) &&
      ((sideA0 > 0.0 && sideA1 < 0.0) || (sideA0 < 0.0 && sideA1 > 0.0)) &&
      segmentBoxesOverlap(a0, a1, b0, b1)) {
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

// True when the points hold at least three different ones; linear, with no copy or sort.
bool hasThreeDistinctPoints(const std::vector<Point2>& points) {
  const Point2* first = points.empty() ? nullptr : &points.front();
  const Point2* second = nullptr;
  for (const Point2& p : points) {
    if (p == *first) continue;
    if (!second) {
      second = &p;
    } else if (!(p == *second)) {
      return true;
    }
  }
  return false;
}

bool isFinite2(const Point2& p) {
  return std::isfinite(p.u) && std::isfinite(p.v);
}

// Below this many segments the all-pairs loop is as fast as building a grid.
constexpr std::size_t kGridMinSegments = 24;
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

  const double tolerance = kTouchRelativeTolerance * fit.scale;
  Tvec3<double> normal;
  if (planeNormal && planeNormal->length() > 0.0) {
    normal = planeNormal->normalized();
  } else if (fit.lineDistance > tolerance) {
    normal = fit.normal;  // the plane the chain spans, however thin
  } else {
    normal = cso_detail::anyPerpendicular(fit.direction);  // a line: any plane through it will do
  }
  if (!isFinite(normal)) return false;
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

  if (!hasThreeDistinctPoints(chain)) return false;

  const std::size_t numPoints = chain.size();
  const std::size_t numSegments = closed ? numPoints : numPoints - 1;
  auto at = [&](std::size_t i) -> const Point2& { return chain[i % numPoints]; };

  // Whether segments i < j meet, with the rules for neighbours.
  auto segmentPairMeets = [&](std::size_t i, std::size_t j) {
    const bool adjacent = j == i + 1;
    const bool closingNeighbours = closed && i == 0 && j == numSegments - 1;
    if (adjacent) return neighboursFoldBack(at(i), at(i + 1), at(j + 1), tolerance);
    // Segment j ends where segment i starts.
    if (closingNeighbours) return neighboursFoldBack(at(j), at(j + 1), at(i + 1), tolerance);
    return segmentsMeet(at(i), at(i + 1), at(j), at(j + 1), tolerance);
  };

  const bool allFinite = std::all_of(chain.begin(), chain.end(), isFinite2);
  if (numSegments < kGridMinSegments || !allFinite || !(tolerance > 0.0) ||
      numSegments > std::numeric_limits<std::uint32_t>::max()) {
    for (std::size_t i = 0; i < numSegments; ++i) {
      for (std::size_t j = i + 1; j < numSegments; ++j) {
        if (segmentPairMeets(i, j)) return true;
      }
    }
    return false;
  }

  // Every box is widened by twice the tolerance: segments whose widened boxes stay apart are more
  // than four tolerances apart, which no rounding of the distance computation (a few units in the
  // last place of the coordinates, far below the tolerance) can bring within one.
  const double margin = 2.0 * tolerance;
  std::vector<Box2> boxes(numSegments);
  for (std::size_t s = 0; s < numSegments; ++s) {
    const Point2& p = at(s);
    const Point2& q = at(s + 1);
    boxes[s] = {std::min(p.u, q.u) - margin, std::min(p.v, q.v) - margin,
                std::max(p.u, q.u) + margin, std::max(p.v, q.v) + margin};
  }
  const SegmentGrid grid(boxes);
  return grid.anyOverlappingPair(segmentPairMeets);
}

}  // namespace ml
