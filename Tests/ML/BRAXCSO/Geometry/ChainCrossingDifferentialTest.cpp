// The grid-indexed chain crossing test against the plain loop over every pair of segments, on
// seeded random chains rich in the cases that decide it: crossings, segments at the threshold
// distance, collinear overlaps and end-to-end touches, shared end points, non-finite points,
// coordinates too large for the grid, chains short enough for the all-pairs path, whole runs of
// non-finite points, and long segments among short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "CSO/CSOGeometry.h"
#include "ChainPermutations.h"
#include "mlBRAXCSOChainCrossing.h"

namespace ml {
namespace {

using P = Tvec3<double>;
using Chain = std::vector<P>;

constexpr std::uint64_t kSeed = 20261223;
constexpr int kTrials = 400;

// Every segment of `first` against every segment of `second`, as the crossing test is defined.
bool referenceMeet(const Chain& first, const Chain& second) {
  for (std::size_t a = 0; a + 1 < first.size(); ++a) {
    for (std::size_t b = 0; b + 1 < second.size(); ++b) {
      P closest;
      bool parallel = false;
      if (CSOGeometry::computeSegmentSegmentDistance(first[a], first[a + 1], second[b],
                                                     second[b + 1], closest, parallel) < 1e-10)
        return true;
    }
  }
  return false;
}

class ChainMaker {
 public:
  explicit ChainMaker(std::uint64_t seed) : _engine(seed) {}

  double real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(_engine);
  }
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(_engine);
  }

  // A random walk of `count` points from `start`, steps up to `step` long, in the plane z = start.z
  // or, when `tilted`, drifting in z too.
  Chain walk(std::size_t count, const P& start, double step, bool tilted) {
    Chain chain;
    P p = start;
    for (std::size_t i = 0; i < count; ++i) {
      chain.push_back(p);
      p = p + P(real(-step, step), real(-step, step), tilted ? real(-step, step) : 0.0);
    }
    return chain;
  }

  // A copy of `chain`'s segment k moved by `offset`, extended at both ends by walks away from it.
  Chain besideSegment(const Chain& chain, std::size_t k, const P& offset, const P& along) {
    Chain near = walk(1 + below(30), chain[k] + offset - along * 20.0, 0.3, false);
    Chain tail = walk(1 + below(30), chain[k + 1] + offset + along * 20.0, 0.3, false);
    Chain result(near.rbegin(), near.rend());
    result.push_back(chain[k] + offset);
    result.push_back(chain[k + 1] + offset);
    result.insert(result.end(), tail.begin(), tail.end());
    return result;
  }

 private:
  std::mt19937_64 _engine;
};

