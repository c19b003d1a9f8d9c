#include "CSO/CSO.h"

#include <cmath>

#include "CSO/CSOList.h"
#include "CSO/CSOPlaneFit.h"

namespace ml {

// Path-point lists are kept in path order with list k joining seed k to seed k+1, so the joined
// seeds always form a prefix of the seed list; a closed CSO has, in addition, the list from its
// last seed back to seed 0 at the end.

namespace {

bool isFinitePoint(const Tvec3<double>& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

CSO::CSO(CSOList* list, int id) : _list(list), _id(id) {}

CSO::~CSO() = default;

CSOSeedPoint* CSO::getSeedPointAt(unsigned int index) const {
  return index < _seedPoints.size() ? _seedPoints[index].get() : nullptr;
}

CSOSeedPoint* CSO::getFirstSeedPoint() const {
  return _seedPoints.empty() ? nullptr : _seedPoints.front().get();
}

CSOSeedPoint* CSO::getLastSeedPoint() const {
  return _seedPoints.empty() ? nullptr : _seedPoints.back().get();
}

CSOPathPoints* CSO::getPathPointsAt(unsigned int index) const {
  return index < _pathPoints.size() ? _pathPoints[index].get() : nullptr;
}

void CSO::joinSeeds(unsigned int headIndex, unsigned int tailIndex) {
  _pathPoints.push_back(std::make_unique<CSOPathPoints>(this, _seedPoints[headIndex].get(),
                                                        _seedPoints[tailIndex].get()));
}

unsigned int CSO::numJoinedSeedPairs() const {
  return static_cast<unsigned int>(_pathPoints.size()) - (_isClosed ? 1u : 0u);
}

void CSO::joinPendingSeeds() {
  const unsigned int n = numSeedPoints();
  for (unsigned int k = numJoinedSeedPairs(); k + 1 < n; ++k) {
    // Pending pairs only exist on an open CSO (appendSeedPoint opens a closed one), so appending
    // keeps the lists in path order.
    joinSeeds(k, k + 1);
  }
}

CSOSeedPoint* CSO::appendSeedPoint() {
  // The closing list would have to run from the new, not yet placed seed; reopen instead and let
  // the caller close again once the seed is placed and joined.
  if (_isClosed) setIsClosed(false);
  _seedPoints.push_back(std::make_unique<CSOSeedPoint>(this));
  return _seedPoints.back().get();
}

bool CSO::insertPathPointsEndStart() {
  const unsigned int n = numSeedPoints();
  if (n < 2) return false;
  if (numJoinedSeedPairs() + 1 < n) {
    joinPendingSeeds();
    return true;
  }
  if (_isClosed) return false;
  setIsClosed(true);
  return true;
}

bool CSO::appendSeedAndPathPoint(const Tvec3<double>& worldPosition) {
  if (!isFinitePoint(worldPosition)) return false;
  const bool wasClosed = _isClosed;
  if (wasClosed) _pathPoints.pop_back();  // the closing list is rebuilt from the new last seed
  _isClosed = false;
  _seedPoints.push_back(std::make_unique<CSOSeedPoint>(this));
  _seedPoints.back()->worldPosition = worldPosition;
  joinPendingSeeds();
  if (wasClosed) setIsClosed(true);
  return true;
}

void CSO::removeAllSeedAndPathPoints() {
  _pathPoints.clear();
  _seedPoints.clear();
  _isClosed = false;
}

void CSO::setIsClosed(bool closed) {
  if (closed == _isClosed) return;
  if (closed) {
    const unsigned int n = numSeedPoints();
    if (n < 2) return;
    joinPendingSeeds();
    joinSeeds(n - 1, 0);
    _isClosed = true;
  } else {
    _pathPoints.pop_back();
    _isClosed = false;
  }
}

void CSO::fillPathPointCoordinatesFlattened(std::vector<Tvec3<double>>& out) const {
  out.clear();
  const unsigned int n = numSeedPoints();
  const unsigned int joined = numJoinedSeedPairs();
  // Walk the seeds; a seed that heads a list contributes that list without its tail, since the
  // tail is the next list's head (or, for the closing list, the first point).
  for (unsigned int k = 0; k < n; ++k) {
    const CSOPathPoints* list = nullptr;
    if (k < joined) {
      list = _pathPoints[k].get();
    } else if (_isClosed && k == n - 1) {
      list = _pathPoints.back().get();
    }
    if (list && list->getNumPathPoints() >= 2) {
      const std::vector<Tvec3<double>>& positions = list->getPositions();
      out.insert(out.end(), positions.begin(), positions.end() - 1);
    } else {
      out.push_back(_seedPoints[k]->worldPosition);
    }
  }
}

bool CSO::isInPlane(Tvec3<double>& normal) const {
  using cso_detail::PlaneFit;
  std::vector<Tvec3<double>> points;
  fillPathPointCoordinatesFlattened(points);
  const PlaneFit fit = cso_detail::fitPlane(points);
  const bool hasViewNormal = _list && _list->hasViewNormal();
  const Tvec3<double> viewNormal = hasViewNormal ? _list->getViewNormal() : Tvec3<double>();

  Tvec3<double> planeNormal;
  switch (fit.kind) {
    case PlaneFit::Kind::NonFinite:
    case PlaneFit::Kind::Degenerate:
      return false;
    case PlaneFit::Kind::Collinear:
      // A line lies in many planes; it takes the view's plane when it runs within that plane,
      // that is, when it drifts along the view normal by no more than the tolerance.
      if (!hasViewNormal || fit.extent * std::abs(fit.direction.dot(viewNormal)) > fit.tolerance) {
        return false;
      }
      normal = viewNormal;
      return true;
    case PlaneFit::Kind::Spanning:
      planeNormal = fit.normal;
      break;
  }
  if (cso_detail::maxDistanceFromPlane(points, fit.origin, planeNormal) > fit.tolerance) {
    return false;
  }
  // The sign of a fitted normal is arbitrary; face the viewer's way when there is one.
  if (hasViewNormal && planeNormal.dot(viewNormal) < 0.0) planeNormal = -planeNormal;
  normal = planeNormal;
  return true;
}

const CSOBoundingBox& CSO::getVoxelBoundingBox(const Tmat4<double>& worldToVoxel) {
  // Recomputed on every call: seed and path positions can be written directly, so no change
  // count could tell when a stored box went stale.
  _voxelBoundingBox.clear();
  std::vector<Tvec3<double>> points;
  fillPathPointCoordinatesFlattened(points);
  for (const Tvec3<double>& worldPos : points) {
    _voxelBoundingBox.extend(worldToVoxel.transformPoint(worldPos));
  }
  return _voxelBoundingBox;
}

CSOBoundingBox CSO::getWorldBoundingBox() const {
  CSOBoundingBox box;
  std::vector<Tvec3<double>> points;
  fillPathPointCoordinatesFlattened(points);
  for (const Tvec3<double>& worldPos : points) box.extend(worldPos);
  return box;
}

void CSO::pathChanged() {
  ++_pathChangeCount;
  _insertRemoveSeedPoint = false;
}

}  // namespace ml
