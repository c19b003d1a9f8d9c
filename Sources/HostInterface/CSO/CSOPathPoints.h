// The path between two consecutive seed points: the head seed's position, interior points, and
// the tail seed's position. Its CSO owns it; how long a pointer to it stays valid is said in CSO.h.
// The reference getPositions returns is valid until the next change of the list.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;
class CSOSeedPoint;
namespace cso_detail {
template <typename T>
class ChunkedStore;
}

class CSOPathPoints {
 public:
  CSO* getCSO() const { return _cso; }
  // The seeds the list joins. Through a list of a const CSO they are read-only.
  CSOSeedPoint* getHeadSeedPoint();
  CSOSeedPoint* getTailSeedPoint();
  const CSOSeedPoint* getHeadSeedPoint() const;
  const CSOSeedPoint* getTailSeedPoint() const;

  // All points of the path, both ends included.
  std::size_t getNumPathPoints() const { return _inline ? 2 : _positions->size(); }
  const Tvec3<double>& getPathPointAt(std::size_t i) const { return data()[i]; }
  // The points as a vector. A straight list keeps its two points in place (a contour of n
  // points would otherwise make n heap blocks); this copies them into a vector on first use after
  // each change.
  const std::vector<Tvec3<double>>& getPositions() const;
  // Replaces the points. Generators pass the head position first and the tail position last.
  void setPositions(std::vector<Tvec3<double>> positions);
  // The straight path: head and tail positions only. Reuses the vector's storage when it has
  // room, and allocates nothing otherwise.
  void setStraight();

  // The points in order, getNumPathPoints() of them, without copying; valid until the next change
  // of the list.
  const Tvec3<double>* data() const { return _inline ? _ends : _positions->data(); }

 private:
  // Lists are made by their CSO only, in its store: straight, from seed `headIndex` to the next
  // seed, or (`closing`) back to seed 0.
  friend class CSO;
  friend class CSOGeneratePathPoints;
  friend class cso_detail::ChunkedStore<CSOPathPoints>;
  CSOPathPoints(CSO* cso, unsigned int headIndex, bool closing, const Tvec3<double>& headPosition,
                const Tvec3<double>& tailPosition)
      : _cso(cso), _ends{headPosition, tailPosition}, _headIndex(headIndex), _closing(closing) {}
  // Makes a list of the store that was let go of into a new one, as the constructor does (its
  // vector's storage is kept).
  void reuse(unsigned int headIndex, bool closing, const Tvec3<double>& headPosition,
             const Tvec3<double>& tailPosition);
  unsigned int tailIndex() const { return _closing ? 0 : _headIndex + 1; }

  // A contour whose seeds went out stores a list per point, so the list is kept small (72 bytes):
  // its seeds are found through the CSO by index rather than held as pointers.
  CSO* _cso;
  // Either the two ends in place (_inline) or every point in the vector; while _inline, the vector
  // (made on first use) holds a copy made by getPositions, or nothing current. A list that never
  // leaves the straight form owns no heap block.
  Tvec3<double> _ends[2];
  mutable std::unique_ptr<std::vector<Tvec3<double>>> _positions;
  unsigned int _headIndex;
  bool _inline = true;
  mutable bool _positionsCurrent = false;
  bool _closing;
};

}  // namespace ml
