// Why the plug-in refuses a release: the checks it makes before it splices, made again here with
// the same host operations in the same order, so that a refused edit can name its reason. The
// plug-in itself only tells whether it notified.
#pragma once

#include <functional>
#include <vector>

#include "CSO/CSOBoundingBox.h"
#include "EditOutcome.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "LinearAlgebra/mlRotation.h"
#include "Scene.h"

namespace ml {
class CSO;
class CSOList;
class View2DSliceList;
}  // namespace ml

namespace braxcso {

// What the checks found about a release, and what the crossing guard needs to run later. The
// guard is the one costly check (every segment of the stroke against every segment of each contour
// whose box meets it), so it can be left until the plug-in has refused: a refused release leaves
// every other contour as it was.
struct ReleaseCheck {
  // Refused with the first reason found, or Applied when every check but the guard passes.
  EditOutcome outcome;
  bool guardOn = false;
  // The target's points overflow when turned into the stroke's plane (checked after the guard).
  bool targetOverflows = false;
  std::vector<ml::Tvec3<double>> strokeInPlane;  // the stroke as the guard compares it
  ml::CSOBoundingBox strokeBox;                  // its voxel box, widened
  ml::Tmat4<double> worldToVoxel;
  ml::Tvec3<double> reference;  // the point everything is turned about
  ml::Rotation toPlane;
};

// Every check the tool makes on the release of `stroke` onto `target` (both in `list`) with the
// processor's fields `fields`, but the crossing guard, in the tool's order. Call it just before the
// release is handed to the processor: the stroke is the CSO it drew, the target the contour
// selected at the press. Reads the list (its voxel boxes are cached on the CSOs); changes nothing a
// snapshot shows.
ReleaseCheck checkRelease(ml::CSO& stroke, ml::CSO& target, const ml::View2DSliceList& sliceList,
                          const SceneFields& fields);

// The release's outcome with the crossing guard: `check.outcome` when it is a refusal; else
// CrossesContour for the first contour of `list` (other than `target` and `stroke`, which may be
// null once the stroke is gone) that the stroke crosses, then NumbersOverflow when the target
// overflows, else Applied. `sceneIdOf` gives the id a list CSO is shown with. Overflows that only
// the splice itself meets (turning the rebuilt points back out of the plane) are not foreseen:
// the caller names those NumbersOverflow.
EditOutcome finishRelease(const ReleaseCheck& check, ml::CSOList& list, const ml::CSO& target,
                          const ml::CSO* stroke,
                          const std::function<int(const ml::CSO&)>& sceneIdOf);

}  // namespace braxcso
