// Slicing, screen placement and the world/voxel/device mappings of the 2D viewer.
#include <gtest/gtest.h>

#include <cmath>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "ViewerFixtures.h"

namespace ml {
namespace {

using Vec2 = Tvec2<double>;
using Vec3 = Tvec3<double>;

constexpr double kTolerance = 1e-9;
// Device positions of a few hundred pixels agree between the float and double paths to a few
// float ulps.
constexpr double kFloatDeviceTolerance = 1e-3;

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Zoom and pan settings the round trips run under.
struct ViewSettings {
  const char* name;
  double zoom;
  Vec2 pan;
};
constexpr ViewSettings kViewSettings[] = {
    {"fit", 1.0, {0, 0}},
    {"zoomed and panned", 2.5, {-37.5, 12.0}},
    {"zoomed out", 0.4, {3.0, 100.0}},
};
constexpr View2DSliceList::SliceOrientation kOrientations[] = {
    View2DSliceList::AXIAL, View2DSliceList::CORONAL, View2DSliceList::SAGITTAL};

TEST(View2DSliceListTest, WithoutValidImageMappingsFailAndLeaveOutputs) {
  SoSFMLImage invalidImage;
  SoSFMLImage* images[] = {nullptr, &invalidImage};
  for (SoSFMLImage* image : images) {
    SCOPED_TRACE(image == nullptr ? "no image" : "invalid image");
    View2DSliceList view;
    view.setInputImage(image);
    float dx = 1, dy = 2, vx = 3, vy = 4, vz = 5;
    EXPECT_FALSE(view.mapVoxelToDevice(1, 1, 1, dx, dy));
    EXPECT_FALSE(view.mapDeviceToVoxel(1, 1, vx, vy, vz));
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, 2);
    EXPECT_EQ(vx, 3);
    EXPECT_EQ(vy, 4);
    EXPECT_EQ(vz, 5);
    Vec2 device(6, 7);
    Vec3 world(8, 9, 10);
    EXPECT_FALSE(view.mapWorldToDevice(Vec3(1, 1, 1), device));
    EXPECT_FALSE(view.mapDeviceToWorld(Vec2(1, 1), world));
    EXPECT_EQ(device, Vec2(6, 7));
    EXPECT_EQ(world, Vec3(8, 9, 10));
    EXPECT_EQ(view.getNumSlices(), 0);
    EXPECT_EQ(view.getDevicePixelsPerWorldUnitX(), 0.0);
    EXPECT_EQ(view.getWorldPlaneNormal(), Vec3(0, 0, 0));
    EXPECT_TRUE(std::isnan(view.getDistanceToSlicePlane(Vec3(0, 0, 0))));
  }
}

TEST(View2DSliceListTest, IgnoresInvalidZoomAndViewport) {
  View2DSliceList view;
  view.setZoom(2.0);
  const double badZooms[] = {0.0, -1.0, NAN, INFINITY};
  for (double zoom : badZooms) view.setZoom(zoom);
  EXPECT_EQ(view.getZoom(), 2.0);
  view.setViewport(300, 200);
  view.setViewport(0, 100);
  view.setViewport(100, -1);
  EXPECT_EQ(view.getViewportWidth(), 300);
  EXPECT_EQ(view.getViewportHeight(), 200);
}

// Each orientation shows two voxel axes and slices along the third; with an axis-aligned image
// the plane normal is the cross product of the shown axes.
TEST(View2DSliceListTest, OrientationAxesSliceCountAndNormal) {
  SoSFMLImage image = testing::makeAnisotropicImage();
  const struct {
    View2DSliceList::SliceOrientation orientation;
    int horizontal, vertical, slice;
    int numSlices;
    Vec3 normal;
  } cases[] = {
      {View2DSliceList::AXIAL, 0, 1, 2, 8, {0, 0, 1}},     // x right, y up
      {View2DSliceList::CORONAL, 0, 2, 1, 6, {0, -1, 0}},  // x right, z up: x cross z = -y
      {View2DSliceList::SAGITTAL, 1, 2, 0, 4, {1, 0, 0}},  // y right, z up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    View2DSliceList view;
    view.setInputImage(&image);
    view.setSliceOrientation(c.orientation);
    EXPECT_EQ(view.getHorizontalAxis(), c.horizontal);
    EXPECT_EQ(view.getVerticalAxis(), c.vertical);
    EXPECT_EQ(view.getSliceAxis(), c.slice);
    EXPECT_EQ(view.getNumSlices(), c.numSlices);
    expectNear(view.getWorldPlaneNormal(), c.normal, 0.0);
  }
}

TEST(View2DSliceListTest, ObliqueImageGivesTurnedPlaneNormal) {
  SoSFMLImage image = testing::makeObliqueImage();
  const Rotation r = testing::obliqueRotation();
  const Vec3 alignedNormals[] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    View2DSliceList view;
    view.setInputImage(&image);
    view.setSliceOrientation(kOrientations[i]);
    expectNear(view.getWorldPlaneNormal(), r.rotate(alignedNormals[i]), 1e-12);
  }
}

