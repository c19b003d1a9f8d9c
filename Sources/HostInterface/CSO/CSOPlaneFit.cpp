#include "CSO/CSOPlaneFit.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ml {
namespace cso_detail {

namespace {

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

// Sweeps of the cyclic Jacobi method; a 3x3 matrix converges to working precision in well under
// ten, so this bound only guards against a pathological input looping forever.
constexpr int kMaxJacobiSweeps = 32;

// The unit eigenvector of the symmetric matrix `a` with the least eigenvalue, by cyclic Jacobi
// rotations. Off-diagonal entries that are exactly zero are never rotated, so a matrix whose row
// and column k are zero apart from the diagonal keeps axis k as an exact eigenvector.
Tvec3<double> leastEigenvector(double a[3][3]) {
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int sweep = 0; sweep < kMaxJacobiSweeps; ++sweep) {
    if (a[0][1] == 0.0 && a[0][2] == 0.0 && a[1][2] == 0.0) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        // The rotation that zeroes a[p][q]: t = tan of its angle, the smaller root.
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t =
            std::abs(theta) > 1e150
                ? 0.5 / theta
                : (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        const double app = a[p][p], aqq = a[q][q], apq = a[p][q];
        a[p][p] = app - t * apq;
        a[q][q] = aqq + t * apq;
        a[p][q] = a[q][p] = 0.0;
        const int r = 3 - p - q;  // the third index
        const double arp = a[r][p], arq = a[r][q];
        a[r][p] = a[p][r] = c * arp - s * arq;
        a[r][q] = a[q][r] = s * arp + c * arq;
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  int least = 0;
  for (int k = 1; k < 3; ++k)
    if (a[k][k] < a[least][least]) least = k;
  return Tvec3<double>(v[0][least], v[1][least], v[2][least]).normalized();
}

// What one pass finds that needs no more than the points and the first of them.
struct FirstPass {
  bool finite = true;
  double maxAbsCoordinate = 0.0;
  std::size_t farthestFromFirst = 0;  // the first one on ties
  Tvec3<double> offsetSum;            // sum of the offsets from the first point, in order
  Tvec3<double> low, high;            // the box, as PlaneFit::low and high
};

// Precondition: `points` is not empty. Stops at the first non-finite point.
FirstPass firstPass(const std::vector<Tvec3<double>>& points) {
  FirstPass pass;
  const Tvec3<double> first = points.front();
  // Locals, not the result's members, so that the sums stay in registers.
  double maxAbsCoordinate = 0.0;
  double bestDistanceSquared = -1.0;
  std::size_t farthest = 0;
  Tvec3<double> offsetSum;
  Tvec3<double> low = first, high = first;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Tvec3<double>& p = points[i];
    if (!isFinite(p)) {
      pass.finite = false;
      return pass;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], p[c]);
      high[c] = std::max(high[c], p[c]);
    }
    const Tvec3<double> offset = p - first;
    const double d = offset.lengthSquared();
    if (d > bestDistanceSquared) {
      bestDistanceSquared = d;
      farthest = i;
    }
    offsetSum += offset;
  }
  // The largest of finite magnitudes does not depend on the order they are compared in, and every
  // coordinate lies between its axis's least and greatest, which are coordinates themselves.
  for (std::size_t c = 0; c < 3; ++c)
    maxAbsCoordinate = std::max(maxAbsCoordinate, std::max(std::abs(low[c]), std::abs(high[c])));
  pass.maxAbsCoordinate = maxAbsCoordinate;
  pass.farthestFromFirst = farthest;
  pass.offsetSum = offsetSum;
  pass.low = low;
  pass.high = high;
  return pass;
}

