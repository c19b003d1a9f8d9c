// The part of a slice the view shows and its picture at the screen's resolution, against regions
// worked out by hand and pictures averaged here from the whole slice's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "image/SliceRaster.h"

namespace braxcso {
namespace {

// An axial image of 1 mm voxels, `columns` x `rows` x 1, with the values `valueAt(x, y)`, shown
// whole in `viewport` at `zoom` and `pan`.
struct ShownSlice {
  ml::SoSFMLImage image;
  SceneImage scene;
  ml::View2DSliceList view;
};
template <typename Values>
std::unique_ptr<ShownSlice> showSlice(int columns, int rows, Values valueAt,
                                      std::array<int, 2> viewport = {256, 256}, double zoom = 1.0,
                                      std::array<double, 2> pan = {0.0, 0.0}) {
  auto shown = std::make_unique<ShownSlice>();
  auto values = std::make_shared<std::vector<float>>();
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) values->push_back(static_cast<float>(valueAt(x, y)));
  shown->scene.size = {columns, rows, 1};
  shown->scene.values = values;
  const bool bound =
      shown->image.setImage(ml::Tvec3<int>(columns, rows, 1), ml::Tvec3<double>(1.0, 1.0, 1.0),
                            ml::Tvec3<double>(0.0, 0.0, 0.0), shown->scene.orientation, values);
  EXPECT_TRUE(bound);
  shown->view.setInputImage(&shown->image);
  shown->view.setSliceOrientation(ml::View2DSliceList::AXIAL);
  shown->view.setSlice(0);
  shown->view.setViewport(viewport[0], viewport[1]);
  shown->view.setZoom(zoom);
  shown->view.setPan(ml::Tvec2<double>(pan[0], pan[1]));
  return shown;
}
auto flat = [](int, int) { return 0.0; };

std::string text(const PictureRegion& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + ".." + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + " of " + std::to_string(r.columns) + "x" +
         std::to_string(r.rows) + " at " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

TEST(SliceRaster, ShownRegionIsTheVisiblePartAtTheScreensResolution) {
  struct Case {
    const char* what;
    int columns, rows;
    std::array<int, 2> viewport;
    double zoom;
    std::array<double, 2> pan;
    double scale;
    PictureRegion expected;  // columns, rows, left, top, right, bottom, width, height
  } cases[] = {
      {"fewer voxels than pixels: one pixel per voxel",
       64,
       64,
       {256, 256},
       1.0,
       {0, 0},
       2.0,
       {64, 64, 0, 0, 64, 64, 64, 64}},
      {"more voxels than pixels: as many as it covers",
       400,
       400,
       {100, 100},
       1.0,
       {0, 0},
       1.0,
       {400, 400, 0, 0, 400, 400, 100, 100}},
      {"a denser screen: more of them",
       400,
       400,
       {100, 100},
       1.0,
       {0, 0},
       1.5,
       {400, 400, 0, 0, 400, 400, 150, 150}},
      {"not square: the rows fit the viewport",
       128,
       64,
       {256, 256},
       1.0,
       {0, 0},
       0.25,
       {128, 64, 0, 0, 128, 64, 64, 32}},
      // 8 device pixels per voxel, voxels 16 .. 48 in sight.
      {"zoomed in: the middle, one voxel more",
       64,
       64,
       {256, 256},
       2.0,
       {0, 0},
       1.0,
       {64, 64, 15, 15, 49, 49, 34, 34}},
      // Voxels 41 .. 64 in sight; the slice ends inside the viewport.
      {"panned: up to the slice's edge",
       64,
       64,
       {256, 256},
       2.0,
       {-200, 0},
       1.0,
       {64, 64, 40, 15, 64, 49, 24, 34}},
      {"out of sight: the whole slice as it shows",
       400,
       400,
       {100, 100},
       1.0,
       {1000, 0},
       1.0,
       {400, 400, 0, 0, 400, 400, 100, 100}},
  };
  for (const Case& c : cases) {
    // Each row also mirrored left to right and top to bottom (the pan turned about the middle),
    // and transposed (columns for rows): the region follows, since picture rows run down the
    // screen and device y up.
    for (int turn = 0; turn < 8; ++turn) {
      const bool mirrorX = turn & 1;
      const bool mirrorY = turn & 2;
      const bool transpose = turn & 4;
      PictureRegion e = c.expected;
      std::array<double, 2> pan = {mirrorX ? -c.pan[0] : c.pan[0], mirrorY ? -c.pan[1] : c.pan[1]};
      if (mirrorX)
        e = {e.columns, e.rows,  e.columns - e.right, e.top, e.columns - e.left, e.bottom,
             e.width,   e.height};
      if (mirrorY)
        e = {e.columns, e.rows,         e.left,  e.rows - e.bottom,
             e.right,   e.rows - e.top, e.width, e.height};
      int columns = c.columns;
      int rows = c.rows;
      std::array<int, 2> viewport = c.viewport;
      if (transpose) {
        e = {e.rows,         e.columns,          e.rows - e.bottom, e.columns - e.right,
             e.rows - e.top, e.columns - e.left, e.height,          e.width};
        std::swap(columns, rows);
        std::swap(viewport[0], viewport[1]);
        std::swap(pan[0], pan[1]);
      }
      const auto shown = showSlice(columns, rows, flat, viewport, c.zoom, pan);
      EXPECT_EQ(text(shownPictureRegion(shown->image, shown->view, c.scale)), text(e))
          << c.what << (mirrorX ? ", mirrored left to right" : "")
          << (mirrorY ? ", mirrored top to bottom" : "") << (transpose ? ", transposed" : "");
    }
  }
}

// Pixel (x, y) of a raster.
int at(const SliceRaster& r, int x, int y) {
  return r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) +
                  static_cast<std::size_t>(x)];
}

