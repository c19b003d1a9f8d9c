// Plane projection about a reference point: forward into a z = 0 frame and back out of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "GeometryTestFixtures.h"
#include "mlBRAXCSOPlaneProjection.h"

namespace ml {
namespace {

// Coordinates are of order 10 mm; double rounding of a rotation stays far below this.
constexpr double kToleranceMm = 1e-12;

void expectNear(const Tvec3<double>& actual, const Tvec3<double>& expected, double tolerance) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// An oblique plane through a reference point, and points on it given by in-plane offsets.
class GeometryPlaneProjectionTest : public ::testing::Test {
 protected:
  GeometryPlaneProjectionTest()
      : normal(Tvec3<double>(1.0, 2.0, 3.0).normalized()),
        inPlaneU(normal.cross(Tvec3<double>(0, 0, 1)).normalized()),
        inPlaneV(normal.cross(inPlaneU)),
        rotation(normal, Tvec3<double>(0, 0, 1)) {}

  Tvec3<double> onPlane(const Tvec3<double>& reference, double u, double v) const {
    return reference + inPlaneU * u + inPlaneV * v;
  }

  Tvec3<double> normal;
  Tvec3<double> inPlaneU;
  Tvec3<double> inPlaneV;
  Rotation rotation;
};

TEST_F(GeometryPlaneProjectionTest, EmptySequenceStaysEmpty) {
  PointSequence points;
  const Tvec3<double> reference(1, 2, 3);
  points = projectPointsForward(points, reference, rotation);
  EXPECT_TRUE(points.empty());
  points = projectPointsBackwards(points, 1.0f, reference, rotation);
  EXPECT_TRUE(points.empty());
}

TEST_F(GeometryPlaneProjectionTest, ForwardTurnsAboutTheReferenceAndDropsZ) {
  const Tvec3<double> reference(4.0, -6.0, 9.5);
  const Tvec3<double> offPlane = onPlane(reference, 3.0, -2.0) + normal * 5.0;
  PointSequence points{reference, onPlane(reference, 3.0, -2.0), offPlane,
                       onPlane(reference, -7.0, 1.0)};
  points = projectPointsForward(points, reference, rotation);

  // The reference itself lands on (q.x, q.y, 0) exactly.
  EXPECT_EQ(points[0], Tvec3<double>(reference[0], reference[1], 0.0));
  for (const Tvec3<double>& p : points) EXPECT_EQ(p[2], 0.0);
  // In-plane distances survive the turn; the distance from the plane is lost.
  const double kOffsetLength = std::sqrt(3.0 * 3.0 + 2.0 * 2.0);
  EXPECT_NEAR((points[1] - points[0]).length(), kOffsetLength, kToleranceMm);
  expectNear(points[2], points[1], kToleranceMm);
}

TEST_F(GeometryPlaneProjectionTest, IdentityRotationOnlyReplacesZ) {
  Rotation identity;
  const Tvec3<double> reference(0.1, 0.2, 0.3);
  PointSequence points{Tvec3<double>(1.7, -3.3, 8.0), Tvec3<double>(-4.1, 0.9, -2.0)};
  const PointSequence original = points;

  points = projectPointsForward(points, reference, identity);
  for (std::size_t i = 0; i < points.size(); ++i) {
    expectNear(points[i], Tvec3<double>(original[i][0], original[i][1], 0.0), kToleranceMm);
  }
  points = projectPointsBackwards(points, 2.5f, reference, identity);
  for (std::size_t i = 0; i < points.size(); ++i) {
    expectNear(points[i], Tvec3<double>(original[i][0], original[i][1], 2.5), kToleranceMm);
  }
}

// Forward, then back with the conjugated rotation: points of the plane return, shifted along the
// normal by exactly the difference between the z handed back and the reference's z.
TEST_F(GeometryPlaneProjectionTest, RoundTripThroughTheConjugatedRotation) {
  struct Case {
    const char* what;
    double referenceZ;
  } cases[] = {
      {"reference z exact in single precision: no shift", 9.5},
      {"reference z narrowed to single precision: shift along the normal", 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tvec3<double> reference(4.0, -6.0, c.referenceZ);
    const PointSequence original{reference, onPlane(reference, 3.0, -2.0),
                                 onPlane(reference, -7.0, 1.0), onPlane(reference, 0.5, 12.0)};
    PointSequence points = original;
    Rotation turn = rotation;
    points = projectPointsForward(points, reference, turn);
    turn.conjugate();
    const float zValue = static_cast<float>(reference[2]);
    points = projectPointsBackwards(points, zValue, reference, turn);

    const double shift = static_cast<double>(zValue) - reference[2];
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      expectNear(points[i], original[i] + normal * shift, kToleranceMm);
      // Every point is back in one plane parallel to the stroke's.
      EXPECT_NEAR((points[i] - reference).dot(normal), shift, kToleranceMm);
    }
  }
  // The narrowed case really does shift, far beyond the tolerance used above.
  EXPECT_GT(std::fabs(static_cast<double>(static_cast<float>(0.1)) - 0.1), 1e3 * kToleranceMm);
}

// The projections turn each point exactly as the host's Rotation::rotate does, in the order the
// header gives, bit for bit, whichever loop the machine runs: on seeded random points and turns,
// including the half turn and the identity, on sequences of every length modulo four.
TEST(GeometryPlaneProjectionExactTest, EveryPointTurnedExactlyAsTheHostTurnsIt) {
  std::mt19937_64 engine(20261223);
  std::uniform_real_distribution<double> coordinate(-300.0, 300.0);
  const auto randomPoint = [&] {
    return Tvec3<double>(coordinate(engine), coordinate(engine), coordinate(engine));
  };
  std::vector<Rotation> turns = {Rotation(),
                                 Rotation(Tvec3<double>(0, 0, -1), Tvec3<double>(0, 0, 1)),
                                 Rotation(Tvec3<double>(1, 2, 3), Tvec3<double>(0, 0, 1))};
  for (int k = 0; k < 40; ++k) turns.emplace_back(randomPoint(), Tvec3<double>(0, 0, 1));
  for (std::size_t t = 0; t < turns.size(); ++t) {
    const Rotation& turn = turns[t];
    const Tvec3<double> reference = randomPoint();
    // Lengths on both sides of every multiple of the four points a vector register holds.
    PointSequence points;
    const int length = static_cast<int>(engine() % 13) + (t % 2 == 0 ? 0 : 40);
    for (int i = 0; i < length; ++i) points.push_back(randomPoint());
    const float z = static_cast<float>(coordinate(engine));

    const PointSequence forward = projectPointsForward(points, reference, turn);
    const PointSequence backwards = projectPointsBackwards(points, z, reference, turn);
    for (std::size_t i = 0; i < points.size(); ++i) {
      Tvec3<double> expectedForward = turn.rotate(points[i] - reference) + reference;
      expectedForward[2] = 0.0;
      Tvec3<double> lifted = points[i];
      lifted[2] = static_cast<double>(z);
      const Tvec3<double> expectedBackwards = turn.rotate(lifted - reference) + reference;
      ASSERT_EQ(forward[i], expectedForward) << i;
      ASSERT_EQ(backwards[i], expectedBackwards) << i;
    }
  }
}

TEST(GeometryPlaneProjectionExactTest, ReportsWhetherThePointsCameThroughFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double huge = std::numeric_limits<double>::max();
  const Rotation oblique(Tvec3<double>(1, 2, 3), Tvec3<double>(0, 0, 1));
  struct Case {
    const char* what;
    PointSequence points;
    Tvec3<double> reference;
    bool forwardFinite, backwardsFinite;
  } cases[] = {
      {"empty", {}, Tvec3<double>(1, 2, 3), true, true},
      {"ordinary points", {{1, 2, 3}, {-4, 5, 6}}, Tvec3<double>(1, 2, 3), true, true},
      {"NaN in x", {{1, 2, 3}, {nan, 5, 6}}, Tvec3<double>(1, 2, 3), false, false},
      {"infinite x", {{inf, 2, 3}}, Tvec3<double>(0, 0, 0), false, false},
      {"infinite z only: backwards replaces it",
       {{1, 2, -inf}},
       Tvec3<double>(0, 0, 0),
       false,
       true},
      {"finite, but the difference from the reference overflows",
       {{huge, 0, 0}},
       Tvec3<double>(-huge, 0, 0),
       false,
       false},
  };
  // Each row as given, and placed among ordinary points at every offset within a block of four,
  // so that its points pass through every lane of a vector register too.
  const Tvec3<double> ordinary(7.0, -8.0, 9.0);
  for (const Case& c : cases) {
    for (std::size_t offset = 0; offset <= 4; ++offset) {
      SCOPED_TRACE(std::string(c.what) + ", offset " + std::to_string(offset));
      PointSequence points = c.points;
      if (offset > 0) {
        points.insert(points.begin(), offset - 1, ordinary);
        points.insert(points.end(), 7, ordinary);
      }
      PointSequence forward = points;
      EXPECT_EQ(projectPointsForwardInPlace(forward, c.reference, oblique), c.forwardFinite);
      EXPECT_EQ(forward.size(), points.size());
      PointSequence backwards = points;
      EXPECT_EQ(projectPointsBackwardsInPlace(backwards, 1.5f, c.reference, oblique),
                c.backwardsFinite);
    }
  }
}

}  // namespace
}  // namespace ml
