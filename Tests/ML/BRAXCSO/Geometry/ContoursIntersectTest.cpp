// Contour intersection test: do two open chains of segments touch or cross?
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CSO/CSOGeometry.h"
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
      {"second empty", horizontal, {}, false},
      {"a single point on the other's segment is no segment", {P(0.5, 0, 0)}, horizontal, false},
      {"a single point, other way round", horizontal, {P(0.5, 0, 0)}, false},
      {"shared end point", horizontal, {P(1, 0, 0), P(2, 5, 0)}, true},
      {"crossing", horizontal, {P(0.5, -1, 0), P(0.5, 1, 0)}, true},
      {"crossing on a later segment of both",
       {P(-5, -5, 0), P(-4, -5, 0), P(0, 0, 0), P(1, 0, 0)},
       {P(9, 9, 0), P(8, 9, 0), P(0.5, -1, 0), P(0.5, 1, 0)},
       true},
      {"exactly at the threshold does not meet", horizontal, verticalAbove(kMeetDistance), false},
      {"just below the threshold meets", horizontal, verticalAbove(justBelow), true},
      {"clearly apart", horizontal, verticalAbove(0.25), false},
      {"no closing segment on the first chain", openU, probe, false},
      {"no closing segment on the second chain", probe, openU, false},
      {"a NaN distance never meets", horizontal, {P(nan, 0, 0), P(0.5, 0, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chainsMeet(c.first, c.second), c.expected);
  }
}

}  // namespace
}  // namespace ml
