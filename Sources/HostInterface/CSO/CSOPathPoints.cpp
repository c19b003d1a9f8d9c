#include "CSO/CSOPathPoints.h"

#include "CSO/CSOSeedPoint.h"

namespace ml {

CSOPathPoints::CSOPathPoints(CSO* cso, CSOSeedPoint* head, CSOSeedPoint* tail)
    : _cso(cso), _head(head), _tail(tail) {
  setStraight();
}

void CSOPathPoints::setStraight() {
  _positions.clear();
  _positions.reserve(2);  // one allocation for a new list, none for a refilled one
  if (_head) _positions.push_back(_head->worldPosition);
  if (_tail) _positions.push_back(_tail->worldPosition);
}

}  // namespace ml
