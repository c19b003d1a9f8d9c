/*
 * Turns the slice a view shows into an upright 8-bit grey picture and works out the device
 * rectangle it covers. The rectangle and the picture's orientation both come from projecting two
 * opposite corners of the slice to the screen. A picture needs a grey scale and a region first,
 * from sliceGreyScale and from wholePictureRegion or shownPictureRegion; rasterizeSliceRegion then
 * reads voxels of that region, maps them to grey and averages them into pixels. The functions
 * share no state and hand everything on through arguments and results.
 */
#include "image/SliceRaster.h"

#include <algorithm>
#include <cmath>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "scene/Limits.h"
#include "scene/SyntheticImage.h"

namespace braxcso {

namespace {

// The brightest voxel shows as this grey, so that light contour colours stand out against it.
constexpr float kMaxGreyLevel = 215.0f;
// Voxel centres lie half a voxel inside their cell.
constexpr double kVoxelCentreOffset = 0.5;
// A picture's size in pixels is rounded up, less this, so that a size that is whole but for the
// rounding of its product does not gain a pixel.
constexpr double kPixelRoundingSlack = 1e-9;

// Device position of an in-plane voxel coordinate of the shown slice.
ml::Tvec2<double> deviceOfSliceVoxel(const ml::SoSFMLImage& image, const ml::View2DSliceList& view,
                                     double voxelH, double voxelV) {
  // In the plane, 0 and the voxel count are the slice's outer edges; across it, the point sits in
  // the middle of the voxel layer.
  ml::Tvec3<double> voxelPos;
  voxelPos[static_cast<std::size_t>(view.getHorizontalAxis())] = voxelH;
  voxelPos[static_cast<std::size_t>(view.getVerticalAxis())] = voxelV;
  voxelPos[static_cast<std::size_t>(view.getSliceAxis())] = view.getSlice() + kVoxelCentreOffset;
  ml::Tvec2<double> devicePos;
  view.mapWorldToDevice(image.mapVoxelToWorld(voxelPos), devicePos);
  return devicePos;
}

// The shown slice's voxel axes as the upright picture reads them: value(col, row) is the value
// of the voxel at picture column `col` and row `row` (rows top to bottom on the screen). An image
// may run right to left or top to bottom on the screen; the picture is drawn upright.
struct PictureAxes {
  std::size_t h = 0;
  std::size_t v = 0;
  std::size_t s = 0;
  int columns = 0;
  int rows = 0;
  int slice = 0;
  bool hGrowsRight = true;
  bool vGrowsUp = true;

