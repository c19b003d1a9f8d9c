#include "CSO/CSOPathPoints.h"

#include "CSO/CSO.h"
#include "CSO/CSOSeedPoint.h"

namespace ml {

// The CSO marked both seeds as handed out when it handed out this list.
CSOSeedPoint* CSOPathPoints::getHeadSeedPoint() {
  return _cso->seedUnmarked(_headIndex);
}

CSOSeedPoint* CSOPathPoints::getTailSeedPoint() {
  return _cso->seedUnmarked(tailIndex());
}

const CSOSeedPoint* CSOPathPoints::getHeadSeedPoint() const {
  return _cso->seedUnmarked(_headIndex);
}

const CSOSeedPoint* CSOPathPoints::getTailSeedPoint() const {
  return _cso->seedUnmarked(tailIndex());
}

void CSOPathPoints::setStraight() {
  const Tvec3<double>& head = _cso->seedPosition(_headIndex);
  const Tvec3<double>& tail = _cso->seedPosition(tailIndex());
  _positions.assign({head, tail});
}

}  // namespace ml
