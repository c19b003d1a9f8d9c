#include "CSO/CSOGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ml {

namespace {

// Segments count as parallel when sin^2 of the angle between them is below this (an angle of
// about 1e-6 radians). The closed-form nearest points lose all accuracy near parallel, while the
// endpoint candidates below are exact there.
constexpr double kParallelSinSquaredTolerance = 1e-12;

// The point of segment p0-p1 nearest to q; a zero-length segment gives p0.
Tvec3<double> nearestOnSegment(const Tvec3<double>& q, const Tvec3<double>& p0,
                               const Tvec3<double>& p1) {
  const Tvec3<double> d = p1 - p0;
  const double lengthSquared = d.lengthSquared();
  if (!(lengthSquared > 0.0)) return p0;
  const double t = std::clamp((q - p0).dot(d) / lengthSquared, 0.0, 1.0);
  if (t == 0.0) return p0;
  if (t == 1.0) return p1;
  return p0 + d * t;
}

struct Candidate {
  double distance = std::numeric_limits<double>::infinity();
  Tvec3<double> pointOnA;

  void offer(const Tvec3<double>& onA, const Tvec3<double>& onB) {
    const double d = (onA - onB).length();
    if (d < distance) {
      distance = d;
      pointOnA = onA;
    }
  }
};

}  // namespace

double CSOGeometry::computeSegmentSegmentDistance(const Tvec3<double>& a0, const Tvec3<double>& a1,
                                                  const Tvec3<double>& b0, const Tvec3<double>& b1,
                                                  Tvec3<double>& closestPointOnA,
                                                  bool& isParallel) {
  // An infinite coordinate has no meaningful nearest point either; both give NaN, which no
  // distance threshold accepts.
  if (!isFinite(a0) || !isFinite(a1) || !isFinite(b0) || !isFinite(b1)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    closestPointOnA = Tvec3<double>(nan);
    isParallel = false;
    return nan;
  }

  const Tvec3<double> da = a1 - a0;
  const Tvec3<double> db = b1 - b0;
  const double aa = da.lengthSquared();
  const double bb = db.lengthSquared();
  // |da x db|^2 equals aa*bb - (da.db)^2, but that difference cancels catastrophically for nearly
  // parallel segments (a shallow crossing then looks tens of micrometres apart); the cross product
  // itself keeps its relative accuracy far closer to parallel.
  const Tvec3<double> n = da.cross(db);
  const double nn = n.lengthSquared();
  isParallel = !(aa > 0.0) || !(bb > 0.0) || nn <= kParallelSinSquaredTolerance * aa * bb;

  // The squared distance is convex over the parameter square, so its minimum is either the
  // interior stationary point or lies on the square's border, where one segment is at an end:
  // an endpoint against the other segment. Offering all of them and keeping the least distance
  // measured between actual points is exact for parallel, collinear-overlapping and zero-length
  // segments, and never reports less than the true distance.
  Candidate best;
  best.offer(a0, nearestOnSegment(a0, b0, b1));
  best.offer(a1, nearestOnSegment(a1, b0, b1));
  best.offer(nearestOnSegment(b0, a0, a1), b0);
  best.offer(nearestOnSegment(b1, a0, a1), b1);
  if (nn > 0.0 && std::isfinite(nn)) {
    // Parameters of the nearest points of the two lines, from cross products. When they fall
    // outside a segment the minimum lies on the border, which the endpoint candidates cover.
    // Inside, the point of the first segment is paired with the nearest point of the second, so the
    // candidate is a pair of actual points even where rounding moved the parameters: it can only be
    // too far, never too near. This also covers crossings too shallow for the parallel test above.
    const Tvec3<double> w = b0 - a0;
    const double s = w.cross(db).dot(n) / nn;
    const double t = w.cross(da).dot(n) / nn;
    if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) {
      const Tvec3<double> onA = a0 + da * s;
      best.offer(onA, nearestOnSegment(onA, b0, b1));
    }
  }
  closestPointOnA = best.pointOnA;
  return best.distance;
}

}  // namespace ml
