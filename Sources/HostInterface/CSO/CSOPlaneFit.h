// Plane fitting shared by the contour queries (CSO::isInPlane, CSOMath::isSelfIntersecting).
// Internal to the host library.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace cso_detail {

// Planarity tolerance, in world units (millimetres): a point set counts as planar (or collinear)
// when every point lies within this distance of its fitted plane (or line). Contours come from
// files that store coordinates as decimal text; rounded to 0.01 mm, a point moves off its plane by
// at most 0.005 mm times the sum of the normal's absolute components, under 0.009 mm, so such
// contours must pass on any oblique plane. A contour that really bends (0.1 mm or more off every
// plane) or spans two slices (0.3 mm apart at the finest clinical spacing) must not. 0.05 mm lies a
// factor five above the rounding and a factor two below the smallest bend, and does not depend on
// the image, so a contour is judged the same in every view.
constexpr double kPlanarityTolerance = 0.05;
// Double-precision rounding of world coordinates (a turn into a plane and back, the fit itself)
// grows with their magnitude, to a few units in the last place. It stays far below
// kPlanarityTolerance for every coordinate a real image has, but a contour placed 1e11 mm or more
// from the origin would leave its own plane by more through rounding alone, and an edit that turned
// it into the stroke's plane would leave it not planar. There the tolerance follows the rounding,
// with a wide margin: this fraction of the set's scale.
constexpr double kPlanarityRoundingRelative = 1e-12;

// The planarity tolerance for a point set of the given scale (world units): kPlanarityTolerance,
// or kPlanarityRoundingRelative times the scale where that is larger.
inline double planarityTolerance(double scale) {
  return std::max(kPlanarityTolerance, kPlanarityRoundingRelative * scale);
}

struct PlaneFit {
  enum class Kind {
    NonFinite,   // a coordinate is NaN or infinite
    Degenerate,  // fewer than two distinct points
    Collinear,   // every point within planarityTolerance(scale) of the line along `direction`
    Spanning,    // the points span a plane; `normal` is its unit normal (planarity not yet checked)
  };
  Kind kind = Kind::Degenerate;
  Tvec3<double> origin;     // a point of the set (one end of its longest chord)
  Tvec3<double> direction;  // unit direction of that chord
  // Unit normal of the least-squares plane (the direction of least spread about `centroid`), set
  // for Collinear and Spanning fits; for a set that lies on a line exactly it is some normal of
  // that line. Its sign is that of the normal through the chord and the point farthest from the
  // chord's line, so axis-aligned contours get the same axis whatever order their points come in.
  Tvec3<double> normal;
  // Unit normal through the chord and the point farthest from the chord's line (zero when every
  // point lies on that line exactly). Where one far point dominates the spread, the least-squares
  // normal is lost in the rounding of the sums; this one still holds.
  Tvec3<double> chordNormal;
  Tvec3<double> centroid;     // mean of the points, on the least-squares plane
  double extent = 0.0;        // length of the chord, world units
  double scale = 0.0;         // larger of extent and largest coordinate magnitude, world units
  double lineDistance = 0.0;  // distance of the point farthest from the chord's line, world units
  // The box of the points, for every set that is neither empty nor NonFinite: each coordinate's
  // least and greatest value, the earlier point kept where -0 and +0 tie (as
  // CSOBoundingBox::extend keeps it, point by point).
  bool hasBox = false;
  Tvec3<double> low, high;
  // Distance of the point farthest from the least-squares plane (through `centroid` with `normal`),
  // world units; set with `normal`.
  double planeDistance = 0.0;
};

// Fits a line and a least-squares plane through `points`. Empty input is Degenerate. Three passes
// over the points.
PlaneFit fitPlane(const std::vector<Tvec3<double>>& points);

// The chord alone, for callers that know the plane: kind (NonFinite, Degenerate, or Spanning for
// any two distinct points, planarity unknown), origin, direction, extent and scale as fitPlane
// gives them; the rest is left at its defaults.
PlaneFit fitChord(const std::vector<Tvec3<double>>& points);

// Largest distance of any point from the plane through `origin` with unit `normal`.
double maxDistanceFromPlane(const std::vector<Tvec3<double>>& points, const Tvec3<double>& origin,
                            const Tvec3<double>& normal);

// The one planarity judgement: the unit normal of the plane `points` lie in, or nothing when they
// lie in none. Precondition: `fit` is fitPlane(points) (its planeDistance stands for the walk over
// the points for a spanning set). A spanning set is planar when every point lies within
// planarityTolerance(fit.scale) of its least-squares plane (or, should rounding have thrown that
// plane off, of the plane through fit.origin with fit.chordNormal); a collinear one fixes no plane
// by itself and takes `viewNormal` (when given, of unit length) when every point lies within the
// tolerance of the view plane through its centroid, and otherwise the plane through its chord that
// comes nearest the view plane (none when the chord runs along the view normal). Fewer than two
// distinct points, or a non-finite one, are never planar. With a view normal the result faces the
// same way as it.
std::optional<Tvec3<double>> planeNormalWithinTolerance(const std::vector<Tvec3<double>>& points,
                                                        const PlaneFit& fit,
                                                        const Tvec3<double>* viewNormal);

// Some unit vector perpendicular to the unit vector `v`.
Tvec3<double> anyPerpendicular(const Tvec3<double>& v);

}  // namespace cso_detail
}  // namespace ml
