// Queries on whole contours.
#pragma once

#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;

class CSOMath {
 public:
  // True when the CSO's flattened path (with its closing segment when closed) crosses or touches
  // itself. Zero-length segments are ignored, as is the shared end of two neighbouring segments
  // (but not an overlap of neighbours that fold back onto each other). Works in the CSO's own
  // plane; a null CSO or one of fewer than three distinct points is not self-intersecting.
  static bool isSelfIntersecting(const CSO* cso);
  // The same for a point sequence, with `planeNormal` the plane to work in (null: found from the
  // points).
  static bool isSelfIntersecting(const std::vector<Tvec3<double>>& points, bool closed,
                                 const Tvec3<double>* planeNormal);
};

}  // namespace ml