// The chord from `a` to `b` (two passes of "farthest point" give a chord at least half as long as
// the diameter) as fitChord describes it: Degenerate with extent zero when the two coincide.
PlaneFit chordFit(const Tvec3<double>& a, const Tvec3<double>& b, double maxAbsCoordinate,
                  Tvec3<double>& chord) {
  PlaneFit fit;
  chord = b - a;
  fit.extent = chord.length();
  if (!(fit.extent > 0.0)) return fit;  // all points coincide
  fit.origin = a;
  fit.direction = chord / fit.extent;
  fit.scale = std::max(fit.extent, maxAbsCoordinate);
  fit.kind = PlaneFit::Kind::Spanning;
  return fit;
}

// The first pass, or nothing for a set that is empty (`fit` is then Degenerate) or holds a
// non-finite point (NonFinite): their fit is complete with the kind alone.
// `fit` with the box of the points the first pass found.
PlaneFit withBox(PlaneFit fit, const FirstPass& pass) {
  fit.hasBox = true;
  fit.low = pass.low;
  fit.high = pass.high;
  return fit;
}

std::optional<FirstPass> firstPassOf(const std::vector<Tvec3<double>>& points, PlaneFit& fit) {
  if (points.empty()) return std::nullopt;
  const FirstPass pass = firstPass(points);
  if (!pass.finite) {
    fit.kind = PlaneFit::Kind::NonFinite;
    return std::nullopt;
  }
  return pass;
}

// The plane through a collinear set's chord that comes nearest the view plane: its normal is the
// view normal less its part along the chord. Every point lies within fit.lineDistance (at most the
// tolerance) of the chord's line and so of this plane, up to rounding. Nothing when the chord runs
// along the view normal, where every plane through it stands across the view. The result faces the
// view's way.
std::optional<Tvec3<double>> nearestPlaneThroughLine(const PlaneFit& fit,
                                                     const Tvec3<double>& viewNormal) {
  const Tvec3<double> across = viewNormal - fit.direction * viewNormal.dot(fit.direction);
  const double length = across.length();
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  return across / length;
}

}  // namespace

PlaneFit fitChord(const std::vector<Tvec3<double>>& points) {
  PlaneFit early;
  const std::optional<FirstPass> first = firstPassOf(points, early);
  if (!first) return early;
  const FirstPass& pass = *first;
  const Tvec3<double> a = points[pass.farthestFromFirst];
  Tvec3<double> chord;
  return withBox(chordFit(a, points[farthestFrom(points, a)], pass.maxAbsCoordinate, chord), pass);
}

