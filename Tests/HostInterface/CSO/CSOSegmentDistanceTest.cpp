#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "CSO/CSOGeometry.h"

namespace ml {
namespace {

constexpr double kDistanceTolerance = 1e-12;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using V = Tvec3<double>;

struct DistanceCase {
  std::string name;
  V a0, a1, b0, b1;
  double distance;
  bool parallel;
  V closestOnA;
};

TEST(CSOGeometrySegmentDistance, Cases) {
  const std::vector<DistanceCase> cases = {
      // Zero length: a point against a segment, and two points.
      {"point to segment", {1, 2, 0}, {1, 2, 0}, {0, 0, 0}, {3, 0, 0}, 2.0, true, {1, 2, 0}},
      {"segment to point", {0, 0, 0}, {3, 0, 0}, {1, 2, 0}, {1, 2, 0}, 2.0, true, {1, 0, 0}},
      {"point to point", {1, 1, 1}, {1, 1, 1}, {1, 4, 5}, {1, 4, 5}, 5.0, true, {1, 1, 1}},
      // Crossing in a plane and crossing over at a height.
      {"crossing", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 0.0, false, {1, 0, 0}},
      {"skew", {0, 0, 0}, {2, 0, 0}, {1, -1, 3}, {1, 1, 3}, 3.0, false, {1, 0, 0}},
      // Sharing an end point.
      {"shared end", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 5, 1}, 0.0, false, {2, 0, 0}},
      // Nearest points at an end of one and inside the other.
      {"T apart", {0, 0, 0}, {4, 0, 0}, {2, 1, 0}, {2, 3, 0}, 1.0, false, {2, 0, 0}},
      {"ends apart", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 3, 0}, std::sqrt(2.0), false, {1, 0, 0}},
      // Parallel side by side, and collinear overlapping and disjoint.
      {"parallel", {0, 0, 0}, {4, 0, 0}, {1, 2, 0}, {3, 2, 0}, 2.0, true, {1, 0, 0}},
      {"collinear overlapping", {0, 0, 0}, {4, 0, 0}, {3, 0, 0}, {6, 0, 0}, 0.0, true, {3, 0, 0}},
      {"collinear disjoint", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}, 1.0, true, {1, 0, 0}},
      // Exactly 1e-10 apart, parallel and crossing over: not below 1e-10.
      {"parallel 1e-10",
       {0, 0, 0},
       {1, 0, 0},
       {0, 1e-10, 0},
       {1, 1e-10, 0},
       1e-10,
       true,
       {0, 0, 0}},
      {"skew 1e-10", {-1, 0, 0}, {1, 0, 0}, {0, -1, 1e-10}, {0, 1, 1e-10}, 1e-10, false, {0, 0, 0}},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    V closest(-99.0);
    bool parallel = !c.parallel;
    const double d =
        CSOGeometry::computeSegmentSegmentDistance(c.a0, c.a1, c.b0, c.b1, closest, parallel);
    EXPECT_NEAR(d, c.distance, kDistanceTolerance);
    EXPECT_EQ(parallel, c.parallel);
    if (c.name != "parallel" && c.name != "parallel 1e-10" && c.name != "collinear overlapping") {
      // (the nearest point is not unique for those)
      EXPECT_NEAR((closest - c.closestOnA).length(), 0.0, kDistanceTolerance);
    }
    // Symmetric in its segments.
    V unused;
    bool unusedFlag = false;
    EXPECT_NEAR(
        CSOGeometry::computeSegmentSegmentDistance(c.b1, c.b0, c.a1, c.a0, unused, unusedFlag), d,
        kDistanceTolerance);
  }
}

// Contours count as meeting below 1e-10; segments exactly that far apart must not.
TEST(CSOGeometrySegmentDistance, ExactlyAtThresholdIsNotBelowIt) {
  V closest;
  bool parallel = false;
  EXPECT_FALSE(CSOGeometry::computeSegmentSegmentDistance(
                   {0, 0, 0}, {1, 0, 0}, {0, 1e-10, 0}, {1, 1e-10, 0}, closest, parallel) < 1e-10);
  EXPECT_FALSE(CSOGeometry::computeSegmentSegmentDistance({-1, 0, 0}, {1, 0, 0}, {0, -1, 1e-10},
                                                          {0, 1, 1e-10}, closest,
                                                          parallel) < 1e-10);
  EXPECT_TRUE(CSOGeometry::computeSegmentSegmentDistance({0, 0, 0}, {1, 0, 0}, {0, 0.5e-10, 0},
                                                         {1, 0.5e-10, 0}, closest,
                                                         parallel) < 1e-10);
}

TEST(CSOGeometrySegmentDistance, NonFiniteGivesNaN) {
  for (const V& bad : {V(kNaN, 0, 0), V(0, kInf, 0), V(0, 0, -kInf)}) {
    V closest;
    bool parallel = false;
    EXPECT_TRUE(std::isnan(CSOGeometry::computeSegmentSegmentDistance(
        {0, 0, 0}, bad, {1, 1, 0}, {2, 2, 0}, closest, parallel)));
    EXPECT_TRUE(std::isnan(CSOGeometry::computeSegmentSegmentDistance(
        {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, bad, closest, parallel)));
  }
}

}  // namespace
}  // namespace ml
