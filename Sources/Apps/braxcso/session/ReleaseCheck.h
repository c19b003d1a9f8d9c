// Why the plug-in refuses a release: its own decision functions (mlBRAXCSOSpliceOutcome.h), called
// here in the order the plug-in calls them, so that a refused edit can name its reason. The
// plug-in itself only tells whether it notified.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "mlBRAXCSONearestIndex.h"
#include "mlBRAXCSOSpliceGeometry.h"
#include "mlBRAXCSOSpliceOutcome.h"
#include "scene/Scene.h"
#include "session/EditOutcome.h"

namespace ml {
class CSO;
class CSOList;
class View2DSliceList;
}  // namespace ml

namespace braxcso {

// What the checks found about a release, and what the rest of the decision needs to run later.
// The crossing guard is the one costly check (every segment of the stroke against every segment of
// each contour whose box meets it), so it and the splice can be left until the plug-in has
// refused: a refused release leaves every other contour and the target as they were. The stroke
// itself is gone by then, so its points in the plane are kept here.
struct ReleaseCheck {
  // Refused with the first reason found, or Applied when every check before the guard passes.
  EditOutcome outcome;
  bool guardOn = false;
  ml::StrokeFit fit;
  ml::Tmat4<double> worldToVoxel;
  std::optional<ml::StrokeInPlane> stroke;  // set when outcome is Applied
  // With the stroke: the section of the target's flattened path (targetPoints points) that the
  // splice replaces, found as the plug-in finds it (findSpliceSection on the path turned into the
  // stroke's plane); none when a path point is not finite in the plane.
  std::optional<ml::SpliceSection> section;
  std::size_t targetPoints = 0;
};

// Whether splicing by `section` drops every point of a contour of `pointCount` points, so that
// the contour becomes the stroke alone: without wrap when the section runs from index 0 to the
// last, with wrap when its two ends are the same point or neighbours (the stroke's ends are
// nearest one contour point, its middle elsewhere). Symmetric in start and end. Degenerate cases:
// an empty contour, or a section with a -1 (no nearest point), gives false.
bool sectionReplacesWholeContour(const ml::SpliceSection& section, std::size_t pointCount);

// The target's path turned into a stroke's plane, kept between the checks of one stroke: the
// target does not change while the stroke is drawn, and the plane's frame (the stroke's first
// point and its normal) seldom does, so a check whose target version and frame are those kept
// reuses the points instead of copying and turning the whole path again. The points' nearest-point
// index is made with them, so that each check's section search (three nearest points) costs far
// less than a pass over the target and finds the section the plug-in's exhaustive search finds.
struct TargetInPlane {
  int listId = 0;
  unsigned long pathChanges = 0;
  std::size_t seeds = 0;
  std::array<double, 3> reference{};
  std::array<double, 4> rotation{};
  bool finite = false;  // every point came through the turn finite
  ml::PointSequence points;
  ml::NearestPointIndex nearest;  // of points, when finite
};

// Every check the tool makes on the release of `stroke` onto `target` (both in the list) with the
// processor's fields `fields` before the crossing guard, in the tool's order. Call it just before
// the release is handed to the processor: the stroke is the CSO it drew, the target the contour
// selected at the press. A release that passes gets its section (one pass over the target's
// path, or three searches of the kept target's index) and, from it, whether it replaces the whole
// contour. `kept`, when given, holds the
// target in the plane from an earlier check and is brought up to this one (the result is the same
// with or without it). Reads the CSOs (their voxel boxes are cached on them); changes nothing a
// snapshot shows.
ReleaseCheck checkRelease(ml::CSO& stroke, ml::CSO& target, const ml::View2DSliceList& sliceList,
                          const SceneFields& fields, TargetInPlane* kept = nullptr);

// How finishRelease learns the splice's own refusal: by running the plug-in's whole splice
// (Splice), the one authority, or from the section the check kept where that tells it to the
// same answer (Section), so that a preview does not project, splice and project back the whole
// target on every drag.
enum class SpliceVerdict { Splice, Section };

// Coordinates (world units) below which a target and its stroke's frame cannot overflow on the
// way into the stroke's plane and back: far beyond any scene, far below where doubles (or the
// reference's z as a float) run out.
constexpr double kSectionVerdictMaxCoordinate = 1.0e30;

// The splice's own refusal, told from `check`'s section without splicing: NumbersOverflow when
// the target did not come into the stroke's plane finite, NoNearestPoint when a section end or
// its middle has no nearest point; None when the target's points come back into the world
// finite. What spliceIntoTarget gives for the same stroke and target, the same pass's results read
// again, but for the stroke's own points on the way back, which findReleaseSplice turns back (and
// refuses as NumbersOverflow) itself; nullopt where the section cannot tell (an empty target, a
// check that refused, or a target or stroke frame so far out (beyond kSectionVerdictMaxCoordinate)
// that the way back could overflow).
std::optional<ml::SpliceRefusal> spliceRefusalFromSection(const ReleaseCheck& check,
                                                          const ml::CSO& target);

// The release's outcome with the rest of the decision: `check.outcome` when it is a refusal; else
// CrossesContour for the first contour of `list` (other than `target` and `stroke`, which may be
// null once the stroke is gone) that the stroke crosses when the guard is on; then the splice's
// own refusal (NumbersOverflow, NoNearestPoint), found as `verdict` says; else Applied.
// `sceneIdOf` gives the id a list CSO is shown with. Reads the list; changes nothing a snapshot
// shows.
EditOutcome finishRelease(const ReleaseCheck& check, ml::CSOList& list, const ml::CSO& target,
                          const ml::CSO* stroke,
                          const std::function<int(const ml::CSO&)>& sceneIdOf,
                          SpliceVerdict verdict = SpliceVerdict::Splice);

}  // namespace braxcso
