// The plane fit in three passes against the fit it replaced, kept word for word as the reference
// (CSOPlaneFitReference.h): every field, and the planarity judgement built on it, must match bit
// for bit on seeded random point sets built to hit the hard cases: ties, NaN and infinity,
// collinear and coincident points, one far point, overflowing and tiny coordinates. Each set is
// also tried reversed and started at its middle. The seed is printed; set BRAXCSO_TEST_SEED to
// replay a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "CSO/CSOPathCache.h"
#include "CSO/CSOPlaneFit.h"
#include "CSOPlaneFitReference.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using cso_detail::PlaneFit;
using cso_detail::sameBits;
using test::Points;

std::uint32_t testSeed() {
  if (const char* fixed = std::getenv("BRAXCSO_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
  }
  return std::random_device{}();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The kinds of point sets the generator draws.
enum class Shape {
  kCloud,       // anywhere in a box: spanning, rarely planar
  kPlanar,      // an oblique plane, with noise around the planarity tolerance
  kAxisPlane,   // an axis plane exactly: zero rows in the covariance
  kLine,        // an oblique line with noise: collinear, or just not
  kLattice,     // small integer points: many exact ties in every "farthest"
  kCoincident,  // one point, repeated, with perhaps one other
  kFarPoint,    // a small ring in a plane with one point 1e13 away along it
  kNonFinite,   // any of the above with a NaN or an infinity somewhere
  kHuge,        // coordinates near the largest double: offsets and chords overflow
  kTiny,        // subnormal coordinates
  kCount,
};

class SetGenerator {
 public:
  explicit SetGenerator(std::uint32_t seed) : _random(seed) {}

  Points next(Shape shape) {
    const int count = static_cast<int>(_random() % 40);
    Points points;
    const Tvec3<double> origin(uniform(-300, 300), uniform(-300, 300), uniform(-300, 300));
    const Tvec3<double> u = unitVector();
    const Tvec3<double> v = cso_detail::anyPerpendicular(u);
    const Tvec3<double> n = u.cross(v);
    const double noise = cso_detail::kPlanarityTolerance * uniform(0.0, 2.0);
    switch (shape) {
      case Shape::kCloud:
        for (int i = 0; i < count; ++i) points.push_back(origin + unitVector() * uniform(0, 50));
        break;
      case Shape::kPlanar:
        for (int i = 0; i < count; ++i)
          points.push_back(origin + u * uniform(-40, 40) + v * uniform(-40, 40) +
                           n * uniform(-noise, noise));
        break;
      case Shape::kAxisPlane: {
        const std::size_t axis = _random() % 3;
        for (int i = 0; i < count; ++i) {
          Tvec3<double> p(uniform(-40, 40), uniform(-40, 40), uniform(-40, 40));
          p[axis] = origin[axis];
          points.push_back(p);
        }
        break;
      }
      case Shape::kLine:
        for (int i = 0; i < count; ++i)
          points.push_back(origin + u * uniform(-40, 40) + v * uniform(-noise, noise) +
                           n * uniform(-noise, noise));
        break;
      case Shape::kLattice:
        for (int i = 0; i < count; ++i)
          points.push_back({static_cast<double>(_random() % 5), static_cast<double>(_random() % 5),
                            static_cast<double>(_random() % 3)});
        break;
      case Shape::kCoincident:
        points.assign(static_cast<std::size_t>(count), origin);
        if (count > 1 && _random() % 2 == 0) points[_random() % points.size()] = origin + u;
        break;
      case Shape::kFarPoint:
        for (int i = 0; i < count + 3; ++i) {
          const double angle = uniform(0.0, 6.283185307179586);
          points.push_back(origin + u * std::cos(angle) + v * std::sin(angle));
        }
        points[_random() % points.size()] = origin + (u * 3.0 + v).normalized() * 1e13;
        break;
      case Shape::kNonFinite: {
        points = next(static_cast<Shape>(_random() % static_cast<int>(Shape::kNonFinite)));
        if (points.empty()) points.push_back(origin);
        const double bad[] = {kNaN, kInf, -kInf};
        points[_random() % points.size()][_random() % 3] = bad[_random() % 3];
        break;
      }
      case Shape::kHuge:
        for (int i = 0; i < count; ++i)
          points.push_back(unitVector() * (std::numeric_limits<double>::max() * uniform(0.5, 1)));
        break;
      case Shape::kTiny:
        for (int i = 0; i < count; ++i)
          points.push_back(unitVector() * (std::numeric_limits<double>::denorm_min() *
                                           static_cast<double>(_random() % 64)));
        break;
      case Shape::kCount:
        break;
    }
    return points;
  }

  Tvec3<double> unitVector() {
    Tvec3<double> w;
    do {
      w = Tvec3<double>(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
    } while (!(w.length() > 0.1));
    return w.normalized();
  }

 private:
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(_random);
  }

  std::mt19937 _random;
};

// Four points whose last two lie at squared distances from the chord's line that differ while
// their roots are the same double: the first of the two must stay the farthest, as it did when the
// roots were compared.
Points equalRootsOfDifferentSquares() {
  const Tvec3<double> a(10, 0, 0), b(0, 0, 0);
  const Tvec3<double> direction = (b - a) / (b - a).length();
  const auto squared = [&](const Tvec3<double>& p) {
    return (p - a).cross(direction).lengthSquared();
  };
  const Tvec3<double> first(5, 1.25, 0.75);
  Tvec3<double> second = first;
  while (!(squared(second) > squared(first))) second[2] = std::nextafter(second[2], 1.0);
  for (int step = 0; step < 64 && std::sqrt(squared(second)) != std::sqrt(squared(first)); ++step)
    second[1] = std::nextafter(second[1], 0.0);
  return {b, a, first, second};
}

// The same bits, except that any NaN matches any NaN: which of two NaN operands an addition
// passes on (and so the sign of the NaN) is the compiler's choice of operand order, not the fit's.
bool same(double a, double b) {
  return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}
bool same(const Tvec3<double>& a, const Tvec3<double>& b) {
  return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]);
}

