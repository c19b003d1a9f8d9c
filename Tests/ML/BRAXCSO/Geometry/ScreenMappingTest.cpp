// Screen mapping: device positions, squared screen distances and the world-to-voxel matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GeometryTestFixtures.h"
#include "Viewer/SbMatrix.h"
#include "mlBRAXCSOScreenMapping.h"

namespace ml {
namespace {

class GeometryScreenMappingTest : public ::testing::Test {
 protected:
  AxialViewAtZoom2 view;
};

TEST_F(GeometryScreenMappingTest, ScreenPositionFollowsTheViewersDeviceMapping) {
  const Tvec2<float> devicePos =
      screenPosition(&view.sliceList, AxialViewAtZoom2::worldAtDevice(13, 71));
  EXPECT_EQ(devicePos[0], 13.0f);
  EXPECT_EQ(devicePos[1], 71.0f);
}

TEST_F(GeometryScreenMappingTest, SquaredScreenDistances) {
  using V = AxialViewAtZoom2;
  // World coordinates 1e-12 apart narrow to the same single-precision value.
  const Tvec3<double> narrowA(10.0, 20.0, 0.5);
  const Tvec3<double> narrowB(10.0 + 1e-12, 20.0 - 1e-12, 0.5);
  ASSERT_NE(narrowA[0], narrowB[0]);
  struct Case {
    const char* what;
    Tvec3<double> a, b;
    float expected;
  } cases[] = {
      {"same point", V::worldAtDevice(30, 30), V::worldAtDevice(30, 30), 0.0f},
      {"different only beyond float precision", narrowA, narrowB, 0.0f},
      {"different only along the view normal", V::worldAtDevice(30, 30),
       V::worldAtDevice(30, 30) + Tvec3<double>(0, 0, 7), 0.0f},
      {"2 px apart along x gives 4, not 2", V::worldAtDevice(30, 30), V::worldAtDevice(32, 30),
       4.0f},
      {"2 px apart along y", V::worldAtDevice(30, 30), V::worldAtDevice(30, 28), 4.0f},
      {"(0,0) to (3,4) gives 25", V::worldAtDevice(0, 0), V::worldAtDevice(3, 4), 25.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(squaredScreenDistance(&view.sliceList, c.a, c.b), c.expected);
    EXPECT_EQ(squaredScreenDistance(&view.sliceList, c.b, c.a), c.expected)
        << "the distance must not depend on the order of the points";
  }
}

TEST_F(GeometryScreenMappingTest, MatrixIsTheTransposeOfTheImagesSbMatrixAndOverwritesOldContents) {
  // An oblique, anisotropic, shifted image so that every part of the matrix is distinct.
  const double s = std::sqrt(0.5);
  const std::array<double, 9> rotatedAboutZ{s, -s, 0, s, s, 0, 0, 0, 1};
  ASSERT_TRUE(view.image.setImage(Tvec3<int>(8, 8, 8), Tvec3<double>(0.5, 2.0, 4.0),
                                  Tvec3<double>(10.0, -20.0, 30.0), rotatedAboutZ));
  SbMatrix sb;
  view.image.getWorldToVoxelMatrix(sb);

  const Tmat4<double> worldToVoxel = worldToVoxelMatrix(&view.sliceList);

  // The translation moves from row 3 of the SbMatrix to column 3 of the result.
  EXPECT_EQ(worldToVoxel[0][3], static_cast<double>(sb[3][0]));
  EXPECT_NE(worldToVoxel[0][3], 0.0);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      EXPECT_EQ(worldToVoxel[row][col], static_cast<double>(sb[col][row]))
          << "row " << row << " col " << col;
    }
  }
  // The result maps world points to voxels with column vectors, as the bounding boxes use it.
  const Tvec3<double> voxelPos = worldToVoxel.transformPoint(Tvec3<double>(10.0, -20.0, 30.0));
  const double kToleranceVoxels = 1e-5;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(voxelPos[i], 0.0, kToleranceVoxels);
}

// Without an image that can map points every screen quantity is NaN, which no comparison accepts.
TEST_F(GeometryScreenMappingTest, WithoutValidImageEverythingIsNaN) {
  View2DSliceList noImage;
  SoSFMLImage emptyBinding;
  View2DSliceList invalidImage;
  invalidImage.setInputImage(&emptyBinding);
  struct Case {
    const char* what;
    View2DSliceList* sliceList;
  } cases[] = {
      {"null slice list", nullptr},
      {"slice list without input image", &noImage},
      {"input image binding without an image", &invalidImage},
  };
  const Tvec3<double> worldPos(1.0, 2.0, 3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tvec2<float> devicePos = screenPosition(c.sliceList, worldPos);
    EXPECT_TRUE(std::isnan(devicePos[0]));
    EXPECT_TRUE(std::isnan(devicePos[1]));

    const float distance = squaredScreenDistance(c.sliceList, worldPos, worldPos);
    EXPECT_TRUE(std::isnan(distance));
    EXPECT_FALSE(distance >= 4.0f) << "a drag without an image must add no point";

    const Tmat4<double> worldToVoxel = worldToVoxelMatrix(c.sliceList);
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 4; ++col) EXPECT_TRUE(std::isnan(worldToVoxel[row][col]));
    }
  }
}

}  // namespace
}  // namespace ml
