// The slice a view shows, as a grey picture and the device rectangle it covers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "session/Session.h"

namespace braxcso {

struct SliceRaster {
  // Device rectangle of the slice (device coordinates: origin lower left, y up).
  double leftDevice = 0.0;
  double bottomDevice = 0.0;
  double widthDevice = 0.0;
  double heightDevice = 0.0;
  // The picture, rows top to bottom as shown; empty (0 x 0) when the image has no voxel values.
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Only the device rectangle of the session's current slice (no pixels): cheap, for every request.
SliceRaster sliceRectangle(const Session& session);

// The session's current slice, its values stretched from the slice's lowest to its highest onto
// dark to light grey (through the image's own window when it has one, as a DICOM series may;
// light to dark for an inverted image), turned so that it reads the way the view shows it.
SliceRaster rasterizeSlice(const Session& session);

// A display window: the values from centre - width / 2 to centre + width / 2 go from dark to
// light grey, those outside it are clamped. Width > 0.
using DisplayWindow = std::array<double, 2>;  // centre, width

// Whether the scene image bound as `image` has values to show: read from a file into the
// binding, or synthetic, made voxel by voxel where they are drawn (scene/SyntheticImage.h).
bool hasImageValues(const ml::SoSFMLImage& image, const SceneImage& scene);
// The value of voxel (x, y, z), which must lie inside the image; 0 without values.
float imageValue(const ml::SoSFMLImage& image, const SceneImage& scene, int x, int y, int z);

// The same for `image` (the binding of `scene`) shown by `view` (its input image): they read only
// these, so they may run on another thread (on a copy of the view, say) while nothing changes
// the image. With a window, values map through it instead of the slice's lowest to highest; an
// inverted scene image (SceneImage::inverted, MONOCHROME1) draws low values light and high ones
// dark. A synthetic image's values are made here, for the slice's voxels alone.
SliceRaster sliceRectangle(const ml::SoSFMLImage& image, const ml::View2DSliceList& view);
SliceRaster rasterizeSlice(const ml::SoSFMLImage& image, const SceneImage& scene,
                           const ml::View2DSliceList& view,
                           const std::optional<DisplayWindow>& window = std::nullopt);

}  // namespace braxcso
