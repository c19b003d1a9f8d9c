// The nearest-point index must answer every query as the plain exhaustive loop does, bit for bit,
// and find the splice section the exhaustive search finds.
//
// The randomised cases print their seed; set BRAXCSO_TEST_SEED to replay one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "NearestTableAssertions.h"
#include "mlBRAXCSONearestIndex.h"
#include "mlBRAXCSONearestSearch.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kPi = 3.14159265358979323846;
// Squares of these overflow to infinity.
constexpr double kHuge = 1e160;
// Its square is finite (1.44e308), twice its square is not.
constexpr double kSquareFitsSumOverflows = 1.2e154;
// More points than one leaf holds, so that every case spans several levels of the tree.
constexpr int kCirclePoints = 200;

using testsupport::sameTable;

// The index's table against the plain loop's, and the section against the exhaustive one's.
::testing::AssertionResult indexMatchesPlainLoop(const PointSequence& stroke,
                                                 const PointSequence& contour) {
  const NearestPointIndex index = BuildNearestPointIndex(contour);
  ::testing::AssertionResult same = sameTable(FindNearestContourIndicesPlain(stroke, contour),
                                              FindNearestContourIndicesIndexed(stroke, index));
  if (!same) return same;
  const SpliceSection expected = findSpliceSection(stroke, contour);
  const SpliceSection actual = FindSpliceSectionIndexed(stroke, index);
  if (expected.start != actual.start || expected.middle != actual.middle ||
      expected.end != actual.end || expected.wraps != actual.wraps)
    return ::testing::AssertionFailure()
           << "section (" << expected.start << ", " << expected.middle << ", " << expected.end
           << ", " << expected.wraps << "), got (" << actual.start << ", " << actual.middle << ", "
           << actual.end << ", " << actual.wraps << ")";
  return ::testing::AssertionSuccess();
}

PointSequence circle(int count, double radius, double cx = 0.0, double cy = 0.0) {
  PointSequence points;
  for (int i = 0; i < count; ++i) {
    const double a = 2.0 * kPi * i / count;
    points.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a), 0.0);
  }
  return points;
}

// `points` with `p` put in at each of `at` (ascending), so that special points fall in leaves
// spread over the tree.
PointSequence with(PointSequence points, const Tvec3<double>& p, const std::vector<int>& at) {
  for (auto i = at.rbegin(); i != at.rend(); ++i) points.insert(points.begin() + *i, p);
  return points;
}

// The transforms applied to every row: each changes which leaf a point falls in, where box
// borders lie, or the rounding, and the plain loop's answer on the transformed row is the
// reference.
struct Transform {
  const char* what;
  std::function<Tvec3<double>(const Tvec3<double>&)> point;
  bool reverseContour;
  std::size_t shift;    // contour turned round by this many points
  std::size_t padding;  // far points put before the contour
};

const Transform kTransforms[] = {
    {"as given", [](const Tvec3<double>& p) { return p; }, false, 0, 0},
    {"contour reversed", [](const Tvec3<double>& p) { return p; }, true, 0, 0},
    {"contour turned round by 37", [](const Tvec3<double>& p) { return p; }, false, 37, 0},
    {"five far points first", [](const Tvec3<double>& p) { return p; }, false, 0, 5},
    {"x and y swapped", [](const Tvec3<double>& p) { return Tvec3<double>(p[1], p[0], p[2]); },
     false, 0, 0},
    {"mirrored in x", [](const Tvec3<double>& p) { return Tvec3<double>(-p[0], p[1], p[2]); },
     false, 0, 0},
    {"scaled by 2^-20",
     [](const Tvec3<double>& p) {
       return Tvec3<double>(std::ldexp(p[0], -20), std::ldexp(p[1], -20), p[2]);
     },
     false, 0, 0},
    {"moved by 1e6 (other rounding)",
     [](const Tvec3<double>& p) { return Tvec3<double>(p[0] + 1e6, p[1] - 1e6, p[2]); }, false, 0,
     0},
};

