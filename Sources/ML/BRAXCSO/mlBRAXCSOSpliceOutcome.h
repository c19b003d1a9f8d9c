// Why a release does not rewrite its target: one name per reason, and the test that decides
// whether a stroke fits its target at all. Internal to the plug-in.
#pragma once

#include <limits>

#include "CSO/CSOBoundingBox.h"
#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;

// The reasons a release leaves its target unchanged, or kNone when the edit goes ahead.
enum class SpliceRefusal {
  kNone,
  kStrokeTooShort,       // no drag point joined the stroke
  kStrokeNotFlat,        // the stroke does not lie in a plane
  kStrokeCrossesItself,  // the stroke's path crosses itself
  kContourNotFlat,       // the target does not lie in a plane
  kBoxesMiss,            // the widened stroke box does not meet the target's voxel box
  kPlanesNotParallel,    // the two planes meet at too large an angle
  kNotFinite,            // a point is not finite, in the world or in the stroke's plane
  kCrossesContour,       // the stroke crosses or touches another contour of the list
  kNoNearestPoint,       // a stroke end or its middle has no nearest target point
};

// A short lower-case name of each reason ("stroke not flat"), for messages; "" for kNone.
const char* spliceRefusalName(SpliceRefusal refusal);

// The stroke's voxel box is widened by half a voxel before it is compared with other boxes: a
// stroke drawn exactly on a slice plane and a contour on the same plane can otherwise miss each
// other by rounding.
inline constexpr float kStrokeBoxMarginVoxels = 0.5f;

// Stroke and target planes count as parallel when the absolute cosine of the angle between their
// normals exceeds this (about 2.56 degrees); a larger tilt means the stroke was drawn in another
// slice orientation than the contour.
inline constexpr double kMinParallelNormalDot = 0.999;

// What the fit test found. The normals are those CSO::isInPlane wrote (zero where it was not
// reached); strokeBox is the stroke's voxel box widened by kStrokeBoxMarginVoxels (empty where it
// was not reached); normalDot is target normal . stroke normal, NaN unless the boxes met.
struct StrokeFit {
  SpliceRefusal refusal = SpliceRefusal::kNone;
  Tvec3<double> strokeNormal{0.0, 0.0, 0.0};
  Tvec3<double> targetNormal{0.0, 0.0, 0.0};
  CSOBoundingBox strokeBox;
  double normalDot = std::numeric_limits<double>::quiet_NaN();

  bool fits() const { return refusal == SpliceRefusal::kNone; }
  // The angle between the two planes in degrees (0 to 90), NaN when normalDot is.
  double planeAngleDegrees() const;
};

// Whether `stroke` may be spliced into `target`, by these tests in this order, stopping at the
// first that fails: the stroke is planar (kStrokeNotFlat), it does not cross itself
// (kStrokeCrossesItself), the target is planar (kContourNotFlat), the widened stroke box meets the
// target's voxel box (kBoxesMiss), and |normalDot| > kMinParallelNormalDot, strictly, NaN failing
// (kPlanesNotParallel). Opposite normals are parallel. Not symmetric in stroke and target: the
// stroke's box is widened, the target's is not. Reads the CSOs' points; only their cached voxel
// boxes change.
StrokeFit checkStrokeFit(CSO& stroke, CSO& target, const Tmat4<double>& worldToVoxel);

}  // namespace ml
