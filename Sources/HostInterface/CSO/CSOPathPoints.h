// The path between two consecutive seed points: the head seed's position, interior points, and
// the tail seed's position. Its CSO owns it; how long a pointer to it stays valid is said in CSO.h.
// The reference getPositions returns is valid until the next change of the list.
#pragma once

#include <cstddef>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;
class CSOSeedPoint;

class CSOPathPoints {
 public:
  CSOPathPoints(CSO* cso, CSOSeedPoint* head, CSOSeedPoint* tail);

  CSO* getCSO() const { return _cso; }
  CSOSeedPoint* getHeadSeedPoint() const { return _head; }
  CSOSeedPoint* getTailSeedPoint() const { return _tail; }

  // All points of the path, both ends included.
  std::size_t getNumPathPoints() const { return _positions.size(); }
  const Tvec3<double>& getPathPointAt(std::size_t i) const { return _positions[i]; }
  const std::vector<Tvec3<double>>& getPositions() const { return _positions; }
  // Replaces the points. Generators pass the head position first and the tail position last.
  void setPositions(std::vector<Tvec3<double>> positions) { _positions = std::move(positions); }
  // The straight path: head and tail positions only.
  void setStraight();

 private:
  CSO* _cso;
  CSOSeedPoint* _head;
  CSOSeedPoint* _tail;
  std::vector<Tvec3<double>> _positions;
};

}  // namespace ml