PointSequence transformed(const PointSequence& points, const Transform& t, bool contour) {
  PointSequence out;
  if (contour)
    for (std::size_t k = 0; k < t.padding; ++k)
      out.emplace_back(1e5 * static_cast<double>(k + 1), -3e5, 0.0);
  for (const Tvec3<double>& p : points) out.push_back(t.point(p));
  if (!contour) return out;
  auto from = out.begin() + static_cast<std::ptrdiff_t>(t.padding);
  if (t.reverseContour) std::reverse(from, out.end());
  if (t.shift && out.end() - from > 0)
    std::rotate(from, from + static_cast<std::ptrdiff_t>(t.shift % (out.end() - from)), out.end());
  return out;
}

TEST(GeometryNearestIndexTest, MatchesThePlainLoopOnHandPickedCases) {
  const Tvec3<double> origin(0.0, 0.0, 0.0);
  const PointSequence ring = circle(kCirclePoints, 10.0);
  // Queries near the ring, on it, at its centre (every point at one distance, up to rounding) and
  // far outside.
  const PointSequence queries = {origin,           {10.0, 0.0, 0.0}, {9.5, 0.3, 0.0},
                                 {-7.0, 7.0, 0.0}, {1e6, -1e6, 0.0}, {0.0, 1e300, 0.0}};
  struct Case {
    const char* what;
    PointSequence stroke, contour;
  } cases[] = {
      {"empty contour", queries, {}},
      {"one point", queries, {{3.0, 4.0, 0.0}}},
      {"empty stroke", {}, ring},
      {"a ring of points", queries, ring},
      {"ties at equal distance in different leaves: the lowest index",
       {origin, {1.0, 1.0, 0.0}},
       with(with(with(ring, {5.0, 0.0, 0.0}, {150}), {-3.0, 4.0, 0.0}, {90}), {0.0, -5.0, 0.0},
            {7})},
      {"a tie in a leaf whose box only touches the best distance, found after a nearer box",
       {origin},
       [] {
         // Leaf 0's box lies at distance 5 exactly, leaf 1's nearer: leaf 1 is searched first
         // and finds distance 5 too, at a higher index.
         PointSequence points = {{0.0, -5.0, 0.0}};
         points.resize(16, {0.0, -7.0, 0.0});
         points.emplace_back(-3.0, 4.0, 0.0);
         points.resize(32, {3.0, 4.0, 0.0});
         return points;
       }()},
      {"a point repeated far apart in the order",
       {{2.0, 2.0, 0.0}, {2.1, 2.0, 0.0}},
       with(ring, {2.0, 2.1, 0.0}, {3, 64, 180})},
      {"NaN and infinite coordinates are never nearest",
       {origin, {kNaN, 0.0, 0.0}, {0.0, kInf, 0.0}, {-kInf, -kInf, 0.0}},
       with(with(with(ring, {kNaN, 0.0, 0.0}, {0, 17}), {0.0, kInf, 0.0}, {40}), {-kInf, kNaN, 0.0},
            {100})},
      {"a leaf of nothing but NaN",
       {origin, {10.0, 0.0, 0.0}},
       with(ring, {kNaN, kNaN, 0.0},
            {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})},
      {"every point not finite", queries, {{kNaN, 0.0, 0.0}, {kInf, 1.0, 0.0}, {0.0, -kInf, 0.0}}},
      {"huge coordinates: squares overflow, never nearest",
       {origin, {kHuge, kHuge, 0.0}},
       {{kHuge, 0.0, 0.0},
        {kSquareFitsSumOverflows, kSquareFitsSumOverflows, 0.0},
        {-kHuge, kHuge, 0.0}}},
      {"huge coordinates beside finite distances",
       {origin, {kHuge, 0.0, 0.0}, {kMax, -kMax, 0.0}},
       with(with(ring, {kHuge, 0.0, 0.0}, {50}), {kMax, -kMax, 0.0}, {120})},
      {"queries on box borders and corners",
       {{10.0, 0.0, 0.0}, {-10.0, 0.0, 0.0}, {0.0, 10.0, 0.0}, {10.0, 10.0, 0.0}},
       [] {
         // A grid of integer points walked row by row: boxes with borders on whole numbers.
         PointSequence grid;
         for (int y = -10; y <= 10; ++y)
           for (int x = -10; x <= 10; ++x) grid.emplace_back(x, y, 0.0);
         return grid;
       }()},
      {"a distance that rounds to the same as a nearer one",
       {{0.1, 0.0, 0.0}},
       {{0.1 + 1e-17, 0.0, 0.0}, {0.1 - 1e-17, 0.0, 0.0}, {0.1, 0.0, 0.0}}},
      {"the whole stroke far outside",
       {{1e8, 1e8, 0.0}, {-1e8, 3.0, 0.0}, {2.0, -1e200, 0.0}},
       ring},
  };
  for (const Case& c : cases) {
    for (const Transform& t : kTransforms) {
      SCOPED_TRACE(std::string(c.what) + ", " + t.what);
      EXPECT_TRUE(
          indexMatchesPlainLoop(transformed(c.stroke, t, false), transformed(c.contour, t, true)));
    }
  }
}

