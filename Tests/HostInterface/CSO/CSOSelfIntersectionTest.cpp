#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOMath.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using test::makeCSO;

struct SelfIntersectionCase {
  std::string name;
  std::vector<std::pair<double, double>>
      devicePositions;  // mapped into an axial and an oblique plane
  bool closed;
  bool selfIntersecting;
};

TEST(CSOMathIsSelfIntersecting, Cases) {
  const std::vector<SelfIntersectionCase> cases = {
      // Degenerate: two distinct points, even folding back onto each other, make no crossing.
      {"out and back", {{0, 0}, {4, 0}, {0, 0}}, false, false},
      // Plain shapes.
      {"open L", {{0, 0}, {4, 0}, {4, 3}}, false, false},
      {"closed square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true, false},
      // Closing point repeated explicitly: the zero-length closing segment is ignored.
      {"closed square, first point repeated",
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}},
       true,
       false},
      // Repeated points inside the path are zero-length segments and are ignored.
      {"repeated points", {{0, 0}, {0, 0}, {4, 0}, {4, 0}, {4, 3}}, false, false},
      // A sharp spike that does not lie back on itself.
      {"sharp spike", {{0, 0}, {4, 0}, {0, 0.5}}, false, false},
      // Crossings.
      {"open crossing", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false, true},
      {"closed figure-eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, true, true},
      // The last point ends on the first segment.
      {"touching", {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 0}}, false, true},
      // Neighbouring segments that overlap beyond their shared point.
      {"folding back", {{0, 0}, {4, 0}, {2, 0}}, false, true},
      {"folding back on a later segment", {{2, 0}, {4, 0}, {4, 3}, {4, 1}}, false, true},
      // The closing segment folds back over the first one.
      {"closing fold", {{0, 0}, {4, 0}, {6, 2}, {2, 0}}, true, true},
      // An open path that would only cross on its (missing) closing segment.
      {"open zigzag", {{0, 0}, {2, 2}, {4, 0}, {6, 2}}, false, false},
  };
  const test::ObliqueView oblique;
  for (const SelfIntersectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [order, device] : test::chainPermutations(c.devicePositions, c.closed)) {
      SCOPED_TRACE(order);
      test::Points axial;
      for (const auto& [x, y] : device) axial.push_back({x, y, 12.5});
      CSOList list;
      EXPECT_EQ(CSOMath::isSelfIntersecting(makeCSO(list, axial, c.closed)), c.selfIntersecting);
      SCOPED_TRACE("oblique");
      EXPECT_EQ(CSOMath::isSelfIntersecting(makeCSO(list, oblique.toWorld(device), c.closed)),
                c.selfIntersecting);
    }
  }
}

TEST(CSOMathIsSelfIntersecting, NullCSO) {
  EXPECT_FALSE(CSOMath::isSelfIntersecting(nullptr));
}

// Every stroke starts with two seeds at the press position; the spline keeps a zero-length first
// list there, which must not count as the path touching itself.
TEST(CSOMathIsSelfIntersecting, StrokeStartingWithCoincidentSeeds) {
  const test::ObliqueView oblique;
  CSOList list;
  list.setViewNormal(oblique.normal);
  CSO* stroke = list.addCSO();
  for (int i = 0; i < 2; ++i) stroke->appendSeedPoint()->worldPosition = oblique.toWorld(0, 0);
  stroke->insertPathPointsEndStart();
  for (double x : {2.0, 4.0, 6.0, 8.0}) stroke->appendSeedAndPathPoint(oblique.toWorld(x, 0.3 * x));
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, 1);
  EXPECT_FALSE(CSOMath::isSelfIntersecting(stroke));
}

// Two segments on one slanted line, apart along it: the side tests of collinear points are
// rounding noise and once took the pattern of a crossing here. The path runs out to the side
// between them and touches nothing.
TEST(CSOMathIsSelfIntersecting, CollinearSegmentsApartOnTheirLineDoNotMeet) {
  const test::Points path = {{0, 0, 0},
                             {1.8603310199404244, 5.3472405974370041, 0},
                             {-1.0855547416377396, -0.65549796087539913, 0},
                             {-20.251963761435917, 7.0599111998087025, 0},
                             {-2.4228609924173545, -3.3804847544999133, 0},
                             {-5.9214881841321372, -10.509527101890795, 0}};
  const Tvec3<double> axial(0, 0, 1);
  for (const auto& [order, points] : test::chainPermutations(path, false)) {
    SCOPED_TRACE(order);
    EXPECT_FALSE(CSOMath::isSelfIntersecting(points, false, &axial));
  }
}

// The point-sequence form with an explicit plane: a figure-eight drawn in the x-z plane only
// crosses when seen in that plane.
TEST(CSOMathIsSelfIntersecting, ExplicitPlaneNormal) {
  const test::Points figureEight = {{0, 0, 0}, {2, 0, 2}, {2, 0, 0}, {0, 0, 2}};
  const Tvec3<double> coronal(0, 1, 0);
  for (const auto& [order, points] : test::chainPermutations(figureEight, true)) {
    SCOPED_TRACE(order);
    EXPECT_TRUE(CSOMath::isSelfIntersecting(points, true, &coronal));
    EXPECT_TRUE(CSOMath::isSelfIntersecting(points, true, nullptr));
  }
}

// Chains so thin that they lie within the planarity tolerance of a line, far from the origin, with
// no plane given: they keep the plane they span. Flattened onto some other plane through their
// line, their gaps would close into crossings.
TEST(CSOMathIsSelfIntersecting, ThinChainsFarFromTheOriginKeepTheirPlane) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> grid;  // in-plane grid points, 0.01 apart
    bool closed;
    bool selfIntersecting;
  };
  const std::vector<Case> cases = {
      {"closed sliver triangle", {{8, 8}, {2, 15}, {15, 0}}, true, false},
      {"open fold that turns back beside itself", {{0, 0}, {15, 1}, {1, 0}}, false, false},
      {"open fold that turns back onto itself", {{0, 0}, {15, 1}, {0, 0}, {1, 0}}, false, true},
  };
  // Planes far from the origin, each given by two in-plane unit axes; the exact answers hold on
  // the integer grid whatever the plane.
  struct Plane {
    Tvec3<double> axisU, axisV;
  };
  const std::vector<Plane> planes = {
      {{1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}},
      {{0.6, 0.8, 0.0}, {-0.48, 0.36, 0.8}},
      {{0.00036945709654062007, -0.97429257058638385, 0.22528615226336038},
       {-0.96337957783477246, -0.060755263679879233, -0.26116773718452302}},
  };
  const Tvec3<double> origin(-1000.0, -1000.0, -1000.0);
  const double spacing = 0.01;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Plane& plane : planes) {
      for (const auto& [order, grid] : test::chainPermutations(c.grid, c.closed)) {
        SCOPED_TRACE(order);
        test::Points world;
        for (const auto& [u, v] : grid)
          world.push_back(origin + (plane.axisU * u + plane.axisV * v) * spacing);
        EXPECT_EQ(CSOMath::isSelfIntersecting(world, c.closed, nullptr), c.selfIntersecting);
      }
    }
  }
}

}  // namespace
}  // namespace ml