TEST(SliceRaster, RegionPicturesAreTheWholePicturesGreysAveraged) {
  // Distinct values, so that a pixel taken from the wrong voxel shows.
  const auto shown = showSlice(8, 6, [](int x, int y) { return (x * 7 + y * 13) % 23; });
  const ml::SoSFMLImage& image = shown->image;
  const GreyScale grey = sliceGreyScale(image, shown->scene, shown->view);
  const SliceRaster whole = rasterizeSlice(image, shown->scene, shown->view);
  ASSERT_EQ(whole.width, 8);
  ASSERT_EQ(whole.height, 6);

  // One to one: the same greys as the whole picture, and the device rectangle of the part.
  const PictureRegion part{8, 6, 1, 2, 7, 5, 6, 3};
  const SliceRaster crop = rasterizeSliceRegion(image, shown->scene, shown->view, grey, part);
  ASSERT_EQ(crop.width * crop.height, 18);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(crop, x, y), at(whole, x + 1, y + 2)) << x << "," << y;
  const double perColumn = whole.widthDevice / 8;
  const double perRow = whole.heightDevice / 6;
  EXPECT_NEAR(crop.leftDevice, whole.leftDevice + perColumn, 1e-9);
  EXPECT_NEAR(crop.widthDevice, 6 * perColumn, 1e-9);
  EXPECT_NEAR(crop.bottomDevice, whole.bottomDevice + perRow, 1e-9);  // row 5 is second from below
  EXPECT_NEAR(crop.heightDevice, 3 * perRow, 1e-9);

  // Two by two voxels to a pixel: each pixel the mean of its four greys, halves rounded up.
  const PictureRegion half{8, 6, 0, 0, 8, 6, 4, 3};
  const SliceRaster small = rasterizeSliceRegion(image, shown->scene, shown->view, grey, half);
  ASSERT_EQ(small.width * small.height, 12);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int sum = at(whole, 2 * x, 2 * y) + at(whole, 2 * x + 1, 2 * y) +
                      at(whole, 2 * x, 2 * y + 1) + at(whole, 2 * x + 1, 2 * y + 1);
      EXPECT_EQ(at(small, x, y), (sum + 2) / 4) << x << "," << y;
    }
  }
}

TEST(SliceRaster, APixelOfManyVoxelsIsNearTheirMean) {
  // A ramp along x over 0 .. 215 greys: 64 voxels to 4 pixels, 16 to each, sampled.
  const auto shown = showSlice(64, 4, [](int x, int) { return x; });
  const GreyScale grey = sliceGreyScale(shown->image, shown->scene, shown->view);
  const SliceRaster whole = rasterizeSlice(shown->image, shown->scene, shown->view);
  const SliceRaster small = rasterizeSliceRegion(shown->image, shown->scene, shown->view, grey,
                                                 {64, 4, 0, 0, 64, 4, 4, 1});
  ASSERT_EQ(small.width * small.height, 4);
  const double greysPerVoxel = 215.0 / 63.0;
  for (int x = 0; x < 4; ++x) {
    double mean = 0.0;
    for (int v = 16 * x; v < 16 * (x + 1); ++v)
      for (int row = 0; row < 4; ++row) mean += at(whole, v, row) / 64.0;
    EXPECT_NEAR(at(small, x, 0), mean, greysPerVoxel + 0.5) << x;
  }
}

TEST(SliceRaster, WithoutValuesThereAreNoPixelsButTheRectangle) {
  auto shown = showSlice(8, 8, flat);
  shown->scene.values.reset();
  shown->image.setImage(ml::Tvec3<int>(8, 8, 1), ml::Tvec3<double>(1.0, 1.0, 1.0),
                        ml::Tvec3<double>(0.0, 0.0, 0.0), shown->scene.orientation);
  const SliceRaster r =
      rasterizeSliceRegion(shown->image, shown->scene, shown->view, {}, {8, 8, 0, 0, 4, 4, 2, 2});
  EXPECT_TRUE(r.pixels.empty());
  EXPECT_GT(r.widthDevice, 0.0);
}

}  // namespace
}  // namespace braxcso
