// The image binding: validation, world/voxel transforms in both precisions, SbMatrix form, values.
#include <gtest/gtest.h>

#include <cmath>

#include "Viewer/SoSFMLImage.h"
#include "ViewerFixtures.h"

namespace ml {
namespace {

using testing::kIdentityOrientation;
using Vec3 = Tvec3<double>;

// Checks SoSFMLImage against positions worked out by hand and against its own double-precision
// transforms. Most tests start from the fixture's axis-aligned or oblique image, then compare the
// mappings between voxel and world in double, float and SbMatrix form. Others call setImage
// themselves, to see which geometry it refuses or accepts and how voxel values are indexed.
constexpr double kTolerance = 1e-12;
// Float results are checked against double ones to a few float ulps of the magnitudes involved
// (coordinates up to about 100).
constexpr double kFloatTolerance = 5e-5;

// Compares component by component, so a failure names the axis. A tolerance of 0.0 demands equal
// values.
void expectNear(const Vec3& actual, const Vec3& expected, double tolerance) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(SoSFMLImageTest, RejectsInvalidImagesAndKeepsThePreviousOne) {
  // The nine numbers are read row by row: the rows (1,1,0), (0,0,0), (0,0,1) give the columns
  // (1,0,0), (1,0,0), (0,0,1), of which the first two are equal.
  const std::array<double, 9> equalColumns = {1, 1, 0, 0, 0, 0, 0, 0, 1};
  const std::array<double, 9> zeroColumn = {1, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::array<double, 9> nanOrientation = {1, 0, 0, 0, NAN, 0, 0, 0, 1};
  const struct {
    const char* name;
    Tvec3<int> size;
    Vec3 voxelSize;
    Vec3 origin;
    std::array<double, 9> orientation;
    // Number of voxel values passed along. A 2x2x2 image needs 8, so 7 and 9 miss by one on either
    // side; the other rows pass an empty vector and must fail for their geometry.
    std::size_t voxelCount;
  } cases[] = {
      {"zero size", {0, 2, 2}, {1, 1, 1}, {0, 0, 0}, kIdentityOrientation, 0},
      {"negative size", {2, -1, 2}, {1, 1, 1}, {0, 0, 0}, kIdentityOrientation, 0},
      {"zero voxel size", {2, 2, 2}, {1, 0, 1}, {0, 0, 0}, kIdentityOrientation, 0},
      {"negative voxel size", {2, 2, 2}, {1, 1, -1}, {0, 0, 0}, kIdentityOrientation, 0},
      {"infinite voxel size", {2, 2, 2}, {INFINITY, 1, 1}, {0, 0, 0}, kIdentityOrientation, 0},
      {"NaN origin", {2, 2, 2}, {1, 1, 1}, {0, NAN, 0}, kIdentityOrientation, 0},
      {"two equal columns", {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, equalColumns, 0},
      {"zero column", {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, zeroColumn, 0},
      {"NaN orientation", {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, nanOrientation, 0},
      {"too few values", {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, kIdentityOrientation, 7},
      {"too many values", {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, kIdentityOrientation, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh valid image for each case, whose size and origin differ from those in the table, so
    // that a partly applied setImage would show below.
    SoSFMLImage image = testing::makeAnisotropicImage();
    EXPECT_FALSE(image.setImage(c.size, c.voxelSize, c.origin, c.orientation,
                                std::vector<float>(c.voxelCount, 1.0f)));
    EXPECT_TRUE(image.isValid());
    EXPECT_EQ(image.getImageSize(), Tvec3<int>(4, 6, 8));
    expectNear(image.mapVoxelToWorld(Vec3(0, 0, 0)), Vec3(10, -20, 5), 0.0);
  }
}

// Fine voxels far from the world origin are an ordinary image (a micro-CT scan placed in scanner
// coordinates), not a singular one.
TEST(SoSFMLImageTest, AcceptsSmallVoxelsFarFromTheOrigin) {
  const struct {
    const char* name;
    Vec3 voxelSize;
    Vec3 origin;
  } cases[] = {
      {"10 um voxels at 1 m", {0.01, 0.01, 0.01}, {1000, 1000, 1000}},
      {"5 um voxels at 5 m", {0.005, 0.005, 0.02}, {-5000, 5000, 5000}},
      {"1 um voxels at 25 cm", {0.001, 0.001, 0.001}, {-250, -250, -250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoSFMLImage image;
    ASSERT_TRUE(image.setImage({64, 64, 8}, c.voxelSize, c.origin, kIdentityOrientation));
    const Vec3 voxel(10.5, 20.25, 3.5);
    const Vec3 world = image.mapVoxelToWorld(voxel);
    // For the first case x is 1000 + 10.5 * 0.01 = 1000.105. Doubles near 5000 are about 9e-13
    // apart, so 1e-9 leaves ample room for rounding.
    expectNear(world,
               c.origin + Vec3(10.5 * c.voxelSize[0], 20.25 * c.voxelSize[1], 3.5 * c.voxelSize[2]),
               1e-9);
    // Back to voxels to within the rounding of world coordinates of that magnitude.
    expectNear(image.mapWorldToVoxel(world), voxel, 1e-6);
  }
}

TEST(SoSFMLImageTest, WithoutImageMappingsChangeNothing) {
  SoSFMLImage image = testing::makeAnisotropicImage();
  image.clearImage();
  EXPECT_FALSE(image.isValid());
  // Start values that differ from the inputs 1, 2, 3, so that copying the input to the output
  // would be noticed. The float overloads leave their outputs untouched, while the double ones
  // below return their argument.
  float vx = 7, vy = 8, vz = 9;
  image.mapWorldToVoxel(1, 2, 3, vx, vy, vz);
  image.mapVoxelToWorld(1, 2, 3, vx, vy, vz);
  EXPECT_EQ(vx, 7);
  EXPECT_EQ(vy, 8);
  EXPECT_EQ(vz, 9);
  expectNear(image.mapWorldToVoxel(Vec3(1, 2, 3)), Vec3(1, 2, 3), 0.0);
  expectNear(image.mapVoxelToWorld(Vec3(1, 2, 3)), Vec3(1, 2, 3), 0.0);
  // Filled with twos so that the identity checked below can only come from the call.
  SbMatrix m(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
  image.getWorldToVoxelMatrix(m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
  EXPECT_EQ(image.getVoxelValue(0, 0, 0), 0.0f);
}

// World position of voxel coordinate v is origin + A diag(voxelSize) v with unit columns of A.
TEST(SoSFMLImageTest, VoxelToWorldFollowsOriginAxesAndVoxelSize) {
  const SoSFMLImage aligned = testing::makeAnisotropicImage();
  expectNear(aligned.mapVoxelToWorld(Vec3(0, 0, 0)), Vec3(10, -20, 5), kTolerance);
  // With voxel size (0.5, 1, 2) this is 10 + 0.25, -20 + 0.5 and 5 + 1. The next point, the image
  // size taken as a voxel coordinate, gives 10 + 2, -20 + 6 and 5 + 16.
  expectNear(aligned.mapVoxelToWorld(Vec3(0.5, 0.5, 0.5)), Vec3(10.25, -19.5, 6), kTolerance);
  expectNear(aligned.mapVoxelToWorld(Vec3(4, 6, 8)), Vec3(12, -14, 21), kTolerance);

  const SoSFMLImage oblique = testing::makeObliqueImage();
  const Rotation r = testing::obliqueRotation();
  // Has to agree with the origin that makeObliqueImage uses, since the expected positions are
  // built from it.
  const Vec3 origin(-3.0, 12.5, 40.0);
  expectNear(oblique.getAxisDirection(1), r.rotate(Vec3(0, 1, 0)), kTolerance);
  // One voxel step along each axis moves by that axis' voxel size along its turned direction.
  expectNear(oblique.mapVoxelToWorld(Vec3(1, 0, 0)), origin + r.rotate(Vec3(0.7, 0, 0)),
             kTolerance);
  // Two steps of 1.3 along y and one of 2.9 along z are added up first and then turned together.
  expectNear(oblique.mapVoxelToWorld(Vec3(0, 2, 1)), origin + r.rotate(Vec3(0, 2.6, 2.9)),
             kTolerance);
}

TEST(SoSFMLImageTest, WorldVoxelRoundTripInBothPrecisions) {
  const SoSFMLImage images[] = {testing::makeAnisotropicImage(), testing::makeObliqueImage()};
  const Vec3 worlds[] = {{0, 0, 0}, {10.3, -17.25, 9.5}, {-60.125, 33.5, 80.75}};
  for (const SoSFMLImage& image : images) {
    for (const Vec3& world : worlds) {
      const Vec3 voxel = image.mapWorldToVoxel(world);
      expectNear(image.mapVoxelToWorld(voxel), world, kTolerance);

      float v[3] = {0, 0, 0};
      image.mapWorldToVoxel(float(world[0]), float(world[1]), float(world[2]), v[0], v[1], v[2]);
      expectNear(Vec3(v[0], v[1], v[2]), voxel, kFloatTolerance);
      float w[3] = {0, 0, 0};
      // Takes the float voxel from above rather than the double one, so the result carries the
      // rounding of both float mappings.
      image.mapVoxelToWorld(v[0], v[1], v[2], w[0], w[1], w[2]);
      expectNear(Vec3(w[0], w[1], w[2]), world, kFloatTolerance);
    }
  }
}

TEST(SoSFMLImageTest, SbMatricesAreTheTransposedTransforms) {
  const SoSFMLImage image = testing::makeObliqueImage();
  SbMatrix worldToVoxel, voxelToWorld;
  image.getWorldToVoxelMatrix(worldToVoxel);
  image.getVoxelToWorldMatrix(voxelToWorld);
  const Tmat4<double>& w2v = image.getWorldToVoxelMatrixD();
  const Tmat4<double>& v2w = image.getVoxelToWorldMatrixD();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The double matrices multiply column vectors and SbMatrix multiplies row vectors, hence the
      // swapped indices. Exact equality holds only if each float element is the rounded double
      // one, not the outcome of a separate float inversion.
      EXPECT_EQ(worldToVoxel[i][j], static_cast<float>(w2v[j][i])) << i << "," << j;
      EXPECT_EQ(voxelToWorld[i][j], static_cast<float>(v2w[j][i])) << i << "," << j;
    }
  }
  // The translation sits in row 3 and the row-vector product maps like the double transform.
  EXPECT_EQ(voxelToWorld[3][1], 12.5f);
  // These coordinates are exact in float, so both transforms start from the same point.
  const float src[3] = {1.5f, -2.0f, 3.25f};
  float dst[3];
  voxelToWorld.multVecMatrix(src, dst);
  expectNear(Vec3(dst[0], dst[1], dst[2]), image.mapVoxelToWorld(Vec3(1.5, -2.0, 3.25)),
             kFloatTolerance);
}

TEST(SoSFMLImageTest, VoxelValuesAreXFastestAndZeroOutside) {
  SoSFMLImage image;
  std::vector<float> values(2 * 3 * 4);
  // Each value equals its own index, x + 2 * (y + 3 * z), so a lookup reveals which element was
  // read: (1, 2, 3) gives 1 + 2 * (2 + 9) = 23, the last one.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(i);
  ASSERT_TRUE(image.setImage({2, 3, 4}, {1, 1, 1}, {0, 0, 0}, kIdentityOrientation, values));
  EXPECT_TRUE(image.hasVoxelValues());
  EXPECT_EQ(image.getVoxelValue(0, 0, 0), 0.0f);
  EXPECT_EQ(image.getVoxelValue(1, 0, 0), 1.0f);
  EXPECT_EQ(image.getVoxelValue(0, 1, 0), 2.0f);
  EXPECT_EQ(image.getVoxelValue(1, 2, 3), 23.0f);
  // Each axis needs its own range check: (2, 0, 0) would compute index 2, which lies inside the
  // array and holds the value of (0, 1, 0).
  const int outside[][3] = {{-1, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, -1}};
  for (const auto& p : outside) EXPECT_EQ(image.getVoxelValue(p[0], p[1], p[2]), 0.0f);
}

}  // namespace
}  // namespace ml