  // Undoes the mirroring: with 4 columns that run right to left, picture column 0 reads voxel 3.
  // Rows count downwards while device y grows upwards, so it is the axis that grows up that needs
  // the flip.
  float value(const ml::SoSFMLImage& image, const SceneImage& scene, int col, int row) const {
    int voxel[3] = {0, 0, 0};
    voxel[h] = hGrowsRight ? col : columns - 1 - col;
    voxel[v] = vGrowsUp ? rows - 1 - row : row;
    voxel[s] = slice;
    return imageValue(image, scene, voxel[0], voxel[1], voxel[2]);
  }
};

// Compares the projected corner at (0, 0) with the one at (columns, rows) to find which way each
// axis runs. Equal positions count as growing right and up, so a slice of no extent on the screen
// still gets an orientation.
PictureAxes pictureAxes(const ml::SoSFMLImage& image, const ml::View2DSliceList& view) {
  PictureAxes axes;
  axes.h = static_cast<std::size_t>(view.getHorizontalAxis());
  axes.v = static_cast<std::size_t>(view.getVerticalAxis());
  axes.s = static_cast<std::size_t>(view.getSliceAxis());
  const auto size = image.getImageSize();
  axes.columns = size[axes.h];
  axes.rows = size[axes.v];
  axes.slice = view.getSlice();
  const ml::Tvec2<double> corner0 = deviceOfSliceVoxel(image, view, 0.0, 0.0);
  const ml::Tvec2<double> corner1 = deviceOfSliceVoxel(image, view, axes.columns, axes.rows);
  axes.hGrowsRight = corner1[0] >= corner0[0];
  axes.vGrowsUp = corner1[1] >= corner0[1];
  return axes;
}

// The picture columns (or rows) from `first` to `last` - 1 split into `pixels` runs, each the
// voxels one pixel covers (pixels <= last - first): all of them, or kMaxPictureSamples evenly
// spaced where the run is longer.
std::vector<std::vector<int>> pixelSamples(int first, int last, int pixels) {
  // long long keeps p * count from overflowing int. Each run ends where the next begins, so no
  // voxel is skipped or shared between runs: 5 columns in 2 pixels give 0..1 and 2..4. As pixels
  // <= count, each run holds at least one voxel, which the averaging in rasterizeSliceRegion
  // relies on for its divisor.
  const long long count = last - first;
  std::vector<std::vector<int>> samples(static_cast<std::size_t>(pixels));
  for (int p = 0; p < pixels; ++p) {
    const int begin = first + static_cast<int>(p * count / pixels);
    const int end = first + static_cast<int>((p + 1) * count / pixels);
    std::vector<int>& run = samples[static_cast<std::size_t>(p)];
    if (end - begin <= kMaxPictureSamples) {
      for (int i = begin; i < end; ++i) run.push_back(i);
    } else {
      // Takes the middle of each of kMaxPictureSamples equal parts. For the run 2..4 (begin 2, end
      // 5) that is 2 + 3 / 4 = 2 and 2 + 9 / 4 = 4.
      for (int k = 0; k < kMaxPictureSamples; ++k)
        run.push_back(begin + (2 * k + 1) * (end - begin) / (2 * kMaxPictureSamples));
    }
  }
  return samples;
}

}  // namespace

SliceRaster sliceRectangle(const Session& session) {
  return sliceRectangle(session.image(), session.sliceList());
}

SliceRaster rasterizeSlice(const Session& session) {
  return rasterizeSlice(session.image(), session.scene().image, session.sliceList(),
                        session.scene().image.window);
}

bool hasImageValues(const ml::SoSFMLImage& image, const SceneImage& scene) {
  return image.hasVoxelValues() || scene.hasContent();
}

float imageValue(const ml::SoSFMLImage& image, const SceneImage& scene, int x, int y, int z) {
  // Values read into the binding win over synthetic ones.
  if (image.hasVoxelValues()) return image.getVoxelValue(x, y, z);
  return scene.hasContent() ? voxelValue(scene, image, x, y, z) : 0.0f;
}

SliceRaster sliceRectangle(const ml::SoSFMLImage& image, const ml::View2DSliceList& view) {
  const auto size = image.getImageSize();
  const int nh = size[static_cast<std::size_t>(view.getHorizontalAxis())];
  const int nv = size[static_cast<std::size_t>(view.getVerticalAxis())];
  const ml::Tvec2<double> corner0 = deviceOfSliceVoxel(image, view, 0.0, 0.0);
  const ml::Tvec2<double> corner1 = deviceOfSliceVoxel(image, view, nh, nv);
  SliceRaster raster;
  // A mirrored view swaps the corners, hence the minimum here and the absolute differences below.
  raster.leftDevice = std::min(corner0[0], corner1[0]);
  raster.bottomDevice = std::min(corner0[1], corner1[1]);
  raster.widthDevice = std::fabs(corner1[0] - corner0[0]);
  raster.heightDevice = std::fabs(corner1[1] - corner0[1]);
  return raster;
}

SliceRaster rasterizeSlice(const ml::SoSFMLImage& image, const SceneImage& scene,
                           const ml::View2DSliceList& view,
                           const std::optional<DisplayWindow>& window) {
  // Without values the caller still gets the rectangle, with an empty picture.
  if (!hasImageValues(image, scene)) return sliceRectangle(image, view);
  return rasterizeSliceRegion(image, scene, view, sliceGreyScale(image, scene, view, window),
                              wholePictureRegion(image, view));
}

GreyScale sliceGreyScale(const ml::SoSFMLImage& image, const SceneImage& scene,
                         const ml::View2DSliceList& view,
                         const std::optional<DisplayWindow>& window) {
  GreyScale grey;
  grey.inverted = scene.inverted;
  // A window settles the scale without reading a voxel: centre 40 and width 400 give -160 .. 240.
  if (window) {
    grey.low = static_cast<float>((*window)[0] - (*window)[1] / 2.0);
    grey.high = static_cast<float>((*window)[0] + (*window)[1] / 2.0);
    return grey;
  }
  if (!hasImageValues(image, scene)) return grey;
  const PictureAxes axes = pictureAxes(image, view);
  bool first = true;
  for (int row = 0; row < axes.rows; ++row) {
    for (int col = 0; col < axes.columns; ++col) {
      const float value = axes.value(image, scene, col, row);
      // The first voxel sets both ends, so that the default 0 does not widen the range: values 100
      // .. 300 must not give 0 .. 300.
      if (first) grey.low = grey.high = value;
      first = false;
      grey.low = std::min(grey.low, value);
      grey.high = std::max(grey.high, value);
    }
  }
  return grey;
}

PictureRegion wholePictureRegion(const ml::SoSFMLImage& image, const ml::View2DSliceList& view) {
  const PictureAxes axes = pictureAxes(image, view);
  PictureRegion region;
  // left and top stay 0, and the picture gets one pixel per voxel.
  region.columns = region.right = region.width = axes.columns;
  region.rows = region.bottom = region.height = axes.rows;
  return region;
}

// Clips the slice's device rectangle to the viewport, turns what is left into columns and rows,
// and then picks the pixel count from the size of that part on the screen.
PictureRegion shownPictureRegion(const ml::SoSFMLImage& image, const ml::View2DSliceList& view,
                                 double scale) {
  PictureRegion region = wholePictureRegion(image, view);
  const SliceRaster rect = sliceRectangle(image, view);
  const double viewportWidth = view.getViewportWidth();
  const double viewportHeight = view.getViewportHeight();
  const double xLow = std::max(rect.leftDevice, 0.0);
  const double xHigh = std::min(rect.leftDevice + rect.widthDevice, viewportWidth);
  const double yLow = std::max(rect.bottomDevice, 0.0);
  const double yHigh = std::min(rect.bottomDevice + rect.heightDevice, viewportHeight);
  // If nothing overlaps, the region stays the whole slice. The tests on width and height also keep
  // the divisions below from dividing by zero.
  if (xLow < xHigh && yLow < yHigh && rect.widthDevice > 0.0 && rect.heightDevice > 0.0) {
    // Picture columns run left to right and rows top to bottom on the screen.
    const double columnsPerPixel = region.columns / rect.widthDevice;
    const double rowsPerPixel = region.rows / rect.heightDevice;
    const double top = rect.bottomDevice + rect.heightDevice;
    auto within = [](double at, int count) {
      return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(count)));
    };
    // Rounds outwards, adds the neighbour voxel and clamps to the slice. For 100 columns on 200
    // device units starting at -50, in a viewport 100 wide, left is 25 - 1 = 24 and right is 75 +
    // 1 = 76.
    region.left =
        within(std::floor((xLow - rect.leftDevice) * columnsPerPixel) - 1, region.columns);
    region.right =
        within(std::ceil((xHigh - rect.leftDevice) * columnsPerPixel) + 1, region.columns);
    // Rows are measured down from the slice's upper edge, so the high y limit gives the top row
    // and the low one the bottom row.
    region.top = within(std::floor((top - yHigh) * rowsPerPixel) - 1, region.rows);
    region.bottom = within(std::ceil((top - yLow) * rowsPerPixel) + 1, region.rows);
  }
  // As many pixels as the region covers on the screen, never more than it has voxels.
  auto pixels = [scale](int voxels, double devicePerVoxel) {
    // 52 voxels at 0.5 device units each and scale 1 get 26 pixels; at 2 units each they would
    // show on 104 but get 52. The minimum is taken in double, before the cast, so that a strong
    // zoom cannot exceed what int holds.
    const double shown = std::ceil(voxels * devicePerVoxel * scale - kPixelRoundingSlack);
    return std::clamp(static_cast<int>(std::min<double>(voxels, shown)), 1, kMaxViewportPixels);
  };
  region.width = pixels(region.right - region.left, rect.widthDevice / region.columns);
  region.height = pixels(region.bottom - region.top, rect.heightDevice / region.rows);
  return region;
}

