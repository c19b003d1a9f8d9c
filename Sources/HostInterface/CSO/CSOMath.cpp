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
using cso_detail::boxesOverlap;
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

// A point in the plane's (u, v) coordinates.
using Point2 = Tvec2<double>;

Point2 minus(const Point2& a, const Point2& b) {
  return {a[0] - b[0], a[1] - b[1]};
}
double cross2(const Point2& a, const Point2& b) {
  return a[0] * b[1] - a[1] * b[0];
}
double dot2(const Point2& a, const Point2& b) {
  return a[0] * b[0] + a[1] * b[1];
}

double pointSegmentDistance(const Point2& q, const Point2& p0, const Point2& p1) {
  const Point2 d = minus(p1, p0);
  const double lengthSquared = dot2(d, d);
  double t = lengthSquared > 0.0 ? dot2(minus(q, p0), d) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Point2 nearest{p0[0] + d[0] * t, p0[1] + d[1] * t};
  const Point2 offset = minus(q, nearest);
  return std::sqrt(dot2(offset, offset));
}

// True when the axis-aligned boxes of segments a0-a1 and b0-b1 overlap (touching counts).
bool segmentBoxesOverlap(const Point2& a0, const Point2& a1, const Point2& b0, const Point2& b1) {
  return std::max(a0[0], a1[0]) >= std::min(b0[0], b1[0]) &&
         std::max(b0[0], b1[0]) >= std::min(a0[0], a1[0]) &&
         std::max(a0[1], a1[1]) >= std::min(b0[1], b1[1]) &&
         std::max(b0[1], b1[1]) >= std::min(a0[1], a1[1]);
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
  // Most neighbours run on: each far end lies more than two tolerances outside the other
  // segment's box, hence farther than that from the segment, which no rounding of the distances
  // below (far under a tolerance, for a tolerance that is a normal number) can bring within one.
  if (std::isnormal(tolerance)) {
    const double margin = 2.0 * tolerance;
    auto outsideBox = [margin](const Point2& q, const Point2& p0, const Point2& p1) {
      return q[0] < std::min(p0[0], p1[0]) - margin || q[0] > std::max(p0[0], p1[0]) + margin ||
             q[1] < std::min(p0[1], p1[1]) - margin || q[1] > std::max(p0[1], p1[1]) + margin;
    };
    if (outsideBox(c, a, b) && outsideBox(a, b, c)) return false;
  }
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

// Below this many segments (or monotone runs) the all-pairs loop is as fast as building a grid.
constexpr std::size_t kGridMinSegments = 24;
// The segments of a chain cut into monotone runs: within a run no segment moves against another
// along u, nor along v. The points of a run's stretch of segments then lie between the stretch's
// two end points on both axes, so the box of those two ends (widened by the margin) holds the boxes
// of all its segments, at constant cost; halving stretches whose boxes meet leads to every pair of
// segments whose widened boxes overlap in logarithmic depth, and past every stretch whose box meets
// nothing. A long smooth contour is a handful of runs.
template <typename At>
class MonotoneChains {
 public:
  // `at(i)` is point i of the chain (segment s runs from at(s) to at(s + 1)).
  MonotoneChains(std::size_t numSegments, const At& at, double margin) : _at(at), _margin(margin) {
    std::size_t first = 0;
    int signU = 0, signV = 0;
    for (std::size_t s = 0; s < numSegments; ++s) {
      const int su = sign(at(s + 1)[0] - at(s)[0]);
      const int sv = sign(at(s + 1)[1] - at(s)[1]);
      if ((su != 0 && signU != 0 && su != signU) || (sv != 0 && signV != 0 && sv != signV)) {
        addRun(first, s);
        first = s;
        signU = signV = 0;
      }
      if (su != 0) signU = su;
      if (sv != 0) signV = sv;
    }
    addRun(first, numSegments);
  }

  std::size_t size() const { return _runs.size(); }
  const std::vector<Box2>& boxes() const { return _boxes; }

  // Calls `visit(i, j)` with i < j for every pair of segments of run `r` whose widened boxes may
  // overlap, until it returns true; returns whether it did.
  template <typename Visit>
  bool anyPairWithin(std::size_t r, Visit& visit) const {
    return within(_runs[r].first, _runs[r].second, visit);
  }
  // The same for pairs of one segment of run `a` and one of run `b`.
  template <typename Visit>
  bool anyPairBetween(std::size_t a, std::size_t b, Visit& visit) const {
    return between(_runs[a].first, _runs[a].second, _runs[b].first, _runs[b].second, visit);
  }

 private:
  static int sign(double d) { return (d > 0.0) - (d < 0.0); }

  void addRun(std::size_t first, std::size_t end) {
    if (end <= first) return;
    _runs.emplace_back(first, end);
    _boxes.push_back(stretchBox(first, end));
  }

  // The widened box of segments first..end-1 of one run.
  Box2 stretchBox(std::size_t first, std::size_t end) const {
    const Point2& p = _at(first);
    const Point2& q = _at(end);
    return {std::min(p[0], q[0]) - _margin, std::min(p[1], q[1]) - _margin,
            std::max(p[0], q[0]) + _margin, std::max(p[1], q[1]) + _margin};
  }

  // Within a run segment s and a later one t > s + 1 have overlapping widened boxes exactly when
  // the start of t lies within two margins of the end of s on both axes, and those offsets only
  // grow with t: one scan per segment, which stops at the first t too far.
  template <typename Visit>
  bool within(std::size_t first, std::size_t end, Visit& visit) const {
    const double reach = 2.0 * _margin;
    for (std::size_t s = first; s + 1 < end; ++s) {
      if (visit(s, s + 1)) return true;
      const Point2& sEnd = _at(s + 1);
      for (std::size_t t = s + 2; t < end; ++t) {
        const Point2& tStart = _at(t);
        if (!(std::abs(tStart[0] - sEnd[0]) <= reach && std::abs(tStart[1] - sEnd[1]) <= reach))
          break;
        if (visit(s, t)) return true;
      }
    }
    return false;
  }

  template <typename Visit>
  bool between(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, Visit& visit) const {
    if (!boxesOverlap(stretchBox(a0, a1), stretchBox(b0, b1))) return false;
    if (a1 - a0 == 1 && b1 - b0 == 1) return visit(std::min(a0, b0), std::max(a0, b0));
    if (a1 - a0 >= b1 - b0) {
      const std::size_t middle = a0 + (a1 - a0) / 2;
      return between(a0, middle, b0, b1, visit) || between(middle, a1, b0, b1, visit);
    }
    const std::size_t middle = b0 + (b1 - b0) / 2;
    return between(a0, a1, b0, middle, visit) || between(a0, a1, middle, b1, visit);
  }

  const At& _at;
  double _margin;
  std::vector<std::pair<std::size_t, std::size_t>> _runs;  // segments [first, end)
  std::vector<Box2> _boxes;
};

}  // namespace

