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
  CSO* getCSO() const { return _cso; }
  // The seeds the list joins. Through a list of a const CSO they are read-only.
  CSOSeedPoint* getHeadSeedPoint();
  CSOSeedPoint* getTailSeedPoint();
  const CSOSeedPoint* getHeadSeedPoint() const;
  const CSOSeedPoint* getTailSeedPoint() const;

  // All points of the path, both ends included.
  std::size_t getNumPathPoints() const { return _positions.size(); }
  const Tvec3<double>& getPathPointAt(std::size_t i) const { return _positions[i]; }
  const std::vector<Tvec3<double>>& getPositions() const { return _positions; }
  // Replaces the points. Generators pass the head position first and the tail position last.
  void setPositions(std::vector<Tvec3<double>> positions) { _positions = std::move(positions); }
  // The straight path: head and tail positions only, in the storage the list has.
  void setStraight();

  // The points in order, getNumPathPoints() of them, without copying; valid until the next change
  // of the list.
  const Tvec3<double>* data() const { return _positions.data(); }

 private:
  // Lists are made by their CSO only: from seed `headIndex` to the next seed, or (`closing`)
  // back to seed 0, holding `positions`.
  friend class CSO;
  friend class CSOGeneratePathPoints;
  CSOPathPoints(CSO* cso, unsigned int headIndex, bool closing,
                std::vector<Tvec3<double>> positions)
      : _cso(cso), _positions(std::move(positions)), _headIndex(headIndex), _closing(closing) {}
  unsigned int tailIndex() const { return _closing ? 0 : _headIndex + 1; }

  // Its seeds are found through the CSO by index rather than held as pointers.
  CSO* _cso;
  std::vector<Tvec3<double>> _positions;
  unsigned int _headIndex;
  bool _closing;
};

}  // namespace ml