// Random contours: smooth outlines and hand-like walks with ties, repeats and special values mixed
// in, of sizes around the leaf width and over several levels, against strokes near them and far.
TEST(GeometryNearestIndexTest, MatchesThePlainLoopOnRandomInput) {
  std::uint32_t seed = std::random_device{}();
  if (const char* text = std::getenv("BRAXCSO_TEST_SEED"))
    seed = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  std::cout << "[ seed     ] BRAXCSO_TEST_SEED=" << seed << std::endl;
  SCOPED_TRACE("BRAXCSO_TEST_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  auto below = [&](std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(rng);
  };
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
  };
  const double kSpecial[] = {kNaN, -kInf, kInf, kHuge, -kMax, 0.0, -0.0, 1e-300};
  auto special = [&] { return kSpecial[below(sizeof kSpecial / sizeof kSpecial[0])]; };
  const std::size_t kSizes[] = {1, 2, 15, 16, 17, 31, 33, 64, 100, 257, 1000, 3000};
  constexpr int kTrials = 300;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::size_t n = kSizes[below(sizeof kSizes / sizeof kSizes[0])];
    PointSequence contour;
    const bool grid = below(3) == 0;  // coarse coordinates: many exact ties
    double x = 0.0, y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t kind = below(100);
      if (kind < 5 && !contour.empty()) {
        contour.push_back(contour[below(static_cast<std::uint32_t>(contour.size()))]);
        continue;
      }
      if (kind < 8) {
        contour.emplace_back(below(2) ? special() : x, below(2) ? special() : y, 0.0);
        continue;
      }
      if (kind < 10) {
        contour.emplace_back(uniform(-100.0, 100.0), uniform(-100.0, 100.0), 0.0);
        continue;
      }
      x += grid ? static_cast<double>(static_cast<int>(below(3)) - 1) : uniform(-1.0, 1.0);
      y += grid ? static_cast<double>(static_cast<int>(below(3)) - 1) : uniform(-1.0, 1.0);
      contour.emplace_back(x, y, 0.0);
    }
    PointSequence stroke;
    const std::size_t strokeCount = 1 + below(9);
    for (std::size_t j = 0; j < strokeCount; ++j) {
      const std::uint32_t kind = below(100);
      const Tvec3<double>& near = contour[below(static_cast<std::uint32_t>(contour.size()))];
      if (kind < 60)
        stroke.emplace_back(near[0] + (grid ? 0.5 * static_cast<double>(below(5)) : uniform(-2, 2)),
                            near[1] + (grid ? 0.5 * static_cast<double>(below(5)) : uniform(-2, 2)),
                            0.0);
      else if (kind < 90)
        stroke.emplace_back(uniform(-1e4, 1e4), uniform(-1e4, 1e4), 0.0);
      else
        stroke.emplace_back(special(), uniform(-10.0, 10.0), 0.0);
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ", N = " + std::to_string(n));
    ASSERT_TRUE(indexMatchesPlainLoop(stroke, contour));
  }
}

}  // namespace
}  // namespace ml
