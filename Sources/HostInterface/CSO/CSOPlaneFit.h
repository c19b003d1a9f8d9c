// Plane fitting shared by the contour queries (CSO::isInPlane, CSOMath::isSelfIntersecting).
// Internal to the host library.
#pragma once

#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace cso_detail {

// Relative planarity tolerance: a point set counts as planar (or collinear) when every point lies
// within this fraction of the set's scale from the fitted plane (or line). The scale is the larger
// of the set's extent and its largest coordinate magnitude, because rounding in world coordinates
// grows with their magnitude, not with the contour's size. Contours built in double precision
// (device positions mapped onto an oblique view plane, splines through them, rotations into a
// plane and back) stay around 1e-13 of that scale off their plane, points that passed through
// single precision around 1e-7; a hand-drawn contour that really leaves its plane is off by far
// more than a millionth of its size.
constexpr double kPlanarityRelativeTolerance = 1e-6;

struct PlaneFit {
  enum class Kind {
    NonFinite,   // a coordinate is NaN or infinite
    Degenerate,  // fewer than two distinct points
    Collinear,   // every point within `tolerance` of the line through `origin` along `direction`
    Spanning,    // the points span a plane; `normal` is its unit normal (planarity not yet checked)
  };
  // `normal` is set whenever some point lies off the chord's line (`lineDistance` > 0), also for
  // a Collinear set: it is then the plane of the set's small deviations from its line.
  Kind kind = Kind::Degenerate;
  Tvec3<double> origin;     // a point of the set (one end of its longest chord)
  Tvec3<double> direction;  // unit direction of that chord
  Tvec3<double> normal;     // unit normal through the chord and the point farthest from it
  double extent = 0.0;      // length of that chord, world units
  double scale = 0.0;       // larger of extent and largest coordinate magnitude, world units
  double tolerance = 0.0;   // planarity tolerance, world units
  double lineDistance = 0.0;  // distance of the point farthest from the chord's line, world units
};

// Fits a plane through `points` from three well-separated points: the ends of an approximate
// longest chord and the point farthest from it. Empty input is Degenerate.
PlaneFit fitPlane(const std::vector<Tvec3<double>>& points);

// Largest distance of any point from the plane through `origin` with unit `normal`.
double maxDistanceFromPlane(const std::vector<Tvec3<double>>& points, const Tvec3<double>& origin,
                            const Tvec3<double>& normal);

// Some unit vector perpendicular to the unit vector `v`.
Tvec3<double> anyPerpendicular(const Tvec3<double>& v);

}  // namespace cso_detail
}  // namespace ml
