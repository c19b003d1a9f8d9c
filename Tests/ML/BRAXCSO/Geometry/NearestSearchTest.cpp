// Nearest-point search: every kernel must give the plain loop's table bit for bit, and the splice
// range search must run on whichever kernel is in use.
//
// The randomised cases print their seed; set BRAXCSO_TEST_SEED to replay one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "GeometryTestFixtures.h"
#include "NearestTableAssertions.h"
#include "ReferenceSpliceRange.h"
#include "mlBRAXCSONearestSearch.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
// Squares of these overflow to infinity / underflow to zero.
constexpr double kHuge = 1e160;
constexpr double kTiny = 1e-170;
// Its square is finite (1.44e308), twice its square is not.
constexpr double kSquareFitsSumOverflows = 1.2e154;

// Runs the search on one kernel for the lifetime of the object.
class ForcedKernel {
 public:
  explicit ForcedKernel(NearestSearchKernel kernel)
      : _ok(SetNearestSearchKernelForTesting(kernel)) {}
  ~ForcedKernel() { SetNearestSearchKernelForTesting(NearestSearchKernel::kAuto); }
  ForcedKernel(const ForcedKernel&) = delete;
  ForcedKernel& operator=(const ForcedKernel&) = delete;
  bool ok() const { return _ok; }

 private:
  bool _ok;
};

using testsupport::sameTable;

// Random point sequences rich in the cases that decide a search: exact ties (coordinates on a
// coarse grid, repeated points, points mirrored about another point), special values, and squared
// distances that overflow or underflow.
class PointMaker {
 public:
  explicit PointMaker(std::uint32_t seed) : _rng(seed) {}

  std::uint32_t below(std::uint32_t bound) {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(_rng);
  }

  double coordinate() {
    const std::uint32_t kind = below(100);
    if (kind < 45) return static_cast<double>(static_cast<int>(below(9)) - 4);  // grid: ties
    if (kind < 75) return std::uniform_real_distribution<double>(-100.0, 100.0)(_rng);
    static const double kSpecial[] = {kNaN,  -kNaN,  kInf,   -kInf,     kMax,      -kMax,
                                      kHuge, -kHuge, kTiny,  -kTiny,    kDenormal, 0.0,
                                      -0.0,  1e300,  1e-300, 0.5 * kMax};
    if (kind < 85) return kSpecial[below(sizeof kSpecial / sizeof kSpecial[0])];
    // Any magnitude, so that distances spread over the whole exponent range.
    return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(_rng),
                      static_cast<int>(below(2000)) - 1000);
  }

  // `count` points; some repeat an earlier point, some mirror one about `pivot` (a stroke point),
  // which puts two contour points at exactly the same distance from it when the arithmetic is
  // exact. z is random: it must never matter.
  PointSequence points(std::size_t count, const PointSequence& pivots) {
    PointSequence result;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint32_t kind = below(100);
      if (kind < 10 && !result.empty()) {
        result.push_back(result[below(static_cast<std::uint32_t>(result.size()))]);
      } else if (kind < 20 && !result.empty() && !pivots.empty()) {
        const Tvec3<double>& pivot = pivots[below(static_cast<std::uint32_t>(pivots.size()))];
        const Tvec3<double>& other = result[below(static_cast<std::uint32_t>(result.size()))];
        result.emplace_back(2.0 * pivot[0] - other[0], 2.0 * pivot[1] - other[1], coordinate());
      } else {
        result.emplace_back(coordinate(), coordinate(), coordinate());
      }
    }
    return result;
  }

 private:
  std::mt19937 _rng;
};

