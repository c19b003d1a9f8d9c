#include "image/SliceRaster.h"

#include <algorithm>
#include <cmath>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "scene/SyntheticImage.h"

namespace braxcso {

namespace {

// The brightest voxel shows as this grey, so that light contour colours stand out against it.
constexpr float kMaxGreyLevel = 215.0f;
// Voxel centres lie half a voxel inside their cell.
constexpr double kVoxelCentreOffset = 0.5;

// Device position of an in-plane voxel coordinate of the shown slice.
ml::Tvec2<double> deviceOfSliceVoxel(const ml::SoSFMLImage& image, const ml::View2DSliceList& view,
                                     double voxelH, double voxelV) {
  ml::Tvec3<double> voxelPos;
  voxelPos[static_cast<std::size_t>(view.getHorizontalAxis())] = voxelH;
  voxelPos[static_cast<std::size_t>(view.getVerticalAxis())] = voxelV;
  voxelPos[static_cast<std::size_t>(view.getSliceAxis())] = view.getSlice() + kVoxelCentreOffset;
  ml::Tvec2<double> devicePos;
  view.mapWorldToDevice(image.mapVoxelToWorld(voxelPos), devicePos);
  return devicePos;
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
  raster.leftDevice = std::min(corner0[0], corner1[0]);
  raster.bottomDevice = std::min(corner0[1], corner1[1]);
  raster.widthDevice = std::fabs(corner1[0] - corner0[0]);
  raster.heightDevice = std::fabs(corner1[1] - corner0[1]);
  return raster;
}

SliceRaster rasterizeSlice(const ml::SoSFMLImage& image, const SceneImage& scene,
                           const ml::View2DSliceList& view,
                           const std::optional<DisplayWindow>& window) {
  const auto h = static_cast<std::size_t>(view.getHorizontalAxis());
  const auto v = static_cast<std::size_t>(view.getVerticalAxis());
  const auto s = static_cast<std::size_t>(view.getSliceAxis());
  const auto size = image.getImageSize();
  const int nh = size[h];
  const int nv = size[v];
  SliceRaster raster = sliceRectangle(image, view);
  if (!hasImageValues(image, scene)) return raster;
  const ml::Tvec2<double> corner0 = deviceOfSliceVoxel(image, view, 0.0, 0.0);
  const ml::Tvec2<double> corner1 = deviceOfSliceVoxel(image, view, nh, nv);

  // An image may run right to left or top to bottom on the screen; the picture is drawn upright.
  const bool hGrowsRight = corner1[0] >= corner0[0];
  const bool vGrowsUp = corner1[1] >= corner0[1];
  std::vector<float> values(static_cast<std::size_t>(nh) * static_cast<std::size_t>(nv));
  float low = 0.0f;
  float high = 0.0f;
  for (int row = 0; row < nv; ++row) {
    for (int col = 0; col < nh; ++col) {
      int voxel[3] = {0, 0, 0};
      voxel[h] = hGrowsRight ? col : nh - 1 - col;
      voxel[v] = vGrowsUp ? nv - 1 - row : row;  // picture rows run top to bottom
      voxel[s] = view.getSlice();
      const float value = imageValue(image, scene, voxel[0], voxel[1], voxel[2]);
      values[static_cast<std::size_t>(row) * static_cast<std::size_t>(nh) +
             static_cast<std::size_t>(col)] = value;
      if (row == 0 && col == 0) low = high = value;
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  if (window) {
    low = static_cast<float>((*window)[0] - (*window)[1] / 2.0);
    high = static_cast<float>((*window)[0] + (*window)[1] / 2.0);
  }
  const float range = high > low ? high - low : 1.0f;
  raster.width = nh;
  raster.height = nv;
  raster.pixels.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float level = std::clamp((values[i] - low) / range, 0.0f, 1.0f);
    raster.pixels[i] =
        static_cast<std::uint8_t>(std::lround((scene.inverted ? 1.0f - level : level) * kMaxGreyLevel));
  }
  return raster;
}

}  // namespace braxcso
