// Fuzz target: the geometry helpers against plain reference versions written from their
// descriptions. The first byte picks the helper:
//  0  CSOMath::isSelfIntersecting against an exact all-pairs test on integer grid points, placed
//     in an axis plane or, scaled and turned, in an oblique one;
//  1  CSOGeometry::computeSegmentSegmentDistance against a ternary search on the convex distance
//     from a point of one segment to the other;
//  2  the splice range search (findSpliceRange) against a plain double loop.
// Any disagreement aborts with both answers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOGeometry.h"
#include "CSO/CSOList.h"
#include "CSO/CSOMath.h"
#include "FuzzInput.h"
#include "ReferenceSelfIntersection.h"
#include "ReferenceSpliceRange.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace {

using braxcso_fuzz::FuzzInput;
using braxcso_fuzz::GridPoint;
using ml::Tvec3;
using Points = std::vector<Tvec3<double>>;

constexpr int kMaxChainPoints = 14;
constexpr std::int64_t kGridMax = 15;
// Pieces each segment is cut into for the second self-intersection check: 14 points give up to 56
// segments, past the 24 where the fast path takes over.
constexpr std::int64_t kSubdivision = 4;
constexpr int kMaxRangeStrokePoints = 24;
constexpr int kMaxRangeContourPoints = 40;
// Iterations of the ternary search: each keeps two thirds of the interval, so 200 of them shrink
// it far below one unit in the last place.
constexpr int kTernarySearchSteps = 200;
// Agreement required between the host's segment distance and the search, relative to the largest
// coordinate magnitude (rounding of a handful of operations on coordinates of that size).
constexpr double kDistanceRelativeTolerance = 1e-9;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "geometry mismatch: %s\n", what);
  __builtin_trap();
}