SliceRaster rasterizeSliceRegion(const ml::SoSFMLImage& image, const SceneImage& scene,
                                 const ml::View2DSliceList& view, const GreyScale& grey,
                                 const PictureRegion& region) {
  const SliceRaster whole = sliceRectangle(image, view);
  SliceRaster raster = whole;
  // The rectangle is worked out again from whole voxels, since the region's edges need not meet
  // the viewport's. Rows count from the top but bottomDevice from below, hence rows - bottom.
  raster.leftDevice = whole.leftDevice + whole.widthDevice * region.left / region.columns;
  raster.widthDevice = whole.widthDevice * (region.right - region.left) / region.columns;
  raster.bottomDevice =
      whole.bottomDevice + whole.heightDevice * (region.rows - region.bottom) / region.rows;
  raster.heightDevice = whole.heightDevice * (region.bottom - region.top) / region.rows;
  if (!hasImageValues(image, scene)) return raster;

  const PictureAxes axes = pictureAxes(image, view);
  const std::vector<std::vector<int>> columns =
      pixelSamples(region.left, region.right, region.width);
  const std::vector<std::vector<int>> rows = pixelSamples(region.top, region.bottom, region.height);
  // A slice of one single value would divide by zero; with a range of 1 it comes out at level 0,
  // or at the lightest grey when inverted.
  const float range = grey.high > grey.low ? grey.high - grey.low : 1.0f;
  // With low 0 and high 100, the value 50 gives 0.5 * 215 = 107.5, rounded to 108.
  auto greyLevel = [&](float value) {
    const float level = std::clamp((value - grey.low) / range, 0.0f, 1.0f);
    return std::lround((grey.inverted ? 1.0f - level : level) * kMaxGreyLevel);
  };
  raster.width = region.width;
  raster.height = region.height;
  raster.pixels.resize(static_cast<std::size_t>(region.width) *
                       static_cast<std::size_t>(region.height));
  // One row of sums serves all picture rows in turn, so it must be cleared at the start of each.
  std::vector<long> sums(static_cast<std::size_t>(region.width));
  for (int y = 0; y < region.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0L);
    for (int row : rows[static_cast<std::size_t>(y)])
      for (int x = 0; x < region.width; ++x)
        for (int col : columns[static_cast<std::size_t>(x)])
          sums[static_cast<std::size_t>(x)] += greyLevel(axes.value(image, scene, col, row));
    const long rowSamples = static_cast<long>(rows[static_cast<std::size_t>(y)].size());
    for (int x = 0; x < region.width; ++x) {
      const long samples =
          rowSamples * static_cast<long>(columns[static_cast<std::size_t>(x)].size());
      // Adding half the divisor rounds the mean to the nearest: levels 10 and 11 give (21 + 1) / 2
      // = 11. A mean cannot exceed kMaxGreyLevel, so it fits a byte.
      raster.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(region.width) +
                    static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x)] + samples / 2) / samples);
    }
  }
  return raster;
}

}  // namespace braxcso
