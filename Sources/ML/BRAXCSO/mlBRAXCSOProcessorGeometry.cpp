// The processor's geometry operations under the names of the tool's design. Each forwards to
// the plain function that computes it (mlBRAXCSOScreenMapping.h, mlBRAXCSOPlaneProjection.h,
// mlBRAXCSOSpliceGeometry.h, mlBRAXCSOChainCrossing.h), where its preconditions, degenerate cases
// and symmetries are stated.
#include <cstddef>

#include "mlBRAXCSOChainCrossing.h"
#include "mlBRAXCSOPlaneProjection.h"
#include "mlBRAXCSOProcessor.h"
#include "mlBRAXCSOScreenMapping.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {

void BRAXCSOProcessor::_getScreenPosition(View2DSliceList* sliceList, const Tvec3<double>& worldPos,
                                          Tvec2<float>& devicePos) {
  // Both components are overwritten whatever they held, so without a valid image the caller gets
  // NaN and not its earlier values.
  devicePos = screenPosition(sliceList, worldPos);
}

float BRAXCSOProcessor::_getScreenDistance(View2DSliceList* sliceList,
                                           const Tvec3<double>& worldPosA,
                                           const Tvec3<double>& worldPosB) {
  // The result stays squared: points 3 pixels apart in x and 4 in y give 25, so a limit of 5
  // pixels has to be compared as 25.
  return squaredScreenDistance(sliceList, worldPosA, worldPosB);
}

void BRAXCSOProcessor::FillWorldToVoxelMatrixFromSliceList(View2DSliceList* sliceList,
                                                           Tmat4<double>& worldToVoxel) {
  worldToVoxel = worldToVoxelMatrix(sliceList);
}

void BRAXCSOProcessor::ProjectPointsForward(PointSequence& points, const Tvec3<double>& reference,
                                            Rotation& rotation) {
  // The sequence is input and output at once, so a caller that still needs the unprojected points
  // must copy them first.
  projectPointsForwardInPlace(points, reference, rotation);
}

void BRAXCSOProcessor::ProjectPointsBackwards(PointSequence& points, float z,
                                              const Tvec3<double>& reference, Rotation& rotation) {
  projectPointsBackwardsInPlace(points, z, reference, rotation);
}

void BRAXCSOProcessor::MonotonicFilter(View2DSliceList* sliceList, PointSequence& points,
                                       MonotonicFilterModes mode) {
  // The mode's numeric value is used directly as a component index into a two-component device
  // position, so the enum values must stay 0 and 1. The filter returns a separate sequence, which
  // then replaces the input.
  points = monotonicFilter(sliceList, points, static_cast<std::size_t>(mode));
}

SpliceRange BRAXCSOProcessor::FindClosestStartEndIndices(const PointSequence& stroke,
                                                         const PointSequence& contour) {
  return findSpliceRange(stroke, contour);
}

bool BRAXCSOProcessor::ContoursIntersect(const PointSequence& first, const SegmentIndex& second) {
  // The index belongs to the second chain and does the test, while the first is passed as plain
  // points.
  return second.meets(first);
}

}  // namespace ml
