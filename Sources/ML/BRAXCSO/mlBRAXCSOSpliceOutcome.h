// The decision of a release, as plain functions: whether a stroke fits its target, the stroke in
// its plane, the guard against crossing other contours and the spliced target, each with the
// reason it gives when it refuses. One name and one phrase per reason. The processor decides with
// these functions; the host program calls the same ones to name the reason of a refused edit.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>

#include "CSO/CSOBoundingBox.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "LinearAlgebra/mlRotation.h"
#include "mlBRAXCSOPointSequence.h"

namespace ml {

class CSO;
class CSOList;
class View2DSliceList;

// The reasons a release leaves its target unchanged, in the order they are checked (a point that
// is not finite is found in the stroke before the crossing guard, in the target after it), or
// None when the edit goes ahead.
enum class SpliceRefusal {
  None,
  StrokeTooShort,       // no drag point joined the stroke
  StrokeNotFlat,        // the stroke does not lie in a plane
  StrokeCrossesItself,  // the stroke's path crosses or touches itself
  ContourNotFlat,       // the target does not lie in a plane
  StrokeTooFar,         // the widened stroke box does not meet the target's voxel box
  StrokeInOtherPlane,   // the two planes meet at too large an angle
  NumbersOverflow,      // a point is not finite, in the world, in the stroke's plane or back
  CrossesContour,       // the stroke crosses or touches another contour of the list
  NoNearestPoint,       // a stroke end or its middle has no nearest target point
};

// The reason's name in files, lower case with hyphens ("stroke-too-short"); "" for None.
const char* refusalName(SpliceRefusal refusal);
// The reason for a person ("stroke too short"); "" for None.
const char* refusalPhrase(SpliceRefusal refusal);

// A stroke needs more than its two press seeds: the press places two seeds at the same position,
// so only a stroke with at least one accepted drag point has a shape to splice. Fewer seeds are
// refused (StrokeTooShort) before any other test.
inline constexpr unsigned int kMinStrokeSeedPoints = 3;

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
  SpliceRefusal refusal = SpliceRefusal::None;
  Tvec3<double> strokeNormal{0.0, 0.0, 0.0};
  Tvec3<double> targetNormal{0.0, 0.0, 0.0};
  CSOBoundingBox strokeBox;
  double normalDot = std::numeric_limits<double>::quiet_NaN();

  bool fits() const { return refusal == SpliceRefusal::None; }
  // The angle between the two planes in degrees (0 to 90), NaN when normalDot is.
  double planeAngleDegrees() const;
};

// Whether `stroke` may be spliced into `target`, by these tests in this order, stopping at the
// first that fails: the stroke is planar (StrokeNotFlat), it does not cross itself
// (StrokeCrossesItself), the target is planar (ContourNotFlat), the widened stroke box meets the
// target's voxel box (StrokeTooFar), and |normalDot| > kMinParallelNormalDot, strictly, NaN failing
// (StrokeInOtherPlane). Opposite normals are parallel. Not symmetric in stroke and target: the
// stroke's box is widened, the target's is not. Reads the CSOs' points; only their cached voxel
// boxes change.
StrokeFit checkStrokeFit(CSO& stroke, CSO& target, const Tmat4<double>& worldToVoxel);

// The stroke carried from the world into its plane: its points there, and the frame every
// projection of one release shares (the stroke's first point and the rotation of its normal onto
// z).
struct StrokeInPlane {
  PointSequence points;
  Tvec3<double> reference;
  float referenceZ = 0.0f;
  Rotation toPlane;
};

// The stroke's path points, thinned by the monotonic filter along screen axis `filterAxis` when
// one is given (mlBRAXCSOScreenMapping.h), turned about the first remaining point into the plane
// of `strokeNormal` (mlBRAXCSOPlaneProjection.h). Empty when the path is empty or a point is not
// finite in the world or in the plane (it would find no nearest target point, or be lost on the
// way back): the refusal is then NumbersOverflow.
std::optional<StrokeInPlane> strokeInPlane(const CSO& stroke, const View2DSliceList* sliceList,
                                           const Tvec3<double>& strokeNormal,
                                           std::optional<std::size_t> filterAxis);

// The guard: the first CSO of `list`, in list order, other than `target` and `stroke` (either may
// be null), whose voxel box meets `strokeBox` and whose chain, turned into the stroke's plane,
// meets the stroke there (chainsMeet; a closed contour's edge from its last point back to its
// first counts). Null when there is none. Only the voxel boxes cached on the CSOs change.
CSO* findCrossedContour(const CSOList& list, const CSO* target, const CSO* stroke,
                        const StrokeInPlane& strokeInPlane, const CSOBoundingBox& strokeBox,
                        const Tmat4<double>& worldToVoxel);

// The target's points with the stroke in place of the section it replaces, turned back into the
// world, with no point that repeats the one before it (withoutRepeatedPoints), or the refusal:
// NumbersOverflow when a target point is not finite, in the world, in the plane or on the way back;
// NoNearestPoint when a stroke end or its middle has no nearest target point (an empty target
// becomes the stroke alone). Reads the target only. The points are worked on in `storage`, whose
// contents are ignored: a caller that splices again and again hands back the last result's
// worldPoints, so that a large target is not copied into freshly allocated memory on every release.
// The result is the same whatever storage comes in.
struct SplicedTarget {
  SpliceRefusal refusal = SpliceRefusal::None;
  PointSequence worldPoints;  // empty on a refusal
};
SplicedTarget spliceIntoTarget(const StrokeInPlane& stroke, const CSO& target,
                               PointSequence storage = {});

}  // namespace ml
