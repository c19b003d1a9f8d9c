// Why the plug-in refuses a release: the checks it makes before it splices, made again here with
// the same host operations in the same order, so that a refused edit can name its reason. The
// plug-in itself only tells whether it notified.
#pragma once

#include <functional>

#include "EditOutcome.h"
#include "Scene.h"

namespace ml {
class CSO;
class CSOList;
class View2DSliceList;
}  // namespace ml

namespace braxcso {

// The first check that the release of `stroke` onto `target` (both in `list`) fails, with the
// processor's fields `fields`, as an outcome with result Refused; result Applied when every check
// passes. `sceneIdOf` gives the id a list CSO is shown with (for "crosses contour N").
//
// Call it just before the release is handed to the processor: the stroke is the CSO it drew,
// the target the contour selected at the press. Reads the list (its voxel boxes are cached on the
// CSOs); changes nothing a snapshot shows. Overflows that only the splice itself meets (turning the
// rebuilt points back out of the plane) are not foreseen: the caller names those NumbersOverflow.
EditOutcome checkRelease(ml::CSOList& list, ml::CSO& stroke, ml::CSO& target,
                         const ml::View2DSliceList& sliceList, const SceneFields& fields,
                         const std::function<int(const ml::CSO&)>& sceneIdOf);

}  // namespace braxcso