void expectSameFit(const PlaneFit& actual, const PlaneFit& expected) {
  EXPECT_EQ(actual.kind, expected.kind);
  EXPECT_TRUE(same(actual.origin, expected.origin));
  EXPECT_TRUE(same(actual.direction, expected.direction));
  EXPECT_TRUE(same(actual.normal, expected.normal));
  EXPECT_TRUE(same(actual.chordNormal, expected.chordNormal));
  EXPECT_TRUE(same(actual.centroid, expected.centroid));
  EXPECT_TRUE(same(actual.extent, expected.extent));
  EXPECT_TRUE(same(actual.scale, expected.scale));
  EXPECT_TRUE(same(actual.lineDistance, expected.lineDistance));
}

void expectSameJudgement(const std::optional<Tvec3<double>>& actual,
                         const std::optional<Tvec3<double>>& expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (actual) {
    EXPECT_TRUE(same(*actual, *expected));
  }
}

void expectSameAsReference(const Points& points, const std::vector<Tvec3<double>>& viewNormals) {
  const PlaneFit fit = cso_detail::fitPlane(points);
  const PlaneFit expected = test::reference::fitPlane(points);
  expectSameFit(fit, expected);
  const bool hasPlane =
      expected.kind == PlaneFit::Kind::Collinear || expected.kind == PlaneFit::Kind::Spanning;
  const double expectedPlaneDistance =
      hasPlane ? test::reference::maxDistanceFromPlane(points, expected.centroid, expected.normal)
               : 0.0;
  EXPECT_TRUE(same(fit.planeDistance, expectedPlaneDistance));
  expectSameFit(cso_detail::fitChord(points), test::reference::fitChord(points));

  expectSameJudgement(cso_detail::planeNormalWithinTolerance(points, fit, nullptr),
                      test::reference::planeNormalWithinTolerance(points, expected, nullptr));
  for (const Tvec3<double>& viewNormal : viewNormals) {
    expectSameJudgement(cso_detail::planeNormalWithinTolerance(points, fit, &viewNormal),
                        test::reference::planeNormalWithinTolerance(points, expected, &viewNormal));
  }
}

// The orders a set is tried in.
std::vector<std::pair<std::string, Points>> orders(const Points& points) {
  std::vector<std::pair<std::string, Points>> out = {{"as given", points}};
  Points reversed(points.rbegin(), points.rend());
  out.emplace_back("reversed", reversed);
  Points rotated = points;
  std::rotate(rotated.begin(), rotated.begin() + static_cast<std::ptrdiff_t>(points.size() / 2),
              rotated.end());
  out.emplace_back("started at the middle", rotated);
  return out;
}

TEST(CSOPlaneFitDifferential, FusedPassesMatchTheReference) {
  const std::uint32_t seed = testSeed();
  std::cout << "[ seed     ] BRAXCSO_TEST_SEED=" << seed << "\n";
  SetGenerator generator(seed);

  // Fixed sets first: the edge cases by name.
  const struct {
    std::string what;
    Points points;
  } fixed[] = {
      {"empty", {}},
      {"one point", {{1, 2, 3}}},
      {"one point twice", {{1, 2, 3}, {1, 2, 3}}},
      {"two points", {{1, 2, 3}, {4, 6, 3}}},
      {"three collinear lattice points", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
      {"a square: ties everywhere", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"equal roots of different squares", equalRootsOfDifferentSquares()},
      {"NaN first", {{kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
      {"infinity last", {{0, 0, 0}, {1, 0, 0}, {0, 1, kInf}}},
      {"chord overflows",
       {{-std::numeric_limits<double>::max(), 0, 0},
        {std::numeric_limits<double>::max(), 0, 0},
        {0, 1, 0}}},
  };
  const std::vector<Tvec3<double>> axisViews = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};
  for (const auto& f : fixed) {
    for (const auto& [order, points] : orders(f.points)) {
      SCOPED_TRACE(f.what + ", " + order);
      expectSameAsReference(points, axisViews);
    }
  }

  constexpr int kSetsPerShape = 400;
  for (int shape = 0; shape < static_cast<int>(Shape::kCount); ++shape) {
    for (int i = 0; i < kSetsPerShape; ++i) {
      const Points points = generator.next(static_cast<Shape>(shape));
      // The axis views, a random one, and the fit's own normal (reversed), on which collinear
      // sets lie within the tolerance.
      std::vector<Tvec3<double>> views = axisViews;
      views.push_back(generator.unitVector());
      const PlaneFit expected = test::reference::fitPlane(points);
      if (isFinite(expected.normal) && expected.normal.length() > 0.0)
        views.push_back(-expected.normal);
      for (const auto& [order, ordered] : orders(points)) {
        SCOPED_TRACE("shape " + std::to_string(shape) + ", set " + std::to_string(i) + ", " +
                     order + ", seed " + std::to_string(seed));
        expectSameAsReference(ordered, views);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace ml
