// Rotation and the 4x4 inverse.
#include <gtest/gtest.h>

#include <cmath>

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "LinearAlgebra/mlRotation.h"

namespace ml {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerance = 1e-14;

using Vec3 = Tvec3<double>;

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance) {
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

double quaternionNorm(const Rotation& r) {
  return std::sqrt(r.getX() * r.getX() + r.getY() * r.getY() + r.getZ() * r.getZ() +
                   r.getW() * r.getW());
}

struct FromToCase {
  const char* name;
  Vec3 from;
  Vec3 to;
};

TEST(RotationTest, TurnsFromOntoToAndStaysUnit) {
  const FromToCase cases[] = {
      {"same direction", {0, 0, 2}, {0, 0, 5}},
      {"quarter turn x to y", {1, 0, 0}, {0, 1, 0}},
      {"opposite along x", {1, 0, 0}, {-1, 0, 0}},
      {"opposite along y", {0, 3, 0}, {0, -1, 0}},
      {"opposite along z", {0, 0, 1}, {0, 0, -7}},
      {"opposite oblique", {1, 2, 3}, {-2, -4, -6}},
      {"near-opposite by 1e-9 rad", {1, 0, 0}, {-1, 1e-9, 0}},
      {"near-opposite oblique", {1, 1, 1}, {-1, -1, -1 + 1e-10}},
      {"nearly the same", {1, 0, 0}, {1, 1e-12, 0}},
      {"very long and very short", {1e200, 0, 0}, {0, 1e-200, 1e-200}},
      {"general", {0.3, -0.7, 0.2}, {-0.1, 0.4, 0.9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rotation r(c.from, c.to);
    EXPECT_NEAR(quaternionNorm(r), 1.0, kTolerance);
    expectNear(r.rotate(c.from.normalized()), c.to.normalized(), kTolerance);
  }
}

TEST(RotationTest, DegenerateDirectionsGiveIdentity) {
  const double inf = INFINITY;
  const FromToCase cases[] = {
      {"zero from", {0, 0, 0}, {1, 0, 0}},
      {"zero to", {1, 0, 0}, {0, 0, 0}},
      {"NaN component", {NAN, 0, 0}, {1, 0, 0}},
      {"infinite component", {1, 0, 0}, {inf, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rotation r(c.from, c.to);
    EXPECT_EQ(r.getW(), 1.0);
    EXPECT_EQ(r.getX(), 0.0);
    EXPECT_EQ(r.getY(), 0.0);
    EXPECT_EQ(r.getZ(), 0.0);
  }
}

// The half turn between opposite directions must be about an axis perpendicular to both, so that
// it is the shortest rotation and keeps the plane of the two.
TEST(RotationTest, OppositeDirectionsTurnHalfAboutPerpendicularAxis) {
  const Vec3 directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-0.5, 0.1, 0.01}};
  for (const Vec3& d : directions) {
    const Rotation r(d, -d);
    EXPECT_NEAR(r.getW(), 0.0, kTolerance);
    const Vec3 axis(r.getX(), r.getY(), r.getZ());
    EXPECT_NEAR(axis.length(), 1.0, kTolerance);
    EXPECT_NEAR(axis.dot(d.normalized()), 0.0, kTolerance);
  }
}

TEST(RotationTest, ShortestRotationAxisIsFromCrossTo) {
  const Vec3 from(1, 2, 0.5), to(-2, 1, 3);
  const Rotation r(from, to);
  const Vec3 axis = Vec3(r.getX(), r.getY(), r.getZ()).normalized();
  expectNear(axis, from.cross(to).normalized(), kTolerance);
  // The angle between the two directions, not its complement.
  const double angle = std::acos(from.normalized().dot(to.normalized()));
  EXPECT_NEAR(r.getW(), std::cos(0.5 * angle), kTolerance);
}

TEST(RotationTest, AxisAngle) {
  // Quarter turn about z: x goes to y, z stays.
  const Rotation quarter(Vec3(0, 0, 2), kPi / 2);
  expectNear(quarter.rotate(Vec3(1, 0, 0)), Vec3(0, 1, 0), kTolerance);
  expectNear(quarter.rotate(Vec3(0, 0, 3)), Vec3(0, 0, 3), kTolerance);
  // Zero angle and zero axis both leave vectors alone.
  expectNear(Rotation(Vec3(1, 1, 0), 0.0).rotate(Vec3(1, 2, 3)), Vec3(1, 2, 3), 0.0);
  expectNear(Rotation(Vec3(0, 0, 0), 1.0).rotate(Vec3(1, 2, 3)), Vec3(1, 2, 3), 0.0);
}

TEST(RotationTest, ConjugateUndoesRotation) {
  Rotation r(Vec3(0.2, -1, 0.4), Vec3(-0.9, -0.1, 0.3));
  const Vec3 points[] = {{0, 0, 0}, {1, 2, 3}, {-40.5, 7.25, 1e3}};
  for (const Vec3& p : points) {
    Rotation inverse = r;
    inverse.conjugate();
    expectNear(inverse.rotate(r.rotate(p)), p, 1e-12);
  }
  // Conjugating twice gives the rotation back exactly.
  const Rotation original = r;
  r.conjugate();
  r.conjugate();
  EXPECT_EQ(r.getX(), original.getX());
  EXPECT_EQ(r.getW(), original.getW());
}

TEST(RotationTest, RotateKeepsLengths) {
  const Rotation r(Vec3(1, 0, 0), Vec3(0, 0.6, 0.8));
  const Vec3 v(3, -4, 12);
  EXPECT_NEAR(r.rotate(v).length(), 13.0, 1e-13);
}

using Mat4 = Tmat4<double>;

void expectIdentity(const Mat4& m, double tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(m[i][j], i == j ? 1.0 : 0.0, tolerance) << "element " << i << "," << j;
}

TEST(InvertMatrixTest, RefusesSingularAndNonFiniteLeavingResultAlone) {
  const struct {
    const char* name;
    Mat4 m;
  } cases[] = {
      {"all zero", Mat4()},
      {"two equal rows", Mat4(1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1)},
      // Singular in exact arithmetic; its determinant rounds to a tiny non-zero value.
      {"rank 2 block", Mat4(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1)},
      {"NaN element", Mat4(1, 0, 0, 0, 0, NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      {"infinite element", Mat4(1, 0, 0, INFINITY, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mat4 result(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    const Mat4 before = result;
    EXPECT_FALSE(invertMatrix(c.m, result));
    EXPECT_TRUE(result == before);
  }
}

TEST(InvertMatrixTest, ProductWithInverseIsIdentity) {
  const struct {
    const char* name;
    Mat4 m;
  } cases[] = {
      {"identity", Mat4::getIdentity()},
      {"tiny diagonal scale", Mat4(1e-150, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-15, 0, 0, 0, 0, 1)},
      {"rotation, scale and translation",
       Mat4(0, -2, 0, 10, 0.5, 0, 0, -3, 0, 0, 3, 7, 0, 0, 0, 1)},
      {"general, needs pivoting", Mat4(0, 1, 2, 3, 4, 0, 6, 7, 8, 9, 0, 11, 12, 13, 14, 0)},
      {"projective row", Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mat4 inverse;
    ASSERT_TRUE(invertMatrix(c.m, inverse));
    expectIdentity(c.m * inverse, 1e-13);
    expectIdentity(inverse * c.m, 1e-13);
  }
}

// A large translation adds nothing to the determinant of an affine matrix nor to its rounding, so
// it must not make small voxels look singular (micrometre voxels placed a metre from the origin).
TEST(InvertMatrixTest, SmallScaleWithLargeTranslationIsInvertible) {
  const struct {
    const char* name;
    Mat4 m;
  } cases[] = {
      {"10 um voxels at 1 m",
       Mat4(0.01, 0, 0, 1000, 0, 0.01, 0, -1000, 0, 0, 0.01, 1000, 0, 0, 0, 1)},
      {"1 um voxels at 25 cm",
       Mat4(0, 0.001, 0, -250, 0.001, 0, 0, 120, 0, 0, 0.001, 80, 0, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mat4 inverse;
    ASSERT_TRUE(invertMatrix(c.m, inverse));
    // The translation of the product cancels values of about 1e3 (the matrix' translation), so
    // it is exact to about 1e3 * eps.
    expectIdentity(c.m * inverse, 1e-12);
    expectIdentity(inverse * c.m, 1e-12);
  }
}

}  // namespace
}  // namespace ml
