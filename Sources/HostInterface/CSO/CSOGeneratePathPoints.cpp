#include "CSO/CSOGeneratePathPoints.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CSO/CSO.h"

namespace ml {

namespace {

// The centripetal parameterisation: knot spacing grows with the square root of the chord length,
// which keeps the curve free of cusps and self-loops within a segment.
constexpr double kCentripetalAlpha = 0.5;

// An outer neighbour closer to its seed than this fraction of the segment's chord is treated as
// coincident. The blend extrapolates the neighbour's chord by the ratio of the knot spacings, so a
// nearly coincident neighbour would amplify rounding without bound; at a millionth of the chord
// the ratio stays near a thousand, where double precision loses nothing that matters.
constexpr double kCoincidentNeighbourRelativeDistance = 1e-6;

double knotSpacing(const Tvec3<double>& from, const Tvec3<double>& to) {
  return std::pow((to - from).length(), kCentripetalAlpha);
}

Tvec3<double> lerp(const Tvec3<double>& p, const Tvec3<double>& q, double tp, double tq, double t) {
  return p * ((tq - t) / (tq - tp)) + q * ((t - tp) / (tq - tp));
}

// The points of one spline segment from p1 to p2 with outer neighbours p0 and p3: p1, then
// `interiorCount` curve points at evenly spaced knots strictly between those of p1 and p2, then p2.
// Precondition: p1 != p2 and every neighbour differs from the point it neighbours.
std::vector<Tvec3<double>> catmullRomSegment(const Tvec3<double>& p0, const Tvec3<double>& p1,
                                             const Tvec3<double>& p2, const Tvec3<double>& p3,
                                             int interiorCount) {
  const double t0 = 0.0;
  const double t1 = t0 + knotSpacing(p0, p1);
  const double t2 = t1 + knotSpacing(p1, p2);
  const double t3 = t2 + knotSpacing(p2, p3);
  std::vector<Tvec3<double>> points;
  points.reserve(static_cast<std::size_t>(interiorCount) + 2);
  points.push_back(p1);
  for (int j = 1; j <= interiorCount; ++j) {
    const double t = t1 + (t2 - t1) * (static_cast<double>(j) / (interiorCount + 1));
    // Barry-Goldman pyramid: three linear blends, two quadratic, one cubic.
    const Tvec3<double> a1 = lerp(p0, p1, t0, t1, t);
    const Tvec3<double> a2 = lerp(p1, p2, t1, t2, t);
    const Tvec3<double> a3 = lerp(p2, p3, t2, t3, t);
    const Tvec3<double> b1 = lerp(a1, a2, t0, t2, t);
    const Tvec3<double> b2 = lerp(a2, a3, t1, t3, t);
    Tvec3<double> c = lerp(b1, b2, t1, t2, t);
    // Chords too short for their square roots to separate the knots could still give a
    // non-finite blend; the straight line is the honest fallback then.
    if (!isFinite(c)) c = lerp(p1, p2, t1, t2, t);
    if (!isFinite(c)) c = p1;
    points.push_back(c);
  }
  points.push_back(p2);
  return points;
}

// A stand-in for a missing or coincident outer neighbour: the segment's other seed `inner`
// mirrored through `end`, so the curve runs on straight past the end.
Tvec3<double> mirroredNeighbour(const Tvec3<double>& end, const Tvec3<double>& inner) {
  return end + (end - inner);
}

}  // namespace

void CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(CSO* cso,
                                                                 int interiorPointsPerSegment) {
  if (!cso) return;
  const int interiorCount = std::max(interiorPointsPerSegment, 0);
  const unsigned int n = cso->numSeedPoints();
  const bool closed = cso->isClosed();
  // Lists before this one are exactly what this fill would make of them (the CSO tracks which
  // seeds may have moved since its last spline fill), so recomputing them would change no bit.
  const unsigned int firstList = cso->firstSplineListToRefill(interiorCount);
  cso->listsRewritten(false);
  for (unsigned int k = firstList; k < cso->numPathPointLists(); ++k) {
    CSOPathPoints* list = &cso->storeList(k);
    // List k runs from seed k to seed k+1 (the closing list back to seed 0).
    const unsigned int head = k;
    const unsigned int tail = (k + 1) % n;
    const Tvec3<double> p1 = cso->seedPosition(head);
    const Tvec3<double> p2 = cso->seedPosition(tail);
    if (p1 == p2 || !isFinite(p1) || !isFinite(p2)) {
      // Nothing to bend: a zero-length segment keeps just its two seeds (copies of the seed in
      // between would only add duplicate points to whatever is built from the path, such as a
      // contour a stroke is spliced into); a non-finite one stays straight rather than spreading
      // NaN into its neighbours' lists.
      list->setPositions({p1, p2});
      continue;
    }
    const bool hasBefore = closed || head > 0;
    const bool hasAfter = closed || tail + 1 < n;
    Tvec3<double> p0 = hasBefore ? cso->seedPosition((head + n - 1) % n) : p1;
    Tvec3<double> p3 = hasAfter ? cso->seedPosition((tail + 1) % n) : p2;
    // A neighbour at the same place as the seed it neighbours would give two equal knots (every
    // stroke starts with two seeds at the press position); it carries no direction, so mirror the
    // segment instead. A non-finite neighbour is treated the same way.
    const double minNeighbourDistance = kCoincidentNeighbourRelativeDistance * (p2 - p1).length();
    if (!isFinite(p0) || !((p0 - p1).length() > minNeighbourDistance)) {
      p0 = mirroredNeighbour(p1, p2);
    }
    if (!isFinite(p3) || !((p3 - p2).length() > minNeighbourDistance)) {
      p3 = mirroredNeighbour(p2, p1);
    }
    list->setPositions(catmullRomSegment(p0, p1, p2, p3, interiorCount));
  }
  cso->splineFillDone(interiorCount);
}

void CSOGeneratePathPoints::fillAllPathPointsLinear(CSO* cso, int partsPerSegment) {
  if (!cso) return;
  const int parts = std::max(partsPerSegment, 1);
  cso->splineFillLost();
  // Lists known to hold their seeds' current positions already are what a straight fill makes of
  // them (every list of a contour just rebuilt from points), and so is every list while none is
  // stored (each holds its two seeds).
  const unsigned int firstList = parts != 1               ? 0
                                 : !cso->hasStoredLists() ? cso->numPathPointLists()
                                                          : cso->firstListNotKnownStraight();
  for (unsigned int k = firstList; k < cso->numPathPointLists(); ++k) {
    if (parts == 1) {
      // A list that is not stored holds its seeds' positions already.
      if (CSOPathPoints* list = cso->storedList(k)) list->setStraight();  // in its own storage
      continue;
    }
    CSOPathPoints* list = &cso->storeList(k);
    const Tvec3<double> head = cso->seedPosition(list->_headIndex);
    const Tvec3<double> tail = cso->seedPosition(list->tailIndex());
    std::vector<Tvec3<double>> points;
    points.reserve(static_cast<std::size_t>(parts) + 1);
    points.push_back(head);
    for (int j = 1; j < parts; ++j) {
      points.push_back(head + (tail - head) * (static_cast<double>(j) / parts));
    }
    points.push_back(tail);
    list->setPositions(std::move(points));
  }
  cso->listsRewritten(parts == 1);
}

}  // namespace ml