std::uint32_t testSeed() {
  if (const char* text = std::getenv("BRAXCSO_TEST_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return std::random_device{}();
}

struct Kernel {
  const char* name;
  NearestSearchKernel kernel;
};
const Kernel kKernels[] = {{"portable", NearestSearchKernel::kPortable},
                           {"avx2", NearestSearchKernel::kAvx2}};

TEST(GeometryNearestSearchTest, KernelChoice) {
  // The automatic choice is AVX2 exactly where the machine has it; a test can force either.
  EXPECT_EQ(NearestSearchKernelInUse(), NearestSearchAvx2Available()
                                            ? NearestSearchKernel::kAvx2
                                            : NearestSearchKernel::kPortable);
  {
    ForcedKernel portable(NearestSearchKernel::kPortable);
    ASSERT_TRUE(portable.ok());
    EXPECT_EQ(NearestSearchKernelInUse(), NearestSearchKernel::kPortable);
  }
  {
    ForcedKernel avx2(NearestSearchKernel::kAvx2);
    EXPECT_EQ(avx2.ok(), NearestSearchAvx2Available());
    EXPECT_EQ(NearestSearchKernelInUse(), NearestSearchAvx2Available()
                                              ? NearestSearchKernel::kAvx2
                                              : NearestSearchKernel::kPortable);
  }
  EXPECT_NE(NearestSearchKernelInUse(), NearestSearchKernel::kAuto);
}

TEST(GeometryNearestSearchTest, PlainLoopOnHandPickedCases) {
  const Tvec3<double> origin(0.0, 0.0, 0.0);
  struct Case {
    const char* what;
    PointSequence stroke, contour;
    NearestIndexTable expected;
  } cases[] = {
      {"empty stroke: empty table", {}, {origin}, {}},
      {"empty contour: nothing found", {origin, origin}, {}, {{-1, kMax}, {-1, kMax}}},
      {"tie: the lowest index wins",
       {origin},
       {{5.0, 0.0, 0.0}, {-3.0, 4.0, 0.0}, {0.0, -5.0, 0.0}},
       {{0, 25.0}}},
      {"z is never read", {{1.0, 1.0, 1e300}}, {{1.0, 1.0, -1e300}}, {{0, 0.0}}},
      {"NaN and infinite distances never win",
       {origin},
       {{kNaN, 0.0, 0.0}, {kInf, 0.0, 0.0}, {kHuge, 0.0, 0.0}},
       {{-1, kMax}}},
      {"a finite distance after a NaN one wins",
       {origin},
       {{kNaN, 0.0, 0.0}, {0.0, 3.0, 0.0}},
       {{1, 9.0}}},
      {"each square finite, their sum infinite: never wins",
       {origin},
       {{kSquareFitsSumOverflows, kSquareFitsSumOverflows, 0.0}},
       {{-1, kMax}}},
      {"underflow to zero ties with an exact hit: the lower index wins",
       {origin},
       {{kTiny, 0.0, 0.0}, origin},
       {{0, 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sameTable(c.expected, FindNearestContourIndicesPlain(c.stroke, c.contour)));
    for (const Kernel& k : kKernels) {
      SCOPED_TRACE(k.name);
      const ForcedKernel forced(k.kernel);
      if (!forced.ok()) continue;
      EXPECT_TRUE(sameTable(c.expected, FindNearestContourIndices(c.stroke, c.contour)));
    }
  }
}

TEST(GeometryNearestSearchTest, EveryKernelMatchesThePlainLoopOnRandomInput) {
  const std::uint32_t seed = testSeed();
  std::cout << "[ seed     ] BRAXCSO_TEST_SEED=" << seed << std::endl;
  SCOPED_TRACE("BRAXCSO_TEST_SEED=" + std::to_string(seed));
  PointMaker maker(seed);

  // Sizes around the kernels' block widths (4 and 16 stroke points), and some long ones.
  const std::size_t kSmallSizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33};
  constexpr std::size_t kSmallCount = sizeof kSmallSizes / sizeof kSmallSizes[0];
  constexpr std::size_t kLongSize = 1000;
  constexpr std::uint32_t kLongExtra = 100;
  constexpr int kRandomTrials = 200;

  struct Sizes {
    std::size_t stroke, contour;
  };
  std::vector<Sizes> sizes;
  for (std::size_t s : kSmallSizes) {
    for (std::size_t n : kSmallSizes) sizes.push_back({s, n});
  }
  for (int t = 0; t < kRandomTrials; ++t) {
    sizes.push_back({kSmallSizes[maker.below(kSmallCount)], kSmallSizes[maker.below(kSmallCount)]});
  }
  // Long strokes, long contours, and both long.
  sizes.push_back({kLongSize + maker.below(kLongExtra), kSmallSizes[maker.below(kSmallCount)]});
  sizes.push_back({kSmallSizes[maker.below(kSmallCount)], kLongSize + maker.below(kLongExtra)});
  sizes.push_back({kLongSize + maker.below(kLongExtra), kLongSize + maker.below(kLongExtra)});

  for (const Sizes& size : sizes) {
    const PointSequence stroke = maker.points(size.stroke, {});
    const PointSequence contour = maker.points(size.contour, stroke);
    const NearestIndexTable expected = FindNearestContourIndicesPlain(stroke, contour);
    for (const Kernel& k : kKernels) {
      const ForcedKernel forced(k.kernel);
      ASSERT_TRUE(forced.ok() || k.kernel == NearestSearchKernel::kAvx2);
      if (!forced.ok()) continue;
      SCOPED_TRACE(std::string(k.name) + ", S = " + std::to_string(size.stroke) +
                   ", N = " + std::to_string(size.contour));
      ASSERT_TRUE(sameTable(expected, FindNearestContourIndices(stroke, contour)));

      // The splice range search reads its ends from the same table.
      if (stroke.empty()) continue;
      // The splice range searches only the three table entries it reads; the section must be
      // the one the full plain table gives.
      const SpliceRange range = findSpliceRange(stroke, contour);
      EXPECT_EQ(range.start, expected.front().first);
      EXPECT_EQ(range.middle, expected[stroke.size() / 2].first);
      EXPECT_EQ(range.end, expected.back().first);
      const reliability::SpliceRange reference = reliability::referenceSpliceRange(stroke, contour);
      EXPECT_EQ(range.wraps, reference.wraps);
      EXPECT_EQ(range.removalSet, reference.removalSet);
    }
  }
  if (!NearestSearchAvx2Available()) {
    GTEST_SKIP() << "no AVX2 on this machine: only the portable kernel was checked";
  }
}

}  // namespace
}  // namespace ml