TEST(ChainCrossingDifferentialTest, IndexedTestGivesTheAllPairsAnswer) {
  ChainMaker maker(kSeed);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double threshold = kSegmentsMeetDistance;
  // Gaps between parallel neighbours around the threshold, and clearly apart.
  const double gaps[] = {0.0,
                         std::nextafter(threshold, 0.0),
                         threshold,
                         std::nextafter(threshold, 1.0),
                         2.0 * threshold,
                         1e-9,
                         1e-3};
  int meetings = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const int kind = trial % 10;
    const bool tilted = kind == 6;
    // Lengths on both sides of the all-pairs cut-off (16 segments), and long ones.
    const std::size_t sizes[] = {2, 3, 16, 17, 18, 40, 150, 600};
    const std::size_t lengthA = sizes[maker.below(8)];
    Chain a = maker.walk(lengthA, P(maker.real(-50, 50), maker.real(-50, 50), 3.5), 2.0, tilted);
    Chain b;
    std::string what;
    switch (kind) {
      case 0:  // two random walks in one area: crossings are likely
        what = "random walks";
        b = maker.walk(sizes[maker.below(8)], a[0] + P(maker.real(-5, 5), maker.real(-5, 5), 0),
                       2.0, false);
        break;
      case 1:
      case 2: {  // a parallel copy of one segment at a gap around the threshold
        const std::size_t k = maker.below(a.size() - 1);
        const P d = a[k + 1] - a[k];
        const P normal = P(-d[1], d[0], 0.0).normalized();
        const double gap = gaps[maker.below(std::size(gaps))];
        what = "parallel at gap " + std::to_string(gap);
        b = maker.besideSegment(a, k, normal * gap, normal);
        break;
      }
      case 3: {  // collinear with one segment: overlapping, touching end to end, or just apart
        const std::size_t k = maker.below(a.size() - 1);
        const P d = a[k + 1] - a[k];
        const double shifts[] = {0.5, 1.0, 1.0 + 1e-11, 1.0 + 1e-9, 1.5};
        const double shift = shifts[maker.below(std::size(shifts))];
        what = "collinear, shifted by " + std::to_string(shift) + " of its length";
        b = {a[k] + d * shift, a[k] + d * (shift + 1.0), a[k] + d * (shift + 1.0) + P(0, 3, 0)};
        break;
      }
      case 4:  // sharing one end point, otherwise apart
        what = "shared end point";
        b = maker.walk(sizes[maker.below(8)], a.back(), 0.5, false);
        break;
      case 5: {  // non-finite points in either chain
        what = "non-finite points";
        b = maker.walk(sizes[maker.below(8)], a[0], 2.0, false);
        const double special[] = {nan, inf, -inf};
        for (int n = 0; n < 3; ++n) {
          Chain& c = maker.below(2) ? a : b;
          c[maker.below(c.size())][maker.below(3)] = special[maker.below(3)];
        }
        break;
      }
      case 6:  // both out of the plane: boxes must overlap in z as well
        what = "tilted walks";
        b = maker.walk(sizes[maker.below(8)], a[0] + P(0, 0, maker.real(-3, 3)), 2.0, true);
        break;
      case 7: {  // a stretch of non-finite points longer than a run of segments
        what = "non-finite stretch";
        a = maker.walk(40 + maker.below(200), a[0], 2.0, false);
        b = maker.walk(sizes[maker.below(8)], a[maker.below(a.size())], 2.0, false);
        Chain& c = maker.below(2) ? a : b;
        const std::size_t first = maker.below(c.size());
        const std::size_t last = std::min(c.size(), first + 17 + maker.below(20));
        for (std::size_t i = first; i < last; ++i) c[i][maker.below(3)] = nan;
        break;
      }
      case 8: {  // every tenth step of a fine walk a long one: cells sized for both
        what = "long segments among short ones";
        a = maker.walk(40 + maker.below(400), a[0], 0.05, false);
        for (std::size_t i = 10; i < a.size(); i += 10) {
          const P jump(maker.real(-40, 40), maker.real(-40, 40), 0.0);
          for (std::size_t j = i; j < a.size(); ++j) a[j] = a[j] + jump;
        }
        b = maker.walk(sizes[maker.below(8)], a[maker.below(a.size())], 1.0, false);
        break;
      }
      default: {  // coordinates beyond the grid's range, near and far
        what = "huge coordinates";
        const double big = maker.below(2) ? 1e200 : 1e151;
        for (P& p : a) p = p * big;
        b = maker.walk(sizes[maker.below(8)], a[0], 2.0 * big, false);
        break;
      }
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + what);
    testsupport::forEachChainPermutation(
        a, b, [&](const char* permutation, const Chain& first, const Chain& second) {
          const bool expected = referenceMeet(first, second);
          meetings += expected ? 1 : 0;
          ASSERT_EQ(chainsMeet(first, second), expected) << permutation;
          // One index asked about several chains answers each as if built for it alone.
          const SegmentIndex index(second);
          ASSERT_EQ(index.meets(first), expected) << permutation;
          ASSERT_EQ(index.meets(second), referenceMeet(second, second)) << permutation;
        });
  }
  // Both answers must be common, or the comparison says little.
  EXPECT_GT(meetings, kTrials);
  EXPECT_LT(meetings, 7 * kTrials);
}

}  // namespace
}  // namespace ml
