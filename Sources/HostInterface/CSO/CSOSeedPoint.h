// A seed point of a contour: a point the user or a tool placed; path points join seeds. Its CSO
// owns it; how long a pointer to it stays valid, and what a write through it needs, is said in
// CSO.h.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;

class CSOSeedPoint {
 public:
  explicit CSOSeedPoint(CSO* cso) : _cso(cso) {}

  // World position, read and written directly.
  Tvec3<double> worldPosition;

  CSO* getCSO() const { return _cso; }

 private:
  CSO* _cso;
};

}  // namespace ml
