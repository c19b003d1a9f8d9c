#include "CSO/CSOPathPoints.h"

#include <utility>

#include "CSO/CSO.h"
#include "CSO/CSOSeedPoint.h"

namespace ml {

CSOSeedPoint* CSOPathPoints::getHeadSeedPoint() const {
  return _cso->seedUnmarked(_headIndex);
}

CSOSeedPoint* CSOPathPoints::getTailSeedPoint() const {
  return _cso->seedUnmarked(_closing ? 0 : _headIndex + 1);
}

void CSOPathPoints::setPositions(std::vector<Tvec3<double>> positions) {
  if (_positions) {
    *_positions = std::move(positions);
  } else {
    _positions = std::make_unique<std::vector<Tvec3<double>>>(std::move(positions));
  }
  _inline = false;
}

void CSOPathPoints::setStraight() {
  const Tvec3<double>& head = getHeadSeedPoint()->worldPosition;
  const Tvec3<double>& tail = getTailSeedPoint()->worldPosition;
  if (_positions && _positions->capacity() >= 2) {
    // A refilled list keeps the storage it has.
    _positions->assign({head, tail});
    _inline = false;
    return;
  }
  _ends[0] = head;
  _ends[1] = tail;
  _inline = true;
  _positionsCurrent = false;
}

const std::vector<Tvec3<double>>& CSOPathPoints::getPositions() const {
  if (_inline && !_positionsCurrent) {
    if (!_positions) _positions = std::make_unique<std::vector<Tvec3<double>>>();
    _positions->assign(_ends, _ends + 2);
    _positionsCurrent = true;
  }
  return *_positions;
}

}  // namespace ml
