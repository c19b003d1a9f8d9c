#include "CSO/CSOPathPoints.h"

#include "CSO/CSOSeedPoint.h"

namespace ml {

CSOPathPoints::CSOPathPoints(CSO* cso, CSOSeedPoint* head, CSOSeedPoint* tail)
    : _cso(cso), _head(head), _tail(tail) {
  setStraight();
}

void CSOPathPoints::setStraight() {
  const Tvec3<double>* ends[2] = {_head ? &_head->worldPosition : nullptr,
                                  _tail ? &_tail->worldPosition : nullptr};
  if (_positions.capacity() >= 2) {
    // A refilled list keeps the storage it has.
    _positions.clear();
    for (const Tvec3<double>* end : ends)
      if (end) _positions.push_back(*end);
    _inline = false;
    return;
  }
  _inlineCount = 0;
  for (const Tvec3<double>* end : ends)
    if (end) _ends[_inlineCount++] = *end;
  _inline = true;
  _positionsCurrent = false;
}

const std::vector<Tvec3<double>>& CSOPathPoints::getPositions() const {
  if (_inline && !_positionsCurrent) {
    _positions.assign(_ends, _ends + _inlineCount);
    _positionsCurrent = true;
  }
  return _positions;
}

}  // namespace ml