// Three passes. The first finds the first chord end, the largest coordinate and the mean; the
// second the far chord end and the covariance about the mean; the third the distances from the
// chord's line and from the least-squares plane. Each sum and each "farthest" keeps the order and
// the arithmetic of a pass of its own, so the fit is the same as computing them one by one.
PlaneFit fitPlane(const std::vector<Tvec3<double>>& points) {
  PlaneFit early;
  const std::optional<FirstPass> first = firstPassOf(points, early);
  if (!first) return early;
  const FirstPass& pass = *first;
  // Offsets from the first point keep the sums free of the coordinates' magnitude, and keep a
  // coordinate shared by every point out of them exactly.
  const Tvec3<double> base = points.front();
  const Tvec3<double> meanOffset = pass.offsetSum / static_cast<double>(points.size());
  const Tvec3<double> a = points[pass.farthestFromFirst];

  std::size_t farthestFromA = 0;
  double bestDistanceSquared = -1.0;
  // The six sums of the upper triangle of the covariance, each in point order (named scalars
  // rather than a matrix, which the compiler would keep in memory).
  double c00 = 0.0, c01 = 0.0, c02 = 0.0, c11 = 0.0, c12 = 0.0, c22 = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Tvec3<double>& p = points[k];
    const double distanceSquared = (p - a).lengthSquared();
    if (distanceSquared > bestDistanceSquared) {
      bestDistanceSquared = distanceSquared;
      farthestFromA = k;
    }
    const Tvec3<double> d = (p - base) - meanOffset;
    c00 += d[0] * d[0];
    c01 += d[0] * d[1];
    c02 += d[0] * d[2];
    c11 += d[1] * d[1];
    c12 += d[1] * d[2];
    c22 += d[2] * d[2];
  }
  Tvec3<double> chord;
  PlaneFit fit = withBox(chordFit(a, points[farthestFromA], pass.maxAbsCoordinate, chord), pass);
  if (fit.kind != PlaneFit::Kind::Spanning) return fit;

  fit.centroid = base + meanOffset;
  double covariance[3][3] = {{c00, c01, c02}, {c01, c11, c12}, {c02, c12, c22}};
  const Tvec3<double> leastSquaresNormal = leastEigenvector(covariance);

  // The square root is taken only for a squared distance above the largest so far: below it, the
  // root could not be larger either (the root is monotone), and a root equal to the largest does
  // not win the tie.
  std::size_t farthestFromLine = 0;
  double lineDistance = -1.0;
  double lineDistanceSquared = -1.0;
  double planeDistance = 0.0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Tvec3<double>& p = points[k];
    const double squared = (p - a).cross(fit.direction).lengthSquared();
    if (squared > lineDistanceSquared) {
      lineDistanceSquared = squared;
      const double d = std::sqrt(squared);
      if (d > lineDistance) {
        lineDistance = d;
        farthestFromLine = k;
      }
    }
    // The sign the normal gets below changes no distance: negating every product of a dot
    // product negates its rounded sum exactly.
    planeDistance = std::max(planeDistance, std::abs((p - fit.centroid).dot(leastSquaresNormal)));
  }
  fit.lineDistance = lineDistance;
  fit.planeDistance = planeDistance;

  fit.normal = leastSquaresNormal;
  const Tvec3<double> chordNormal = chord.cross(points[farthestFromLine] - a);
  if (fit.normal.dot(chordNormal) < 0.0) fit.normal = -fit.normal;
  if (chordNormal.length() > 0.0) fit.chordNormal = chordNormal.normalized();

  fit.kind = lineDistance <= planarityTolerance(fit.scale) ? PlaneFit::Kind::Collinear
                                                           : PlaneFit::Kind::Spanning;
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

std::optional<Tvec3<double>> planeNormalWithinTolerance(const std::vector<Tvec3<double>>& points,
                                                        const PlaneFit& fit,
                                                        const Tvec3<double>* viewNormal) {
  Tvec3<double> normal;
  double distance = 0.0;
  switch (fit.kind) {
    case PlaneFit::Kind::NonFinite:
    case PlaneFit::Kind::Degenerate:
      return std::nullopt;
    case PlaneFit::Kind::Collinear:
      // A line lies in many planes; it takes the view's plane when it runs within that plane,
      // and otherwise the plane through it that comes nearest the view's.
      if (!viewNormal) return std::nullopt;
      normal = *viewNormal;
      distance = maxDistanceFromPlane(points, fit.centroid, normal);
      if (!(distance <= planarityTolerance(fit.scale))) {
        const std::optional<Tvec3<double>> nearest = nearestPlaneThroughLine(fit, *viewNormal);
        if (!nearest ||
            !(maxDistanceFromPlane(points, fit.origin, *nearest) <= planarityTolerance(fit.scale)))
          return std::nullopt;
        return nearest;
      }
      break;
    case PlaneFit::Kind::Spanning:
      normal = fit.normal;
      distance = fit.planeDistance;
      break;
  }
  // The comparison fails on NaN, so a non-finite normal is never planar.
  const double tolerance = planarityTolerance(fit.scale);
  if (!(distance <= tolerance)) {
    // One point far from all others can dominate the least-squares sums so much that their
    // rounding hides the plane; the plane through the chord and the point farthest from it does
    // not depend on those sums. Any plane the points lie close to proves them planar.
    if (fit.kind != PlaneFit::Kind::Spanning ||
        !(maxDistanceFromPlane(points, fit.origin, fit.chordNormal) <= tolerance)) {
      return std::nullopt;
    }
    normal = fit.chordNormal;
  }
  // The sign of a fitted normal is arbitrary; face the viewer's way when there is one.
  if (viewNormal && normal.dot(*viewNormal) < 0.0) normal = -normal;
  return normal;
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
