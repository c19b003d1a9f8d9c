#include "CSO/CSOPathPoints.h"

#include <utility>

#include "CSO/CSOSeedPoint.h"

namespace ml {

CSOPathPoints::CSOPathPoints(CSO* cso, CSOSeedPoint* head, CSOSeedPoint* tail)
    : _cso(cso), _head(head), _tail(tail) {
  if (head && tail) {
    // What setStraight makes of a fresh list, without going through it: a rebuild makes one list
    // per point.
    _ends[0] = head->worldPosition;
    _ends[1] = tail->worldPosition;
    _inlineCount = 2;
    return;
  }
  setStraight();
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
  const Tvec3<double>* ends[2] = {_head ? &_head->worldPosition : nullptr,
                                  _tail ? &_tail->worldPosition : nullptr};
  if (_positions && _positions->capacity() >= 2) {
    // A refilled list keeps the storage it has.
    _positions->clear();
    for (const Tvec3<double>* end : ends)
      if (end) _positions->push_back(*end);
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
    if (!_positions) _positions = std::make_unique<std::vector<Tvec3<double>>>();
    _positions->assign(_ends, _ends + _inlineCount);
    _positionsCurrent = true;
  }
  return *_positions;
}

}  // namespace ml
