// The fast self-intersection test against the all-pairs reference on thousands of random
// polylines built to hit the hard cases: exact touches, collinear overlaps, duplicate points,
// fold-backs and near misses at the tolerance. The seed is printed; set BRAXCSO_TEST_SEED to replay
// a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "CSO/CSOMath.h"
#include "CSOSelfIntersectionReference.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using test::Points;

std::uint32_t testSeed() {
  if (const char* fixed = std::getenv("BRAXCSO_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
  }
  return std::random_device{}();
}

// The kinds of device-space polylines the generator draws.
enum class Shape {
  kSmoothWalk,   // a drawn stroke: small steps, slowly turning; crosses itself only sometimes
  kLatticeWalk,  // unit steps on an integer lattice: exact touches, overlaps, fold-backs
  kLine,         // points on one slanted line: collinear overlaps and gaps
  kNearMiss,     // a smooth walk, then a point placed about one tolerance off an earlier segment
  kCount,
};

class PolylineGenerator {
 public:
  explicit PolylineGenerator(std::uint32_t seed) : _random(seed) {}

  std::vector<std::pair<double, double>> next(Shape shape, int count) {
    std::vector<std::pair<double, double>> points;
    switch (shape) {
      case Shape::kSmoothWalk:
      case Shape::kNearMiss: {
        double x = 0, y = 0, heading = uniform(0, 6.3);
        const double turnRate = uniform(0.0, 0.6);
        for (int i = 0; i < count; ++i) {
          points.emplace_back(x, y);
          heading += uniform(-turnRate, turnRate);
          const double step = uniform(0.5, 1.5);
          x += step * std::cos(heading);
          y += step * std::sin(heading);
        }
        if (shape == Shape::kNearMiss && count > 4) {
          // A final point just off (or on) the middle of an early segment, at 0 to 2 tolerances.
          const auto [ax, ay] = points[1];
          const auto [bx, by] = points[2];
          const double length = std::hypot(bx - ax, by - ay);
          const double scale = 2.0 * count;  // roughly the walk's extent
          const double offset =
              uniform(0.0, 2.0) * test::reference::kTouchRelativeTolerance * scale;
          points.emplace_back((ax + bx) / 2 - (by - ay) / length * offset,
                              (ay + by) / 2 + (bx - ax) / length * offset);
        }
        break;
      }
      case Shape::kLatticeWalk: {
        int x = 0, y = 0;
        const int span = 1 + static_cast<int>(_random() % 6);  // small spans revisit more
        for (int i = 0; i < count; ++i) {
          points.emplace_back(x, y);
          switch (_random() % 8) {
            case 0:
              break;  // a duplicate point
            case 1:
              x = std::max(-span, x - 1);
              break;
            case 2:
              x = std::min(span, x + 1);
              break;
            case 3:
              y = std::max(-span, y - 1);
              break;
            case 4:
              y = std::min(span, y + 1);
              break;
            default:
              x = std::min(span, x + 1);
              y = std::min(span, y + 1);
              break;
          }
        }
        break;
      }
      case Shape::kLine: {
        const double dx = uniform(-1, 1), dy = uniform(-1, 1);
        for (int i = 0; i < count; ++i) {
          const double t = std::floor(uniform(-10, 10)) * 0.5;  // repeats and reversals
          points.emplace_back(t * dx, t * dy);
        }
        break;
      }
      case Shape::kCount:
        break;
    }
    // Fold back now and then: retrace a few points.
    if (_random() % 5 == 0 && points.size() > 3) {
      const std::size_t back = 1 + _random() % 3;
      for (std::size_t k = 0; k < back && k + 2 <= points.size(); ++k)
        points.push_back(points[points.size() - 2 - 2 * k]);
    }
    return points;
  }

  std::mt19937& random() { return _random; }

 private:
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(_random);
  }
  std::mt19937 _random;
};

TEST(CSOMathIsSelfIntersecting, MatchesAllPairsReferenceOnRandomPolylines) {
  const std::uint32_t seed = testSeed();
  std::cout << "[ seed     ] BRAXCSO_TEST_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("BRAXCSO_TEST_SEED=" + std::to_string(seed));

  constexpr int kPolylines = 4000;
  // Sizes on both sides of the point where the grid takes over, and a few large ones.
  constexpr int kSizes[] = {3, 5, 8, 13, 24, 25, 40, 70, 150, 400};
  const test::ObliqueView oblique;
  const Tvec3<double> axialNormal(0, 0, 1);
  PolylineGenerator generator(seed);
  int crossing = 0;
  for (int n = 0; n < kPolylines; ++n) {
    const Shape shape = static_cast<Shape>(n % static_cast<int>(Shape::kCount));
    const int count = kSizes[generator.random()() % std::size(kSizes)];
    const bool closed = generator.random()() % 2 == 0;
    const auto device = generator.next(shape, count);
    // Every other polyline lies in an oblique plane and leaves the plane to the fit.
    const bool inOblique = n % 4 >= 2;
    Points world;
    if (inOblique) {
      world = oblique.toWorld(device);
    } else {
      for (const auto& [x, y] : device) world.emplace_back(x, y, 12.5);
    }
    const Tvec3<double>* normal =
        inOblique ? (n % 8 >= 6 ? &oblique.normal : nullptr) : &axialNormal;
    const bool expected = test::reference::isSelfIntersecting(world, closed, normal);
    crossing += expected ? 1 : 0;
    ASSERT_EQ(CSOMath::isSelfIntersecting(world, closed, normal), expected)
        << "polyline " << n << " (shape " << static_cast<int>(shape) << ", " << device.size()
        << " points, " << (closed ? "closed" : "open") << (inOblique ? ", oblique" : ", axial")
        << ")";
  }
  // Both answers must be common, or the comparison proves little.
  EXPECT_GT(crossing, kPolylines / 5);
  EXPECT_LT(crossing, kPolylines * 4 / 5);
}

// Long contours fill the grid with enough entries to take the radix sort: a spiral whose rings
// never meet, the same with its last point dropped onto an inner ring, and a closed circle that
// touches itself only through its closing segment folding back.
TEST(CSOMathIsSelfIntersecting, MatchesAllPairsReferenceOnLongContours) {
  constexpr int kPoints = 3000;
  constexpr double kPi = 3.14159265358979323846;
  Points spiral;
  for (int i = 0; i < kPoints; ++i) {
    const double turn = 3.0 * i / (kPoints - 1);
    const double radius = 4.0 + 4.0 * turn;
    spiral.emplace_back(radius * std::cos(2 * kPi * turn), radius * std::sin(2 * kPi * turn), 1.5);
  }
  Points spiralTouching = spiral;
  spiralTouching.back() = spiral[kPoints / 3];
  Points circleFoldingBack;
  for (int i = 0; i < kPoints; ++i) {
    const double angle = 2 * kPi * i / kPoints;
    circleFoldingBack.emplace_back(10 * std::cos(angle), 10 * std::sin(angle), 1.5);
  }
  circleFoldingBack.push_back(circleFoldingBack[1]);
  const Tvec3<double> axial(0, 0, 1);
  const struct {
    const char* name;
    const Points& points;
    bool closed;
  } cases[] = {
      {"spiral, open", spiral, false},
      {"spiral, closed", spiral, true},
      {"spiral ending on an inner ring", spiralTouching, false},
      {"circle whose closing segment folds back", circleFoldingBack, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSOMath::isSelfIntersecting(c.points, c.closed, &axial),
              test::reference::isSelfIntersecting(c.points, c.closed, &axial));
  }
}

}  // namespace
}  // namespace ml
