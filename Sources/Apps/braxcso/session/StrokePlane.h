// Where a stroke drawn on the screen lies in the world: on the displayed slice plane, or on the
// plane of the contour it edits where that contour lies parallel to the view within the displayed
// slice (a structure set drawn at other slice positions), so that the contour's kept points stay
// where they are.
#pragma once

#include <optional>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace braxcso {

// The plane normal . x = offset of a contour, and the view's slice normal along which screen
// positions are moved onto it.
struct StrokePlane {
  ml::Tvec3<double> normal;  // unit
  double offset = 0.0;
  ml::Tvec3<double> viewNormal;  // unit
};

// The plane through the mean of `contourPoints` with unit normal `contourNormal` (the contour's,
// as CSO::isInPlane finds it) when it lies parallel to the view (|contourNormal . viewNormal|
// above the plug-in's kMinParallelNormalDot) and every point lies within `halfSlice` (>= 0) of
// the slice plane through `pointOnSlice` with unit normal `viewNormal`; nullopt otherwise, also
// for no points and for values that are not finite. The result does not depend on the order of
// the points, nor on the signs of the normals (beyond the sign of its own).
std::optional<StrokePlane> strokePlaneFor(const std::vector<ml::Tvec3<double>>& contourPoints,
                                          const ml::Tvec3<double>& contourNormal,
                                          const ml::Tvec3<double>& viewNormal,
                                          const ml::Tvec3<double>& pointOnSlice, double halfSlice);

// `p` moved along plane.viewNormal onto the plane, so that it stays under the same screen
// position. A point on the plane stays where it is. Precondition: `plane` is one strokePlaneFor
// gave (its normals are not perpendicular).
ml::Tvec3<double> ontoStrokePlane(const ml::Tvec3<double>& p, const StrokePlane& plane);

}  // namespace braxcso
