/*
 * Keeps a path in one of two forms, its two ends in place or a vector of points, and looks up its
 * end seeds through the owning CSO. Setters choose the form, and getPositions fills the vector
 * from the ends on demand.
 */
#include "CSO/CSOPathPoints.h"

#include <utility>

#include "CSO/CSO.h"
#include "CSO/CSOSeedPoint.h"

namespace ml {

// The CSO marked both seeds as handed out when it handed out this list.
CSOSeedPoint* CSOPathPoints::getHeadSeedPoint() {
  return _cso->seedUnmarked(_headIndex);
}

// With head index 4 the tail is seed 5, or seed 0 when the list closes the contour.
CSOSeedPoint* CSOPathPoints::getTailSeedPoint() {
  return _cso->seedUnmarked(tailIndex());
}

const CSOSeedPoint* CSOPathPoints::getHeadSeedPoint() const {
  return _cso->seedUnmarked(_headIndex);
}

const CSOSeedPoint* CSOPathPoints::getTailSeedPoint() const {
  return _cso->seedUnmarked(tailIndex());
}

void CSOPathPoints::reuse(unsigned int headIndex, bool closing, const Tvec3<double>& headPosition,
                          const Tvec3<double>& tailPosition) {
  _ends[0] = headPosition;
  _ends[1] = tailPosition;
  _headIndex = headIndex;
  _closing = closing;
  _inline = true;
  // A kept vector may still hold the previous list's points, so getPositions must refill it.
  _positionsCurrent = false;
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
  const Tvec3<double>& head = _cso->seedPosition(_headIndex);
  const Tvec3<double>& tail = _cso->seedPosition(tailIndex());
  // Two points fit the existing capacity, so assign does not allocate.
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
  // When not inline, the vector is the path itself and must not be overwritten from _ends.
  if (_inline && !_positionsCurrent) {
    if (!_positions) _positions = std::make_unique<std::vector<Tvec3<double>>>();
    _positions->assign(_ends, _ends + 2);
    _positionsCurrent = true;
  }
  return *_positions;
}

}  // namespace ml
