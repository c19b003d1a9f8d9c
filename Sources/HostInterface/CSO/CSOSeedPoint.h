// A seed point of a contour: a point the user or a tool placed; path points join seeds. Its CSO
// owns it; how long a pointer to it stays valid, and what a write through it needs, is said in
// CSO.h.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;

class CSOSeedPoint {
 public:
  // Seeds are made by their CSO (`cso`), which holds them.
  explicit CSOSeedPoint(CSO* /*cso*/) {}

  // World position, read and written directly.
  Tvec3<double> worldPosition;

  // The CSO that holds this seed (null for one that no CSO holds). A seed is its position alone,
  // since a structure set holds a million of them: its CSO is found from where the seed lies,
  // among the blocks each CSO's seeds are stored in (CSOChunkedStore.h), at the cost of a lookup.
  CSO* getCSO() const;
};

}  // namespace ml
