// A small fixture shared by the contour-geometry tests: an axial viewer whose device coordinates
// are a known affine function of world x and y.
#pragma once

#include <array>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "mlBRAXCSOPointSequence.h"

namespace ml {

// A 100 x 100 x 1 image with 1 mm voxels, its origin at the world origin and its axes along the
// world axes, shown axially in a 100 x 100 pixel viewport at zoom 2. The slice fits the viewport
// at zoom 1 (1 pixel per mm), so device = 2 * world - 50 on both axes: every integer or
// half-integer device position has an exactly representable world position.
struct AxialViewAtZoom2 {
  static constexpr int kImageSizeVoxels = 100;
  static constexpr int kViewportPixels = 100;
  static constexpr double kZoom = 2.0;
  static constexpr double kPixelsPerMm = 2.0;
  // Device position of the viewport centre, where the image centre (50 mm) is shown.
  static constexpr double kCentreDevice = 50.0;
  static constexpr double kCentreWorldMm = 50.0;
  // World z of slice 0's plane (voxel centres).
  static constexpr double kSliceWorldZMm = 0.5;

  AxialViewAtZoom2() {
    const std::array<double, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    image.setImage(Tvec3<int>(kImageSizeVoxels, kImageSizeVoxels, 1), Tvec3<double>(1.0),
                   Tvec3<double>(0.0), identity);
    sliceList.setInputImage(&image);
    sliceList.setSliceOrientation(View2DSliceList::AXIAL);
    sliceList.setSlice(0);
    sliceList.setViewport(kViewportPixels, kViewportPixels);
    sliceList.setZoom(kZoom);
  }

  // The world point on the slice plane that is shown at device position (deviceX, deviceY).
  static Tvec3<double> worldAtDevice(double deviceX, double deviceY) {
    return Tvec3<double>(kCentreWorldMm + (deviceX - kCentreDevice) / kPixelsPerMm,
                         kCentreWorldMm + (deviceY - kCentreDevice) / kPixelsPerMm, kSliceWorldZMm);
  }

  SoSFMLImage image;
  View2DSliceList sliceList;
};

}  // namespace ml
