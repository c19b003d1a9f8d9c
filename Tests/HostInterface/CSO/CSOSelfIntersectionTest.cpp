#include <gtest/gtest.h>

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
    test::Points axial;
    for (const auto& [x, y] : c.devicePositions) axial.push_back({x, y, 12.5});
    CSOList list;
    EXPECT_EQ(CSOMath::isSelfIntersecting(makeCSO(list, axial, c.closed)), c.selfIntersecting);
    SCOPED_TRACE("oblique");
    EXPECT_EQ(
        CSOMath::isSelfIntersecting(makeCSO(list, oblique.toWorld(c.devicePositions), c.closed)),
        c.selfIntersecting);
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
  EXPECT_FALSE(CSOMath::isSelfIntersecting(path, false, &axial));
}

// The point-sequence form with an explicit plane: a figure-eight drawn in the x-z plane only
// crosses when seen in that plane.
TEST(CSOMathIsSelfIntersecting, ExplicitPlaneNormal) {
  const test::Points figureEight = {{0, 0, 0}, {2, 0, 2}, {2, 0, 0}, {0, 0, 2}};
  const Tvec3<double> coronal(0, 1, 0);
  EXPECT_TRUE(CSOMath::isSelfIntersecting(figureEight, true, &coronal));
  EXPECT_TRUE(CSOMath::isSelfIntersecting(figureEight, true, nullptr));
}

}  // namespace
}  // namespace ml
