// The point sequence the plug-in's geometry works on: a contour's or a stroke's points in path
// order, in world coordinates or in the stroke's plane frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

using PointSequence = std::vector<Tvec3<double>>;

// Whether all three components of every point are finite; true for an empty sequence.
inline bool allPointsFinite(const PointSequence& points) {
  return std::all_of(points.begin(), points.end(), [](const Tvec3<double>& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
  });
}

}  // namespace ml
