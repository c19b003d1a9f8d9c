// The session's contours as the caller reads them: versions, snapshots, one contour by id or by
// place. (Session.cpp sets the session up and hands it events.)
#include <optional>
#include <vector>

#include "CSO/CSO.h"
#include "session/Session.h"

namespace braxcso {

namespace {

Vec3 toVec(const ml::Tvec3<double>& v) {
  return {v[0], v[1], v[2]};
}

}  // namespace

std::vector<ContourVersion> Session::versions() {
  assignIdsToNewContours();
  std::vector<ContourVersion> versions;
  versions.reserve(_list.numCSO());
  for (unsigned int i = 0; i < _list.numCSO(); ++i) {
    const ml::CSO* cso = _list.getCSOAt(i);
    ContourVersion v;
    v.id = _idOfListId[cso->getId()];
    v.listId = cso->getId();
    v.created = _initialChangeCountOfListId.find(cso->getId()) == _initialChangeCountOfListId.end();
    v.selected = _list.isSelected(cso);
    v.closed = cso->isClosed();
    v.editable = cso->getEditableState();
    v.pathChanges = cso->getPathChangeCount();
    v.seedCount = cso->numSeedPoints();
    versions.push_back(v);
  }
  return versions;
}

std::optional<ContourSnapshot> Session::snapshotOf(int id) {
  assignIdsToNewContours();
  for (unsigned int i = 0; i < _list.numCSO(); ++i) {
    const ml::CSO* cso = _list.getCSOAt(i);
    if (_idOfListId[cso->getId()] == id) return snapshotOfCso(*cso, true);
  }
  return std::nullopt;
}

ContourSnapshot Session::snapshotAt(std::size_t index, bool withPoints) {
  return snapshotOfCso(*_list.getCSOAt(static_cast<unsigned int>(index)), withPoints);
}

std::vector<Vec3> Session::pathPointsAt(std::size_t index) {
  _list.getCSOAt(static_cast<unsigned int>(index))->fillPathPointCoordinatesFlattened(_flattened);
  std::vector<Vec3> path;
  path.reserve(_flattened.size());
  for (const auto& p : _flattened) path.push_back(toVec(p));
  return path;
}

std::optional<int> Session::firstSelectedId() {
  assignIdsToNewContours();
  const ml::CSO* selected = _list.getSelectedCSOAt(0);
  if (!selected) return std::nullopt;
  return _idOfListId[selected->getId()];
}

ContourSnapshot Session::snapshotOfCso(const ml::CSO& cso, bool withPoints) {
  ContourSnapshot s;
  const auto initial = _initialChangeCountOfListId.find(cso.getId());
  s.id = _idOfListId[cso.getId()];
  s.created = initial == _initialChangeCountOfListId.end();
  s.changed = !s.created && cso.getPathChangeCount() != initial->second;
  // A rebuilt contour is joined by straight path points; the stroke is drawn as a spline.
  s.path = s.created ? PathKind::Spline : s.changed ? PathKind::Linear : _pathOfListId[cso.getId()];
  s.closed = cso.isClosed();
  s.editable = cso.getEditableState();
  s.selected = _list.isSelected(&cso);
  s.color = toVec(cso.getColor());
  if (withPoints) {
    // The host's flattened path comes into storage the session keeps for it, so that reading a
    // large contour again and again does not ask for fresh memory each time.
    cso.fillPathPointCoordinatesFlattened(_flattened);
    s.pathPointCount = _flattened.size();
    s.pathPointsWorld.reserve(_flattened.size());
    for (const auto& p : _flattened) s.pathPointsWorld.push_back(toVec(p));
  } else {
    s.pathPointCount = cso.numPathPointsFlattened();
  }
  s.seedCount = cso.numSeedPoints();
  if (withPoints) {
    // A contour joined by straight path points (the session's own linear fill, one part a
    // segment, and every rebuild) whose path has as many points as it has seeds holds in its path
    // exactly its seeds: each list is its two seeds' positions. Those are read from the path, so
    // that reading a large contour hands out no seed pointer (which would make the host forget
    // the path it keeps, and walk it again at the next query).
    if (s.path == PathKind::Linear && s.pathPointCount == s.seedCount) {
      s.seedsWorld = s.pathPointsWorld;
      s.seedsArePath = true;
    } else {
      s.seedsWorld.reserve(cso.numSeedPoints());
      for (unsigned int k = 0; k < cso.numSeedPoints(); ++k)
        s.seedsWorld.push_back(toVec(cso.getSeedPointAt(k)->worldPosition));
    }
  }
  return s;
}

std::vector<ContourSnapshot> Session::snapshot(bool withPoints) {
  assignIdsToNewContours();
  std::vector<ContourSnapshot> contours;
  for (unsigned int i = 0; i < _list.numCSO(); ++i) {
    const ml::CSO* cso = _list.getCSOAt(i);
    contours.push_back(snapshotOfCso(*cso, withPoints));
  }
  return contours;
}

}  // namespace braxcso
