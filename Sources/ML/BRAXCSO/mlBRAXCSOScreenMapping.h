// Screen geometry of the tool, as plain functions of the viewer's slice list: where a world point
// is shown, how far apart two points are on the screen, the world-to-voxel matrix of the viewer's
// image, and the monotonic filter that thins a stroke along one screen axis. Internal to the
// plug-in.
//
// Every function takes the slice list as given by the viewer (it may be null). Without a slice
// list, or without a valid input image, the mapping yields NaN: NaN never counts as near, equal or
// meeting, so a drag without an image adds no point and a splice without one is refused at the
// bounding-box test.
#pragma once

#include <cstddef>

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "mlBRAXCSOPointSequence.h"

namespace ml {

class View2DSliceList;

// Device position of worldPos through the viewer's single-precision voxel mapping (the world
// point narrowed to float, mapped to voxels, then to the device). The host's success flag is not
// consulted: whatever it writes is the result. Both components NaN without a valid image.
Tvec2<float> screenPosition(const View2DSliceList* sliceList, const Tvec3<double>& worldPos);

// Squared distance in device pixels between the screen positions of two world points, in single
// precision: dx * dx + dy * dy with dx, dy = A - B (no square root; callers compare with a squared
// pixel distance). Symmetric in A and B; NaN without a valid image.
float squaredScreenDistance(const View2DSliceList* sliceList, const Tvec3<double>& worldPosA,
                            const Tvec3<double>& worldPosB);

// The transpose of the input image's SbMatrix, widened to double (row vectors become column
// vectors). All sixteen elements NaN without a valid image, so no voxel bounding box built from it
// meets any other.
Tmat4<double> worldToVoxelMatrix(const View2DSliceList* sliceList);

// The points at which the stroke does not turn back along screen axis `screenAxis` (0: device x,
// 1: device y; the filter mode's value). Walking from the end with the smaller screen coordinate
// (the first point on a tie), a point is kept when its coordinate is at least that of the last
// kept point; the result keeps the input's direction. Fewer than two points come back unchanged; a
// non-empty input gives a non-empty result. Without a valid image every coordinate is NaN and only
// the first point survives.
PointSequence monotonicFilter(const View2DSliceList* sliceList, const PointSequence& points,
                              std::size_t screenAxis);

}  // namespace ml
