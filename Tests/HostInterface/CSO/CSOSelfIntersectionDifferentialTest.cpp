// The self-intersection test against an exact all-pairs reference in integer arithmetic, on
// thousands of random chains of grid points built to hit the hard cases: exact touches, collinear
// overlaps, duplicate points, fold-backs and grid points one step off a segment. Each chain is
// placed in an axis plane or, turned, scaled and moved, in an oblique one, and tested as given,
// reversed and (closed) started elsewhere. The grid keeps every gap far above the test's touch
// tolerance, so the exact answer is the one the test must give. The seed is printed; set
// BRAXCSO_TEST_SEED to replay a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "CSO/CSOMath.h"
#include "CSOTestSupport.h"
#include "ReferenceSelfIntersection.h"

namespace ml {
namespace {

using braxcso_fuzz::GridPoint;
using test::Points;
using Grid = std::vector<GridPoint>;

std::uint32_t testSeed() {
  if (const char* fixed = std::getenv("BRAXCSO_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
  }
  return std::random_device{}();
}

// Grid coordinates stay within +-kGridLimit: a grid point off a segment then lies at least
// 1 / (2 sqrt(2) kGridLimit) grid steps from it, far above the touch tolerance at every placement
// below.
constexpr std::int64_t kGridLimit = 256;

// The kinds of grid chains the generator draws.
enum class Shape {
  kSmoothWalk,   // a drawn stroke on the grid: steps of a few cells, slowly turning
  kLatticeWalk,  // unit steps in a small square: exact touches, overlaps, fold-backs
  kLine,         // points on one slanted grid line: collinear overlaps and gaps
  kRevisit,      // a smooth walk ending on an earlier point or one grid step beside it
  kCount,
};

class ChainGenerator {
 public:
  explicit ChainGenerator(std::uint32_t seed) : _random(seed) {}

  Grid next(Shape shape, int count) {
    Grid points;
    auto clamp = [](double x) {
      return std::max(-kGridLimit, std::min(kGridLimit, static_cast<std::int64_t>(std::lround(x))));
    };
    switch (shape) {
      case Shape::kSmoothWalk:
      case Shape::kRevisit: {
        double x = 0, y = 0, heading = uniform(0, 6.3);
        const double turnRate = uniform(0.0, 0.6);
        for (int i = 0; i < count; ++i) {
          points.push_back({clamp(x), clamp(y)});
          heading += uniform(-turnRate, turnRate);
          const double step = uniform(0.5, 4.0);
          x += step * std::cos(heading);
          y += step * std::sin(heading);
        }
        if (shape == Shape::kRevisit && count > 4) {
          GridPoint p = points[_random() % (points.size() - 2)];
          if (_random() % 2 == 0) p.u += 1;  // beside it rather than on it
          points.push_back(p);
        }
        break;
      }
      case Shape::kLatticeWalk: {
        std::int64_t x = 0, y = 0;
        const std::int64_t span = 1 + static_cast<std::int64_t>(_random() % 6);
        for (int i = 0; i < count; ++i) {
          points.push_back({x, y});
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
        const std::int64_t du = static_cast<std::int64_t>(_random() % 7) - 3;
        const std::int64_t dv = du == 0 ? 1 + static_cast<std::int64_t>(_random() % 3)
                                        : static_cast<std::int64_t>(_random() % 7) - 3;
        for (int i = 0; i < count; ++i) {
          const std::int64_t t = static_cast<std::int64_t>(_random() % 21) - 10;
          points.push_back({t * du, t * dv});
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

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(_random);
  }
  std::mt19937& random() { return _random; }

 private:
  std::mt19937 _random;
};

// Where grid point (u, v) lies in the world: origin + (u * axisU + v * axisV) * spacing.
struct Placement {
  Tvec3<double> origin;
  Tvec3<double> axisU, axisV;
  double spacing = 1.0;

  Points toWorld(const Grid& grid) const {
    Points world;
    for (const GridPoint& p : grid)
      world.push_back(
          origin + (axisU * static_cast<double>(p.u) + axisV * static_cast<double>(p.v)) * spacing);
    return world;
  }
  Tvec3<double> normal() const { return axisU.cross(axisV); }
};

// An oblique plane through a point up to 1000 mm from the origin, with a grid step of 0.1 to
// 10 mm.
Placement randomOblique(ChainGenerator& generator) {
  const Tvec3<double> n =
      Tvec3<double>(generator.uniform(-1, 1), generator.uniform(-1, 1), generator.uniform(-1, 1))
          .normalized();
  const Tvec3<double> helper =
      std::abs(n[2]) < 0.9 ? Tvec3<double>(0.0, 0.0, 1.0) : Tvec3<double>(1.0, 0.0, 0.0);
  Placement p;
  p.axisU = n.cross(helper).normalized();
  p.axisV = n.cross(p.axisU);
  p.origin = Tvec3<double>(generator.uniform(-1000, 1000), generator.uniform(-1000, 1000),
                           generator.uniform(-1000, 1000));
  p.spacing = std::pow(10.0, generator.uniform(-1.0, 1.0));
  return p;
}

TEST(CSOMathIsSelfIntersecting, MatchesExactReferenceOnRandomChains) {
  const std::uint32_t seed = testSeed();
  std::cout << "[ seed     ] BRAXCSO_TEST_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("BRAXCSO_TEST_SEED=" + std::to_string(seed));

  constexpr int kChains = 3000;
  // Sizes on both sides of the point where the grid takes over, and a few large ones.
  constexpr int kSizes[] = {3, 5, 8, 13, 24, 25, 40, 70, 150, 400};
  const Placement axial{{0.0, 0.0, 12.5}, {1, 0, 0}, {0, 1, 0}, 1.0};
  ChainGenerator generator(seed);
  int crossing = 0;
  for (int n = 0; n < kChains; ++n) {
    const Shape shape = static_cast<Shape>(n % static_cast<int>(Shape::kCount));
    const int count = kSizes[generator.random()() % std::size(kSizes)];
    const bool closed = generator.random()() % 2 == 0;
    const Grid grid = generator.next(shape, count);
    // Every other chain lies in an oblique plane, and half of those leave the plane to the fit.
    const bool inOblique = n % 4 >= 2;
    const Placement placement = inOblique ? randomOblique(generator) : axial;
    const Tvec3<double> normal = placement.normal();
    const bool planeGiven = !inOblique || n % 8 >= 6;
    const bool expected = braxcso_fuzz::referenceIsSelfIntersecting(grid, closed);
    crossing += expected ? 1 : 0;
    for (const auto& [order, chain] : test::chainPermutations(grid, closed)) {
      ASSERT_EQ(CSOMath::isSelfIntersecting(placement.toWorld(chain), closed,
                                            planeGiven ? &normal : nullptr),
                expected)
          << "chain " << n << " (shape " << static_cast<int>(shape) << ", " << grid.size()
          << " points, " << (closed ? "closed" : "open") << (inOblique ? ", oblique" : ", axial")
          << ", " << order << ")";
    }
  }
  // Both answers must be common, or the comparison proves little.
  EXPECT_GT(crossing, kChains / 5);
  EXPECT_LT(crossing, kChains * 4 / 5);
}

// Long chains fill the grid with enough entries to take the radix sort: a spiral whose rings never
// meet, the same with its last point dropped onto an inner ring, and a closed circle that touches
// itself only through its closing segment folding back.
TEST(CSOMathIsSelfIntersecting, MatchesExactReferenceOnLongChains) {
  constexpr int kPoints = 3000;
  constexpr double kPi = 3.14159265358979323846;
  // Grid steps of 0.01 mm: the spiral's rings lie 4 mm apart, 400 steps.
  constexpr double kStepsPerMillimetre = 100.0;
  auto onGrid = [&](double x, double y) {
    return GridPoint{std::llround(x * kStepsPerMillimetre), std::llround(y * kStepsPerMillimetre)};
  };
  Grid spiral;
  for (int i = 0; i < kPoints; ++i) {
    const double turn = 3.0 * i / (kPoints - 1);
    const double radius = 4.0 + 4.0 * turn;
    spiral.push_back(onGrid(radius * std::cos(2 * kPi * turn), radius * std::sin(2 * kPi * turn)));
  }
  Grid spiralTouching = spiral;
  spiralTouching.back() = spiral[kPoints / 3];
  Grid circleFoldingBack;
  for (int i = 0; i < kPoints; ++i) {
    const double angle = 2 * kPi * i / kPoints;
    circleFoldingBack.push_back(onGrid(10 * std::cos(angle), 10 * std::sin(angle)));
  }
  circleFoldingBack.push_back(circleFoldingBack[1]);
  const Placement axial{{0.0, 0.0, 1.5}, {1, 0, 0}, {0, 1, 0}, 1.0 / kStepsPerMillimetre};
  const Tvec3<double> normal = axial.normal();
  const struct {
    const char* name;
    const Grid& points;
    bool closed;
    bool selfIntersecting;
  } cases[] = {
      {"spiral, open", spiral, false, false},
      {"spiral, closed", spiral, true, true},
      {"spiral ending on an inner ring", spiralTouching, false, true},
      {"circle whose closing segment folds back", circleFoldingBack, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(braxcso_fuzz::referenceIsSelfIntersecting(c.points, c.closed), c.selfIntersecting);
    for (const auto& [order, chain] : test::chainPermutations(c.points, c.closed)) {
      SCOPED_TRACE(order);
      EXPECT_EQ(CSOMath::isSelfIntersecting(axial.toWorld(chain), c.closed, &normal),
                c.selfIntersecting);
    }
  }
}

}  // namespace
}  // namespace ml
