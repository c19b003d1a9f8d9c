#include "session/ReleaseCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "CSO/CSO.h"
#include "CSO/CSOList.h"
#include "mlBRAXCSOPlaneProjection.h"
#include "mlBRAXCSOScreenMapping.h"

namespace braxcso {

namespace {

EditOutcome refused(Refusal refusal) {
  EditOutcome outcome;
  outcome.result = EditResult::Refused;
  outcome.refusal = refusal;
  return outcome;
}

// The screen axis of the monotonic filter when it is on: the value of the filter mode's name,
// X (0) for a name the processor's field would not take, as the field then keeps its default.
std::optional<std::size_t> filterAxisOf(const SceneFields& fields) {
  if (!fields.filteringOn) return std::nullopt;
  for (const auto& entry : kFilterModeNames.entries)
    if (fields.filterMode == entry.name) return static_cast<std::size_t>(entry.value);
  return 0;
}

}  // namespace

bool sectionReplacesWholeContour(const ml::SpliceSection& section, std::size_t pointCount) {
  if (pointCount == 0 || section.start < 0 || section.middle < 0 || section.end < 0) return false;
  const long low = std::min(section.start, section.end);
  const long high = std::max(section.start, section.end);
  if (section.wraps) return high - low <= 1;
  return low == 0 && high == static_cast<long>(pointCount) - 1;
}

ReleaseCheck checkRelease(ml::CSO& stroke, ml::CSO& target, const ml::View2DSliceList& sliceList,
                          const SceneFields& fields, TargetInPlane* kept) {
  ReleaseCheck check;
  check.guardOn = fields.discardIntersectingContours;
  if (stroke.numSeedPoints() < ml::kMinStrokeSeedPoints) {
    check.outcome = refused(Refusal::StrokeTooShort);
    return check;
  }
  check.worldToVoxel = ml::worldToVoxelMatrix(&sliceList);
  check.fit = ml::checkStrokeFit(stroke, target, check.worldToVoxel);
  if (!check.fit.fits()) {
    check.outcome = refused(check.fit.refusal);
    if (check.fit.refusal == Refusal::StrokeInOtherPlane)
      check.outcome.angleDegrees = check.fit.planeAngleDegrees();
    return check;
  }
  check.stroke =
      ml::strokeInPlane(stroke, &sliceList, check.fit.strokeNormal, filterAxisOf(fields));
  if (!check.stroke) {
    check.outcome = refused(Refusal::NumbersOverflow);
    return check;
  }
  check.outcome.result = EditResult::Applied;
  TargetInPlane fresh;
  TargetInPlane& inPlane = kept ? *kept : fresh;
  const ml::Tvec3<double>& q = check.stroke->reference;
  const ml::Rotation& r = check.stroke->toPlane;
  const std::array<double, 3> reference{q[0], q[1], q[2]};
  const std::array<double, 4> rotation{r.getX(), r.getY(), r.getZ(), r.getW()};
  if (!kept || inPlane.listId != target.getId() ||
      inPlane.pathChanges != target.getPathChangeCount() ||
      inPlane.seeds != target.numSeedPoints() || inPlane.reference != reference ||
      inPlane.rotation != rotation) {
    inPlane.listId = target.getId();
    inPlane.pathChanges = target.getPathChangeCount();
    inPlane.seeds = target.numSeedPoints();
    inPlane.reference = reference;
    inPlane.rotation = rotation;
    target.fillPathPointCoordinatesFlattened(inPlane.points);
    inPlane.finite = ml::projectPointsForwardInPlace(inPlane.points, q, r);
    inPlane.nearest = kept && inPlane.finite ? ml::BuildNearestPointIndex(inPlane.points)
                                             : ml::NearestPointIndex{};
  }
  check.targetPoints = inPlane.points.size();
  // A check made once searches the path itself, as the plug-in does: an index costs more than it
  // saves on one search.
  if (inPlane.finite)
    check.section = kept ? ml::FindSpliceSectionIndexed(check.stroke->points, inPlane.nearest)
                         : ml::findSpliceSection(check.stroke->points, inPlane.points);
  check.outcome.replacesWholeContour =
      check.section && sectionReplacesWholeContour(*check.section, check.targetPoints);
  return check;
}

std::optional<ml::SpliceRefusal> spliceRefusalFromSection(const ReleaseCheck& check,
                                                          const ml::CSO& target) {
  if (check.outcome.result != EditResult::Applied || !check.stroke || check.targetPoints == 0)
    return std::nullopt;
  // The check turned the same path into the plane with the same frame as the splice does: a
  // point that did not come through finite there fails the splice the same way.
  if (!check.section) return ml::SpliceRefusal::NumbersOverflow;
  const ml::SpliceSection& section = *check.section;
  if (section.start < 0 || section.middle < 0 || section.end < 0)
    return ml::SpliceRefusal::NoNearestPoint;
  // Left: whether every point comes back into the world finite. The stroke's points are the
  // inserted ones (findReleaseSplice turns them back itself); a kept target point turned about
  // the reference and back stays within a few times the largest coordinate of either, which is
  // finite (in a float too, for the reference's z) while both stay below the bound.
  auto within = [](const ml::Tvec3<double>& v) {
    for (std::size_t k = 0; k < 3; ++k)
      if (!(std::fabs(v[k]) < kSectionVerdictMaxCoordinate)) return false;
    return true;
  };
  const ml::CSOBoundingBox box = target.getWorldBoundingBox();
  if (!box.isValid() || box.isEmpty() || !within(box.getMin()) || !within(box.getMax()) ||
      !within(check.stroke->reference))
    return std::nullopt;
  return ml::SpliceRefusal::None;
}

EditOutcome finishRelease(const ReleaseCheck& check, ml::CSOList& list, const ml::CSO& target,
                          const ml::CSO* stroke,
                          const std::function<int(const ml::CSO&)>& sceneIdOf,
                          SpliceVerdict verdict) {
  if (check.outcome.result == EditResult::Refused || !check.stroke) return check.outcome;
  if (check.guardOn) {
    if (const ml::CSO* crossed = ml::findCrossedContour(list, &target, stroke, *check.stroke,
                                                        check.fit.strokeBox, check.worldToVoxel)) {
      EditOutcome outcome = refused(Refusal::CrossesContour);
      outcome.crossedContourId = sceneIdOf(*crossed);
      return outcome;
    }
  }
  std::optional<Refusal> refusal;
  if (verdict == SpliceVerdict::Section) refusal = spliceRefusalFromSection(check, target);
  if (!refusal) refusal = ml::spliceIntoTarget(*check.stroke, target).refusal;
  if (*refusal != Refusal::None) return refused(*refusal);
  return check.outcome;
}

}  // namespace braxcso
