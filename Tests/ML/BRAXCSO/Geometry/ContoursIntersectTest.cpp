// Contour intersection test: do two open chains of segments touch or cross?
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CSO/CSOGeometry.h"
#include "ChainPermutations.h"
#include "GeometryTestFixtures.h"
#include "mlBRAXCSOChainCrossing.h"

namespace ml {
namespace {

// The distance below which two segments count as touching, written out here so that a change of
// the threshold shows.
constexpr double kMeetDistance = 1e-10;
static_assert(kMeetDistance == kSegmentsMeetDistance, "the threshold of the crossing test");

TEST(GeometryContoursIntersectTest, TouchingAndCrossingChains) {
  using P = Tvec3<double>;
  const PointSequence horizontal{P(0, 0, 0), P(1, 0, 0)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double justBelow = std::nextafter(kMeetDistance, 0.0);
  // The segments (0,0)-(1,0) and (0.5,d)-(0.5,1) are d apart.
  auto verticalAbove = [](double gap) { return PointSequence{P(0.5, gap, 0), P(0.5, 1, 0)}; };
  {
    // The host's distance must be exactly the gap for the threshold rows to mean anything.
    P closest;
    bool parallel = false;
    ASSERT_EQ(CSOGeometry::computeSegmentSegmentDistance(horizontal[0], horizontal[1],
                                                         P(0.5, kMeetDistance, 0), P(0.5, 1, 0),
                                                         closest, parallel),
              kMeetDistance);
  }
  // A U open at the bottom: only its missing closing segment (1,0)-(0,0) would meet `probe`.
  const PointSequence openU{P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)};
  const PointSequence probe{P(0.5, -1, 0), P(0.5, 0.5, 0)};

  struct Case {
    const char* what;
    PointSequence first, second;
    bool expected;
  } cases[] = {
      {"both empty", {}, {}, false},
      {"first empty", {}, horizontal, false},
      {"a single point on the other's segment is no segment", {P(0.5, 0, 0)}, horizontal, false},
      {"shared end point", horizontal, {P(1, 0, 0), P(2, 5, 0)}, true},
      {"crossing", horizontal, {P(0.5, -1, 0), P(0.5, 1, 0)}, true},
      {"crossing on a later segment of both",
       {P(-5, -5, 0), P(-4, -5, 0), P(0, 0, 0), P(1, 0, 0)},
       {P(9, 9, 0), P(8, 9, 0), P(0.5, -1, 0), P(0.5, 1, 0)},
       true},
      {"exactly at the threshold does not meet", horizontal, verticalAbove(kMeetDistance), false},
      {"just below the threshold meets", horizontal, verticalAbove(justBelow), true},
      {"clearly apart", horizontal, verticalAbove(0.25), false},
      {"no closing segment", openU, probe, false},
      {"a NaN distance never meets", horizontal, {P(nan, 0, 0), P(0.5, 0, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whether two chains meet depends neither on their order nor on their directions.
    testsupport::forEachChainPermutation(
        c.first, c.second, [&](const char* what, const PointSequence& a, const PointSequence& b) {
          EXPECT_EQ(chainsMeet(a, b), c.expected) << what;
        });
  }
}

// A closed contour's chain ends with its first point again: a probe through one edge of a square
// meets the closed square whichever corner its points start from, and the open one only while
// that edge is not the one its chain leaves out.
TEST(GeometryContoursIntersectTest, ContourChainOfAClosedContourHasItsClosingEdge) {
  using P = Tvec3<double>;
  const PointSequence corners{P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)};
  const PointSequence probe{P(0.5, -1, 0), P(0.5, 0.5, 0)};  // through the edge corner 3 - corner 0
  for (std::size_t first = 0; first < corners.size(); ++first) {
    PointSequence square;
    for (std::size_t k = 0; k < corners.size(); ++k)
      square.push_back(corners[(first + k) % corners.size()]);
    SCOPED_TRACE(first);
    EXPECT_TRUE(chainsMeet(contourChain(square, true), probe));
    EXPECT_EQ(chainsMeet(contourChain(square, false), probe), first != 0);
  }
  // Fewer than two points have no edge to close.
  EXPECT_EQ(contourChain({P(1, 2, 3)}, true), PointSequence{P(1, 2, 3)});
  EXPECT_TRUE(contourChain({}, true).empty());
}

}  // namespace
}  // namespace ml
