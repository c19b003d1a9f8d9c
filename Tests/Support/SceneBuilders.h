// Scene builders that the plug-in's tests, property test, fuzz targets and benchmarks share:
// contours made of straight segments, their flattened paths, and mouse events as the viewer
// sends them.
#pragma once

#include <vector>

#include "CSO/CSOProcessor.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "Viewer/View2DEvent.h"

namespace ml {

class CSO;
class CSOList;
class View2DSliceList;

namespace testsupport {

// A CSO in `list` with one seed per point, joined by straight path lists, so that its flattened
// path is exactly `worldPoints`.
CSO* addStraightContour(CSOList& list, const std::vector<Tvec3<double>>& worldPoints, bool closed);

// All path points of `cso`, in path order.
std::vector<Tvec3<double>> flattenedPath(const CSO* cso);

// One mouse event at a world position, as the viewer hands it in (left button, no shift, nothing
// under the pointer); returns what process() returned.
bool sendEvent(CSOProcessor& processor, CSOList& list, View2DSliceList& sliceList,
               _View2DEventPhase phase, const Tvec3<double>& worldPos);

}  // namespace testsupport
}  // namespace ml
