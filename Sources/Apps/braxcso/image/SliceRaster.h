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
  // Device rectangle of the slice (device coordinates: origin lower left, y up), or of the part of
  // it the picture shows.
  double leftDevice = 0.0;
  double bottomDevice = 0.0;
  double widthDevice = 0.0;
  double heightDevice = 0.0;
  // The picture, rows top to bottom as shown; empty (0 x 0) when the image has no voxel values.
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// A part of the slice's upright picture at the image's own resolution (`columns` x `rows`, one
// per voxel, rows top to bottom as shown): columns left .. right - 1 and rows top .. bottom - 1,
// made `width` x `height` pixels (1 .. right - left and 1 .. bottom - top: never more pixels than
// voxels).
struct PictureRegion {
  int columns = 0;
  int rows = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width = 0;
  int height = 0;
};

// How values turn grey: `low` .. `high` go from dark to light grey (light to dark when inverted),
// those outside are clamped.
struct GreyScale {
  float low = 0.0f;
  float high = 0.0f;
  bool inverted = false;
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

// The grey scale rasterizeSlice uses for the shown slice: through `window`, or from the slice's
// lowest to its highest value (which reads every voxel of the slice; where they are equal, the
// picture stretches them over a range of 1). An image without values gives 0 .. 0.
GreyScale sliceGreyScale(const ml::SoSFMLImage& image, const SceneImage& scene,
                         const ml::View2DSliceList& view,
                         const std::optional<DisplayWindow>& window = std::nullopt);

// The part of the shown slice that falls in the view's viewport, with one voxel more on each
// side where the slice goes on (so that a picture drawn smoothed has its true neighbours at the
// viewport's edges), at `scale` picture pixels per device pixel (the screen's pixels per device
// pixel): where the region shows on fewer pixels than it has voxels it gets as many pixels as it
// covers (rounded up), else one per voxel; at most kMaxViewportPixels on each side.
// Preconditions: `view` has a valid input image; scale > 0. Degenerate cases: a slice that does
// not reach into the viewport gives the whole slice, sized as it shows. Symmetries: a view that
// shows the slice mirrored left to right (or top to bottom) gives the same region, since the
// picture is upright as shown; moving the slice by whole voxels moves the region with it.
PictureRegion shownPictureRegion(const ml::SoSFMLImage& image, const ml::View2DSliceList& view,
                                 double scale);
// The whole slice at the image's own resolution.
PictureRegion wholePictureRegion(const ml::SoSFMLImage& image, const ml::View2DSliceList& view);

// A shown slice to make pictures of on another thread: the image binding and the scene image it
// binds, which nothing changes while a picture is made (the caller sees to that), and copies of
// the view and of the window.
struct SliceSource {
  const ml::SoSFMLImage* image = nullptr;
  const SceneImage* scene = nullptr;
  ml::View2DSliceList view;
  std::optional<DisplayWindow> window;
};

// The picture of `region` of the shown slice (upright, as rasterizeSlice turns it) through
// `grey`, with the device rectangle of the region. Each picture pixel is the mean (rounded to the
// nearest, halves up) of the grey levels of the voxels it covers, so that where pixels map one to
// one onto voxels they are the grey levels rasterizeSlice gives; a pixel that covers more than
// kMaxPictureSamples voxels along a side takes that many, evenly spaced (about what a smoothed
// scaling on the screen reads, so that a picture costs its own pixels and not the slice's voxels;
// it still reads every voxel of a slice shown whole or at full size). `region` must lie in the
// slice with 1 <= width <= right - left and 1 <= height <= bottom - top; no pixels without image
// values.
constexpr int kMaxPictureSamples = 2;
SliceRaster rasterizeSliceRegion(const ml::SoSFMLImage& image, const SceneImage& scene,
                                 const ml::View2DSliceList& view, const GreyScale& grey,
                                 const PictureRegion& region);

}  // namespace braxcso