bool CSOMath::isSelfIntersecting(const CSO* cso) {
  if (!cso) return false;
  Tvec3<double> normal;
  const bool planar = cso->isInPlane(normal);
  // A contour off any plane is still tested, in the plane its fit suggests.
  return isSelfIntersecting(cso->flattenedPath(), cso->isClosed(), planar ? &normal : nullptr);
}

bool CSOMath::isSelfIntersecting(const std::vector<Tvec3<double>>& points, bool closed,
                                 const Tvec3<double>* planeNormal) {
  using cso_detail::PlaneFit;
  const bool planeGiven = planeNormal && planeNormal->length() > 0.0;
  // A given plane needs only the chord, for the scale.
  const PlaneFit fit = planeGiven ? cso_detail::fitChord(points) : cso_detail::fitPlane(points);
  // NaN never meets anything, and fewer than two distinct points make no segment.
  if (fit.kind == PlaneFit::Kind::NonFinite || fit.kind == PlaneFit::Kind::Degenerate) return false;

  const double tolerance = kTouchRelativeTolerance * fit.scale;
  Tvec3<double> normal;
  if (planeGiven) {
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
  chain.reserve(points.size() + 1);
  for (const Tvec3<double>& p : points) {
    const Tvec3<double> offset = p - points.front();
    const Point2 q{offset.dot(axisU), offset.dot(axisV)};
    if (chain.empty() || !(chain.back() == q)) chain.push_back(q);
  }
  if (closed && chain.size() > 1 && chain.back() == chain.front()) chain.pop_back();

  if (!hasThreeDistinctPoints(chain)) return false;

  const std::size_t numPoints = chain.size();
  const std::size_t numSegments = closed ? numPoints : numPoints - 1;
  // Point i for i up to numSegments: a closed chain repeats its first point at the end, so that
  // segment s always runs from chain[s] to chain[s + 1].
  if (closed) chain.push_back(chain.front());
  auto at = [&](std::size_t i) -> const Point2& { return chain[i]; };

  // Whether segments i < j meet, with the rules for neighbours.
  auto segmentPairMeets = [&](std::size_t i, std::size_t j) {
    const bool adjacent = j == i + 1;
    const bool closingNeighbours = closed && i == 0 && j == numSegments - 1;
    if (adjacent) return neighboursFoldBack(at(i), at(i + 1), at(j + 1), tolerance);
    // Segment j ends where segment i starts.
    if (closingNeighbours) return neighboursFoldBack(at(j), at(j + 1), at(i + 1), tolerance);
    return segmentsMeet(at(i), at(i + 1), at(j), at(j + 1), tolerance);
  };

  const bool allFinite =
      std::all_of(chain.begin(), chain.end(), [](const Point2& p) { return isFinite(p); });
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
  const MonotoneChains chains(numSegments, at, margin);
  // Pairs within one chain, then pairs of chains whose boxes meet (found by a grid over the
  // chains' boxes, each pair once).
  for (std::size_t c = 0; c < chains.size(); ++c) {
    if (chains.anyPairWithin(c, segmentPairMeets)) return true;
  }
  const std::vector<Box2>& runBoxes = chains.boxes();
  if (runBoxes.size() < kGridMinSegments) {
    for (std::size_t a = 0; a < runBoxes.size(); ++a) {
      for (std::size_t b = a + 1; b < runBoxes.size(); ++b) {
        if (boxesOverlap(runBoxes[a], runBoxes[b]) &&
            chains.anyPairBetween(a, b, segmentPairMeets)) {
          return true;
        }
      }
    }
    return false;
  }
  const SegmentGrid grid(runBoxes);
  return grid.anyOverlappingPair([&](std::uint32_t a, std::uint32_t b) {
    return chains.anyPairBetween(a, b, segmentPairMeets);
  });
}

}  // namespace ml
