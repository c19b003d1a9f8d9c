// The decision of a release: the reasons' names, the fit test, the stroke in its plane, the
// crossing guard and the spliced target.
#include "mlBRAXCSOSpliceOutcome.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "CSO/CSO.h"
#include "CSO/CSOList.h"
#include "CSO/CSOMath.h"
#include "mlBRAXCSOChainCrossing.h"
#include "mlBRAXCSOPlaneProjection.h"
#include "mlBRAXCSOScreenMapping.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {

namespace {

struct RefusalWords {
  const char* name;    // in files
  const char* phrase;  // for people
};

// Indexed by SpliceRefusal; one entry per enumerator, in order.
constexpr RefusalWords kRefusalWords[] = {
    {"", ""},
    {"stroke-too-short", "stroke too short"},
    {"stroke-not-flat", "stroke not flat"},
    {"stroke-crosses-itself", "stroke crosses itself"},
    {"contour-not-flat", "contour not flat"},
    {"stroke-too-far", "stroke too far from the contour"},
    {"stroke-in-another-plane", "stroke in another plane"},
    {"numbers-overflow", "points too far out to compute with"},
    {"crosses-contour", "crosses contour"},
    {"no-nearest-point", "no nearest contour point"},
};
static_assert(std::size(kRefusalWords) ==
                  static_cast<std::size_t>(SpliceRefusal::NoNearestPoint) + 1,
              "one name and one phrase per refusal");

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

const char* refusalName(SpliceRefusal refusal) {
  return kRefusalWords[static_cast<std::size_t>(refusal)].name;
}

const char* refusalPhrase(SpliceRefusal refusal) {
  return kRefusalWords[static_cast<std::size_t>(refusal)].phrase;
}

double StrokeFit::planeAngleDegrees() const {
  return std::acos(std::fmin(1.0, std::fabs(normalDot))) * kDegreesPerRadian;
}

StrokeFit checkStrokeFit(CSO& stroke, CSO& target, const Tmat4<double>& worldToVoxel) {
  StrokeFit fit;
  if (!stroke.isInPlane(fit.strokeNormal)) {
    fit.refusal = SpliceRefusal::StrokeNotFlat;
  } else if (CSOMath::isSelfIntersecting(&stroke)) {
    fit.refusal = SpliceRefusal::StrokeCrossesItself;
  } else if (!target.isInPlane(fit.targetNormal)) {
    fit.refusal = SpliceRefusal::ContourNotFlat;
  } else {
    fit.strokeBox = stroke.getVoxelBoundingBox(worldToVoxel);
    fit.strokeBox.augment(kStrokeBoxMarginVoxels);
    if (!fit.strokeBox.intersects(target.getVoxelBoundingBox(worldToVoxel))) {
      fit.refusal = SpliceRefusal::StrokeTooFar;
    } else {
      fit.normalDot = fit.targetNormal.dot(fit.strokeNormal);
      if (!(std::fabs(fit.normalDot) > kMinParallelNormalDot))  // NaN fails
        fit.refusal = SpliceRefusal::StrokeInOtherPlane;
    }
  }
  return fit;
}

std::optional<StrokeInPlane> strokeInPlane(const CSO& stroke, const View2DSliceList* sliceList,
                                           const Tvec3<double>& strokeNormal,
                                           std::optional<std::size_t> filterAxis) {
  StrokeInPlane inPlane;
  stroke.fillPathPointCoordinatesFlattened(inPlane.points);
  if (inPlane.points.empty()) return std::nullopt;
  if (filterAxis) {
    // The filter could drop a point that is not finite; the stroke is refused for it all the same.
    if (!allPointsFinite(inPlane.points)) return std::nullopt;
    inPlane.points = monotonicFilter(sliceList, inPlane.points, *filterAxis);
    if (inPlane.points.empty()) return std::nullopt;
  }

  // Everything is turned about the stroke's first point into the stroke's plane.
  inPlane.reference = inPlane.points.front();
  inPlane.referenceZ = static_cast<float>(inPlane.reference[2]);
  inPlane.toPlane = Rotation(strokeNormal, Tvec3<double>(0.0, 0.0, 1.0));
  // A point that is not finite in the world, or that overflows when turned about a far-away
  // reference, would find no nearest target point or be dropped from the rebuilt target.
  if (!projectPointsForwardInPlace(inPlane.points, inPlane.reference, inPlane.toPlane))
    return std::nullopt;
  return inPlane;
}

CSO* findCrossedContour(const CSOList& list, const CSO* target, const CSO* stroke,
                        const StrokeInPlane& strokeInPlane, const CSOBoundingBox& strokeBox,
                        const Tmat4<double>& worldToVoxel) {
  // Built when the first contour's box meets the stroke's, then shared by every contour.
  std::optional<SegmentIndex> strokeSegments;
  PointSequence otherPoints;  // one buffer for every contour tested
  const unsigned int numCSOs = list.numCSO();
  for (unsigned int i = 0; i < numCSOs; ++i) {
    CSO* other = list.getCSOAt(i);
    if (!other || other == target || other == stroke) continue;
    if (!strokeBox.intersects(other->getVoxelBoundingBox(worldToVoxel))) continue;
    other->fillPathPointCoordinatesFlattened(otherPoints);
    // A closed contour's edge from its last point back to its first is as real as any other.
    otherPoints = contourChain(std::move(otherPoints), other->isClosed());
    projectPointsForwardInPlace(otherPoints, strokeInPlane.reference, strokeInPlane.toPlane);
    if (!strokeSegments) strokeSegments.emplace(strokeInPlane.points);
    if (strokeSegments->meets(otherPoints)) return other;
  }
  return nullptr;
}

SplicedTarget spliceIntoTarget(const StrokeInPlane& stroke, const CSO& target,
                               PointSequence storage) {
  SplicedTarget spliced;
  PointSequence contour = std::move(storage);
  const auto refuse = [&](SpliceRefusal refusal, PointSequence& points) {
    spliced.refusal = refusal;
    points.clear();  // keeps its storage for the caller
    spliced.worldPoints = std::move(points);
    return std::move(spliced);
  };
  target.fillPathPointCoordinatesFlattened(contour);
  Rotation rotation = stroke.toPlane;
  if (!projectPointsForwardInPlace(contour, stroke.reference, rotation))
    return refuse(SpliceRefusal::NumbersOverflow, contour);

  const SpliceSection section = findSpliceSection(stroke.points, contour);
  // An end or the middle without a nearest target point (-1) would shift the walk by one or pick
  // the wrong side of the contour; only an empty target may come without one (it becomes the
  // stroke alone).
  if (!contour.empty() && (section.start < 0 || section.middle < 0 || section.end < 0))
    return refuse(SpliceRefusal::NoNearestPoint, contour);

  PointSequence points = splicedSequence(std::move(contour), section, stroke.points);
  rotation.conjugate();
  // The target's rebuild takes only finite seed points: every point must survive the way back.
  if (!projectPointsBackwardsInPlace(points, stroke.referenceZ, stroke.reference, rotation))
    return refuse(SpliceRefusal::NumbersOverflow, points);
  spliced.worldPoints = withoutRepeatedPoints(std::move(points), target.isClosed());
  return spliced;
}

}  // namespace ml
