// Geometry on points and segments.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSOGeometry {
 public:
  // The least distance between segment a0-a1 and segment b0-b1, robust for parallel and
  // zero-length segments. Writes the point of the first segment nearest to the second into
  // `closestPointOnA` and whether the segments are parallel (or either has zero length) into
  // `isParallel`. A NaN coordinate gives NaN.
  static double computeSegmentSegmentDistance(const Tvec3<double>& a0, const Tvec3<double>& a1,
                                              const Tvec3<double>& b0, const Tvec3<double>& b1,
                                              Tvec3<double>& closestPointOnA, bool& isParallel);
};

}  // namespace ml
