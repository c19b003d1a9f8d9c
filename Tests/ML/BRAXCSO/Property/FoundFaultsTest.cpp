// Minimal cases of faults that the fuzz targets found, kept so they stay fixed.
#include <gtest/gtest.h>

#include "CSO/CSOGeometry.h"
#include "ChainPermutations.h"
#include "mlBRAXCSOChainCrossing.h"

namespace ml {
namespace {

// Two long, nearly parallel segments in the plane z = -512 that cross properly (each one's ends
// lie on opposite sides of the other, checked exactly): their distance is 0. The closed-form
// nearest points of the two lines lose their accuracy to cancellation at this angle (about 5e-5
// radians), and the distance came out as 3.0e-5 before the nearest points were taken from cross
// products. So a stroke that crossed another contour at a shallow angle passed the crossing test.
const Tvec3<double> kA0(140.703125, -512.0, -512.0);
const Tvec3<double> kA1(-512.0, -511.984375, -512.0);
const Tvec3<double> kB0(-510.0, -512.0, -512.0);
const Tvec3<double> kB1(0.015625, -511.984375, -512.0);

TEST(FoundFaults, NearlyParallelCrossingSegmentsAreAtDistanceZero) {
  Tvec3<double> closestOnA;
  bool parallel = false;
  const double distance =
      CSOGeometry::computeSegmentSegmentDistance(kA0, kA1, kB0, kB1, closestOnA, parallel);
  EXPECT_LT(distance, 1e-10);
}

TEST(FoundFaults, ShallowCrossingRefusesTheStroke) {
  const std::vector<Tvec3<double>> other = {kA0, kA1};
  const std::vector<Tvec3<double>> stroke = {kB0, kB1};
  testsupport::forEachChainPermutation(
      other, stroke,
      [](const char* what, const std::vector<Tvec3<double>>& a,
         const std::vector<Tvec3<double>>& b) { EXPECT_TRUE(chainsMeet(a, b)) << what; });
}

}  // namespace
}  // namespace ml
