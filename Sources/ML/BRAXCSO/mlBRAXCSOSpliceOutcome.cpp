// Refusal names and the stroke fit test.
#include "mlBRAXCSOSpliceOutcome.h"

#include <cmath>
#include <iterator>

#include "CSO/CSO.h"
#include "CSO/CSOMath.h"

namespace ml {

namespace {

// Indexed by SpliceRefusal; one entry per enumerator, in order.
constexpr const char* kRefusalNames[] = {
    "",
    "stroke too short",
    "stroke not flat",
    "stroke crosses itself",
    "contour not flat",
    "boxes miss",
    "planes not parallel",
    "points not finite",
    "crosses another contour",
    "no nearest contour point",
};
static_assert(std::size(kRefusalNames) ==
                  static_cast<std::size_t>(SpliceRefusal::kNoNearestPoint) + 1,
              "one name per refusal");

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

const char* spliceRefusalName(SpliceRefusal refusal) {
  return kRefusalNames[static_cast<std::size_t>(refusal)];
}

double StrokeFit::planeAngleDegrees() const {
  return std::acos(std::fmin(1.0, std::fabs(normalDot))) * kDegreesPerRadian;
}

StrokeFit checkStrokeFit(CSO& stroke, CSO& target, const Tmat4<double>& worldToVoxel) {
  StrokeFit fit;
  if (!stroke.isInPlane(fit.strokeNormal)) {
    fit.refusal = SpliceRefusal::kStrokeNotFlat;
  } else if (CSOMath::isSelfIntersecting(&stroke)) {
    fit.refusal = SpliceRefusal::kStrokeCrossesItself;
  } else if (!target.isInPlane(fit.targetNormal)) {
    fit.refusal = SpliceRefusal::kContourNotFlat;
  } else {
    fit.strokeBox = stroke.getVoxelBoundingBox(worldToVoxel);
    fit.strokeBox.augment(kStrokeBoxMarginVoxels);
    if (!fit.strokeBox.intersects(target.getVoxelBoundingBox(worldToVoxel))) {
      fit.refusal = SpliceRefusal::kBoxesMiss;
    } else {
      fit.normalDot = fit.targetNormal.dot(fit.strokeNormal);
      if (!(std::fabs(fit.normalDot) > kMinParallelNormalDot))  // NaN fails
        fit.refusal = SpliceRefusal::kPlanesNotParallel;
    }
  }
  return fit;
}

}  // namespace ml
