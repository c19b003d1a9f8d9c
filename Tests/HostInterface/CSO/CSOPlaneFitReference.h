// The plane fit as it was before its passes were fused, kept word for word as the reference the
// fused one must match bit for bit (CSOPlaneFitDifferentialTest). Not to be changed with the fit.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "CSO/CSOPlaneFit.h"
#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace test {
namespace reference {

// Index of the point farthest from `from` (the first one on ties).
inline std::size_t farthestFrom(const std::vector<Tvec3<double>>& points,
                                const Tvec3<double>& from) {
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
inline Tvec3<double> leastEigenvector(double a[3][3]) {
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

// fitChord, also giving the chord (its far end minus `origin`) exactly.
inline cso_detail::PlaneFit fitChordOf(const std::vector<Tvec3<double>>& points,
                                       Tvec3<double>& chord) {
  cso_detail::PlaneFit fit;
  if (points.empty()) return fit;
  double maxAbsCoordinate = 0.0;
  for (const Tvec3<double>& p : points) {
    if (!isFinite(p)) {
      fit.kind = cso_detail::PlaneFit::Kind::NonFinite;
      return fit;
    }
    for (std::size_t i = 0; i < 3; ++i)
      maxAbsCoordinate = std::max(maxAbsCoordinate, std::abs(p[i]));
  }

  // Two passes of "farthest point" give a chord at least half as long as the diameter.
  const Tvec3<double> a = points[farthestFrom(points, points[0])];
  const Tvec3<double> b = points[farthestFrom(points, a)];
  chord = b - a;
  fit.extent = chord.length();
  if (!(fit.extent > 0.0)) return fit;  // all points coincide
  fit.origin = a;
  fit.direction = chord / fit.extent;
  fit.scale = std::max(fit.extent, maxAbsCoordinate);
  fit.kind = cso_detail::PlaneFit::Kind::Spanning;
  return fit;
}

inline cso_detail::PlaneFit fitChord(const std::vector<Tvec3<double>>& points) {
  Tvec3<double> chord;
  return fitChordOf(points, chord);
}

inline cso_detail::PlaneFit fitPlane(const std::vector<Tvec3<double>>& points) {
  Tvec3<double> chord;
  cso_detail::PlaneFit fit = fitChordOf(points, chord);
  if (fit.kind != cso_detail::PlaneFit::Kind::Spanning) return fit;
  const Tvec3<double> a = fit.origin;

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

  // Offsets from the first point keep the sums free of the coordinates' magnitude, and keep a
  // coordinate shared by every point out of them exactly.
  const Tvec3<double> base = points.front();
  Tvec3<double> offsetSum;
  for (const Tvec3<double>& p : points) offsetSum += p - base;
  const Tvec3<double> meanOffset = offsetSum / static_cast<double>(points.size());
  fit.centroid = base + meanOffset;
  double covariance[3][3] = {};
  for (const Tvec3<double>& p : points) {
    const Tvec3<double> d = (p - base) - meanOffset;
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) covariance[i][j] += d[i] * d[j];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) covariance[i][j] = covariance[j][i];
  fit.normal = leastEigenvector(covariance);
  const Tvec3<double> chordNormal = chord.cross(points[farthestFromLine] - a);
  if (fit.normal.dot(chordNormal) < 0.0) fit.normal = -fit.normal;
  if (chordNormal.length() > 0.0) fit.chordNormal = chordNormal.normalized();

  fit.kind = lineDistance <= cso_detail::planarityTolerance(fit.scale)
                 ? cso_detail::PlaneFit::Kind::Collinear
                 : cso_detail::PlaneFit::Kind::Spanning;
  return fit;
}

inline double maxDistanceFromPlane(const std::vector<Tvec3<double>>& points,
                                   const Tvec3<double>& origin, const Tvec3<double>& normal) {
  double maxDistance = 0.0;
  for (const Tvec3<double>& p : points) {
    maxDistance = std::max(maxDistance, std::abs((p - origin).dot(normal)));
  }
  return maxDistance;
}

inline std::optional<Tvec3<double>> planeNormalWithinTolerance(
    const std::vector<Tvec3<double>>& points, const cso_detail::PlaneFit& fit,
    const Tvec3<double>* viewNormal) {
  Tvec3<double> normal;
  switch (fit.kind) {
    case cso_detail::PlaneFit::Kind::NonFinite:
    case cso_detail::PlaneFit::Kind::Degenerate:
      return std::nullopt;
    case cso_detail::PlaneFit::Kind::Collinear:
      // A line lies in many planes; it takes the view's plane when it runs within that plane.
      if (!viewNormal) return std::nullopt;
      normal = *viewNormal;
      break;
    case cso_detail::PlaneFit::Kind::Spanning:
      normal = fit.normal;
      break;
  }
  // The comparison fails on NaN, so a non-finite normal is never planar.
  const double tolerance = cso_detail::planarityTolerance(fit.scale);
  if (fit.kind == cso_detail::PlaneFit::Kind::Collinear &&
      !(maxDistanceFromPlane(points, fit.centroid, normal) <= tolerance)) {
    // A line leaving the view plane takes the plane through its chord that is nearest the view's:
    // the view normal less its part along the chord. A chord along the view normal has none.
    const Tvec3<double> along = fit.direction * viewNormal->dot(fit.direction);
    const Tvec3<double> across = *viewNormal - along;
    if (!(across.length() > 0.0) || !std::isfinite(across.length())) return std::nullopt;
    normal = across / across.length();
    if (!(maxDistanceFromPlane(points, fit.origin, normal) <= tolerance)) return std::nullopt;
    return normal;
  }
  if (!(maxDistanceFromPlane(points, fit.centroid, normal) <= tolerance)) {
    // One point far from all others can dominate the least-squares sums so much that their
    // rounding hides the plane; the plane through the chord and the point farthest from it does
    // not depend on those sums. Any plane the points lie close to proves them planar.
    if (fit.kind != cso_detail::PlaneFit::Kind::Spanning ||
        !(maxDistanceFromPlane(points, fit.origin, fit.chordNormal) <= tolerance)) {
      return std::nullopt;
    }
    normal = fit.chordNormal;
  }
  // The sign of a fitted normal is arbitrary; face the viewer's way when there is one.
  if (viewNormal && normal.dot(*viewNormal) < 0.0) normal = -normal;
  return normal;
}

}  // namespace reference
}  // namespace test
}  // namespace ml