// An axial slice of 2 x 6 mm in a 300 x 200 viewport is limited by its height: 200/6 pixels per
// mm, centred horizontally, device y growing with voxel y.
TEST(View2DSliceListTest, FitsSliceToViewportKeepingAspectThenZoomsAndPans) {
  SoSFMLImage image = testing::makeAnisotropicImage();
  View2DSliceList view;
  view.setInputImage(&image);
  view.setViewport(300, 200);
  const double scale = 200.0 / 6.0;
  EXPECT_NEAR(view.getDevicePixelsPerWorldUnitX(), scale, kTolerance);
  EXPECT_NEAR(view.getDevicePixelsPerWorldUnitY(), scale, kTolerance);

  const struct {
    const char* name;
    double zoom;
    Vec2 pan;
    Vec3 voxel;
    Vec2 device;
  } cases[] = {
      {"lower left corner", 1.0, {0, 0}, {0, 0, 0}, {150 - scale, 0}},
      {"upper right corner", 1.0, {0, 0}, {4, 6, 0}, {150 + scale, 200}},
      {"centre stays under zoom", 3.0, {0, 0}, {2, 3, 5}, {150, 100}},
      {"zoom scales about centre", 3.0, {0, 0}, {4, 6, 0}, {150 + 3 * scale, 100 + 300}},
      {"pan shifts in pixels", 3.0, {10, -5}, {2, 3, 0}, {160, 95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.setZoom(c.zoom);
    view.setPan(c.pan);
    Vec2 device;
    ASSERT_TRUE(view.mapWorldToDevice(image.mapVoxelToWorld(c.voxel), device));
    EXPECT_NEAR(device[0], c.device[0], kTolerance);
    EXPECT_NEAR(device[1], c.device[1], kTolerance);
  }
}

struct ImageCase {
  const char* name;
  SoSFMLImage image;
};

// device -> world -> device and world (on the plane) -> device -> world, for every orientation,
// both images and several zoom/pan settings; the float voxel path agrees with the double path.
TEST(View2DSliceListTest, MappingsAgreeAndRoundTrip) {
  ImageCase images[] = {{"axis-aligned anisotropic", testing::makeAnisotropicImage()},
                        {"oblique anisotropic", testing::makeObliqueImage()}};
  const Vec2 devicePositions[] = {{0, 0}, {123.25, 301.5}, {-40, 700}};
  for (ImageCase& imageCase : images) {
    for (View2DSliceList::SliceOrientation orientation : kOrientations) {
      for (const ViewSettings& settings : kViewSettings) {
        SCOPED_TRACE(::testing::Message()
                     << imageCase.name << ", orientation " << orientation << ", " << settings.name);
        View2DSliceList view;
        view.setInputImage(&imageCase.image);
        view.setSliceOrientation(orientation);
        view.setSlice(2);
        view.setViewport(400, 512);
        view.setZoom(settings.zoom);
        view.setPan(settings.pan);
        for (const Vec2& devicePos : devicePositions) {
          Vec3 worldPos;
          ASSERT_TRUE(view.mapDeviceToWorld(devicePos, worldPos));
          EXPECT_NEAR(view.getDistanceToSlicePlane(worldPos), 0.0, kTolerance);
          Vec2 back;
          ASSERT_TRUE(view.mapWorldToDevice(worldPos, back));
          EXPECT_NEAR(back[0], devicePos[0], kTolerance);
          EXPECT_NEAR(back[1], devicePos[1], kTolerance);

          // A point moved off the plane along the normal keeps its device position.
          const Vec3 offPlane = worldPos + view.getWorldPlaneNormal() * 4.5;
          EXPECT_NEAR(view.getDistanceToSlicePlane(offPlane), 4.5, kTolerance);

          // The single-precision voxel path lands on the same device position.
          const Vec3 voxelPos = imageCase.image.mapWorldToVoxel(worldPos);
          float dx = 0, dy = 0;
          ASSERT_TRUE(view.mapVoxelToDevice(float(voxelPos[0]), float(voxelPos[1]),
                                            float(voxelPos[2]), dx, dy));
          EXPECT_NEAR(dx, devicePos[0], kFloatDeviceTolerance);
          EXPECT_NEAR(dy, devicePos[1], kFloatDeviceTolerance);
          float vx = 0, vy = 0, vz = 0;
          ASSERT_TRUE(view.mapDeviceToVoxel(float(devicePos[0]), float(devicePos[1]), vx, vy, vz));
          expectNear(Vec3(vx, vy, vz), voxelPos, 1e-4);
        }
      }
    }
  }
}

TEST(View2DSliceListTest, SlicePlaneIsThroughVoxelCentresOfTheSlice) {
  SoSFMLImage image = testing::makeAnisotropicImage();
  View2DSliceList view;
  view.setInputImage(&image);
  view.setSliceOrientation(View2DSliceList::CORONAL);
  // Slices outside the image are kept as given and still place a plane.
  const int slices[] = {-2, 0, 3, 40};
  for (int slice : slices) {
    view.setSlice(slice);
    EXPECT_EQ(view.getSlice(), slice);
    float vx = 0, vy = 0, vz = 0;
    ASSERT_TRUE(view.mapDeviceToVoxel(10, 20, vx, vy, vz));
    EXPECT_EQ(vy, float(slice + 0.5));
    // Coronal slices run along world y from the origin (y = -20) in 1 mm steps.
    EXPECT_NEAR(view.getDistanceToSlicePlane(Vec3(0, -20, 0)), std::fabs(slice + 0.5), kTolerance);
  }
}

}  // namespace
}  // namespace ml