bool isFinitePoint(const Tvec3<double>& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// ---- self-intersection -----------------------------------------------------------------------

void checkSelfIntersection(FuzzInput& in) {
  const bool closed = in.boolean();
  const int count = in.integral<int>(0, kMaxChainPoints);
  std::vector<GridPoint> grid;
  for (int i = 0; i < count; ++i) {
    GridPoint p;
    p.u = in.integral<std::int64_t>(0, kGridMax);
    p.v = in.integral<std::int64_t>(0, kGridMax);
    grid.push_back(p);
  }

  // World placement of grid (u, v): origin + (u * axisU + v * axisV) * spacing.
  Tvec3<double> origin(0.0);
  Tvec3<double> axisU(1.0, 0.0, 0.0);
  Tvec3<double> axisV(0.0, 1.0, 0.0);
  double spacing = 1.0;
  const int placement = in.integral<int>(0, 3);
  if (placement == 1) {  // coronal
    axisV = Tvec3<double>(0.0, 0.0, 1.0);
  } else if (placement == 2) {  // sagittal
    axisU = Tvec3<double>(0.0, 1.0, 0.0);
    axisV = Tvec3<double>(0.0, 0.0, 1.0);
  } else if (placement == 3) {  // oblique, scaled and moved
    const double yaw = in.realIn(0.0, 6.283185307179586);
    const double pitch = in.realIn(-1.5, 1.5);
    const double roll = in.realIn(0.0, 6.283185307179586);
    const Tvec3<double> normal(std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                               std::sin(pitch));
    Tvec3<double> helper =
        std::fabs(normal[2]) < 0.9 ? Tvec3<double>(0.0, 0.0, 1.0) : Tvec3<double>(1.0, 0.0, 0.0);
    const Tvec3<double> e1 = normal.cross(helper).normalized();
    const Tvec3<double> e2 = normal.cross(e1);
    axisU = e1 * std::cos(roll) + e2 * std::sin(roll);
    axisV = normal.cross(axisU);
    spacing = std::pow(10.0, in.realIn(-2.0, 2.0));
    const double ox = in.realIn(-1000.0, 1000.0);
    const double oy = in.realIn(-1000.0, 1000.0);
    const double oz = in.realIn(-1000.0, 1000.0);
    origin = Tvec3<double>(ox, oy, oz);
  }
  Points world;
  for (const GridPoint& p : grid)
    world.push_back(origin + (axisU * static_cast<double>(p.u) + axisV * static_cast<double>(p.v)) *
                                 spacing);

  const bool expected = braxcso_fuzz::referenceIsSelfIntersecting(grid, closed);
  if (ml::CSOMath::isSelfIntersecting(world, closed, nullptr) != expected)
    fail(expected ? "isSelfIntersecting(points) missed a meeting"
                  : "isSelfIntersecting(points) found a meeting that is not there");

  // The same chain as a CSO whose list knows the plane (the processor's way of calling it).
  ml::CSOList list;
  list.setViewNormal(axisU.cross(axisV));
  ml::CSO* cso = list.addCSO();
  for (const Tvec3<double>& p : world) cso->appendSeedPoint()->worldPosition = p;
  cso->insertPathPointsEndStart();
  if (closed) cso->setIsClosed(true);
  if (cso->isClosed() == closed && ml::CSOMath::isSelfIntersecting(cso) != expected)
    fail(expected ? "isSelfIntersecting(cso) missed a meeting"
                  : "isSelfIntersecting(cso) found a meeting that is not there");

  // The same chain with every segment cut into kSubdivision collinear pieces on a finer grid: long
  // enough for the fast path's monotone runs, and checked against the reference on that grid.
  std::vector<GridPoint> fine;
  const std::size_t n = grid.size();
  const std::size_t pieces = closed ? n : (n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i < n; ++i) {
    const GridPoint a{grid[i].u * kSubdivision, grid[i].v * kSubdivision};
    fine.push_back(a);
    if (i >= pieces) continue;
    const GridPoint& next = grid[(i + 1) % n];
    const GridPoint b{next.u * kSubdivision, next.v * kSubdivision};
    for (std::int64_t k = 1; k < kSubdivision; ++k)
      fine.push_back({a.u + (b.u - a.u) / kSubdivision * k, a.v + (b.v - a.v) / kSubdivision * k});
  }
  Points fineWorld;
  for (const GridPoint& p : fine)
    fineWorld.push_back(origin +
                        (axisU * static_cast<double>(p.u) + axisV * static_cast<double>(p.v)) *
                            (spacing / static_cast<double>(kSubdivision)));
  const bool fineExpected = braxcso_fuzz::referenceIsSelfIntersecting(fine, closed);
  if (ml::CSOMath::isSelfIntersecting(fineWorld, closed, nullptr) != fineExpected)
    fail(fineExpected ? "isSelfIntersecting(subdivided points) missed a meeting"
                      : "isSelfIntersecting(subdivided points) found a meeting that is not there");
}

// ---- segment distance ------------------------------------------------------------------------

// The least distance from q to segment p0-p1, by clamped projection.
double pointSegmentDistance(const Tvec3<double>& q, const Tvec3<double>& p0,
                            const Tvec3<double>& p1) {
  const Tvec3<double> d = p1 - p0;
  const double lengthSquared = d.dot(d);
  double t = lengthSquared > 0.0 ? (q - p0).dot(d) / lengthSquared : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  return (q - (p0 + d * t)).length();
}

// The least distance between the segments: the distance from a0 + s (a1 - a0) to segment b is
// convex in s, so a ternary search over s finds its minimum.
double searchedSegmentDistance(const Tvec3<double>& a0, const Tvec3<double>& a1,
                               const Tvec3<double>& b0, const Tvec3<double>& b1) {
  auto at = [&](double s) { return pointSegmentDistance(a0 + (a1 - a0) * s, b0, b1); };
  double lo = 0.0;
  double hi = 1.0;
  for (int i = 0; i < kTernarySearchSteps; ++i) {
    const double m1 = lo + (hi - lo) / 3.0;
    const double m2 = hi - (hi - lo) / 3.0;
    if (at(m1) < at(m2)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  return std::min({at(lo), at(hi), at(0.0), at(1.0)});
}

Tvec3<double> segmentPoint(FuzzInput& in) {
  // Coordinates on a 1/64 grid (dyadic, so exact), up to +-512.
  const double x = in.integral<int>(-32768, 32767) / 64.0;
  const double y = in.integral<int>(-32768, 32767) / 64.0;
  const double z = in.integral<int>(-32768, 32767) / 64.0;
  return Tvec3<double>(x, y, z);
}

void checkSegmentDistance(FuzzInput& in) {
  const Tvec3<double> a0 = segmentPoint(in);
  Tvec3<double> a1 = segmentPoint(in);
  Tvec3<double> b0 = segmentPoint(in);
  Tvec3<double> b1 = segmentPoint(in);
  switch (in.integral<int>(0, 5)) {
    case 1:  // zero-length first segment
      a1 = a0;
      break;
    case 2:  // parallel, offset
      b1 = b0 + (a1 - a0) * in.realIn(-2.0, 2.0);
      break;
    case 3:  // collinear, overlapping or not
      b0 = a0 + (a1 - a0) * in.realIn(-2.0, 2.0);
      b1 = a0 + (a1 - a0) * in.realIn(-2.0, 2.0);
      break;
    case 4: {  // nearly parallel
      const double tilt = std::pow(10.0, -in.realIn(3.0, 12.0));
      b1 = b0 + (a1 - a0) + Tvec3<double>(tilt, -tilt, tilt) * (a1 - a0).length();
      break;
    }
    case 5: {  // a non-finite coordinate
      static constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};
      const double value = kSpecial[in.integral<int>(0, 2)];
      Tvec3<double>* points[] = {&a1, &b0, &b1};
      const int point = in.integral<int>(0, 2);
      const int component = in.integral<int>(0, 2);
      (*points[point])[component] = value;
      break;
    }
    default:
      break;
  }

  Tvec3<double> closestOnA;
  bool parallel = false;
  const double d =
      ml::CSOGeometry::computeSegmentSegmentDistance(a0, a1, b0, b1, closestOnA, parallel);
  if (!isFinitePoint(a0) || !isFinitePoint(a1) || !isFinitePoint(b0) || !isFinitePoint(b1)) {
    if (!std::isnan(d)) fail("a non-finite segment gave a distance that is not NaN");
    return;
  }
  if (!(d >= 0.0) || !std::isfinite(d)) fail("distance is negative or not finite");

  double scale = 1.0;
  const Tvec3<double>* const ends[] = {&a0, &a1, &b0, &b1};
  for (const Tvec3<double>* p : ends)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs((*p)[c]));
  const double tolerance = kDistanceRelativeTolerance * scale;

  const double expected = searchedSegmentDistance(a0, a1, b0, b1);
  if (std::fabs(d - expected) > tolerance) {
    std::fprintf(stderr, "host %.17g, search %.17g\n", d, expected);
    fail("segment distance differs from the search");
  }
  // The point it reports lies on segment a, at that distance from segment b.
  if (pointSegmentDistance(closestOnA, a0, a1) > tolerance ||
      std::fabs(pointSegmentDistance(closestOnA, b0, b1) - d) > tolerance)
    fail("closest point on a does not realise the distance");
  Tvec3<double> closestOnB;
  const double swapped =
      ml::CSOGeometry::computeSegmentSegmentDistance(b0, b1, a0, a1, closestOnB, parallel);
  if (std::fabs(swapped - d) > tolerance) fail("segment distance is not symmetric");
}

// ---- splice range search ---------------------------------------------------------------------

double rangeCoordinate(FuzzInput& in) {
  // A small grid makes ties common; the rest are far, huge (their squares overflow) or not finite.
  switch (in.integral<int>(0, 15)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return 1e200;
    case 3:
      return in.rawDouble();
    default:
      return static_cast<double>(in.integral<int>(0, 7));
  }
}

Points rangePoints(FuzzInput& in, int minCount, int maxCount) {
  Points points(static_cast<std::size_t>(in.integral<int>(minCount, maxCount)));
  for (Tvec3<double>& p : points) {
    const double x = rangeCoordinate(in);
    const double y = rangeCoordinate(in);
    // z never enters the search.
    const double z = in.rawDouble();
    p = Tvec3<double>(x, y, z);
  }
  return points;
}

void checkSpliceRange(FuzzInput& in) {
  const Points stroke = rangePoints(in, 1, kMaxRangeStrokePoints);
  const Points contour = rangePoints(in, 0, kMaxRangeContourPoints);

  const ml::SpliceRange got = ml::findSpliceRange(stroke, contour);
  const ml::reliability::SpliceRange expected =
      ml::reliability::referenceSpliceRange(stroke, contour);
  if (got.wraps != expected.wraps || got.start != expected.startIndex ||
      got.middle != expected.middleIndex || got.end != expected.endIndex ||
      got.removalSet != expected.removalSet) {
    std::fprintf(stderr,
                 "got start %d middle %d end %d wraps %d (%zu removed), expected %d %d %d %d "
                 "(%zu)\n",
                 got.start, got.middle, got.end, got.wraps, got.removalSet.size(),
                 expected.startIndex, expected.middleIndex, expected.endIndex, expected.wraps,
                 expected.removalSet.size());
    fail("findSpliceRange differs from the plain loop");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  switch (in.integral<int>(0, 2)) {
    case 0:
      checkSelfIntersection(in);
      break;
    case 1:
      checkSegmentDistance(in);
      break;
    default:
      checkSpliceRange(in);
      break;
  }
  return 0;
}
