// Thinning a run of a device path for drawing: from the whole path's thinning, a run must come out
// within the tolerance of every one of its points, with the run's own ends, as a thinning of the
// run itself does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "view/ViewPicking.h"
#include "view/ViewText.h"

namespace braxcso {
namespace {

// The run's points, x, y pairs, round the path's end.
std::vector<double> runPoints(const std::vector<double>& flat, std::size_t first,
                              std::size_t count) {
  const std::size_t n = flat.size() / 2;
  std::vector<double> out;
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t k = (first + j) % n;
    out.insert(out.end(), {flat[2 * k], flat[2 * k + 1]});
  }
  return out;
}

// Whether every point of `run` lies within `pixels` of the segment of the polyline `kept` that
// spans it: `kept` must be a subsequence of `run` that starts and ends with its ends, and each
// point between two consecutive kept ones is measured from the segment joining them.
::testing::AssertionResult drawnWithin(const std::vector<double>& run,
                                       const std::vector<double>& kept, double pixels) {
  const std::size_t m = run.size() / 2;
  const std::size_t k = kept.size() / 2;
  if (m == 0) return k == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  if (k == 0 || kept[0] != run[0] || kept[1] != run[1] || kept[2 * k - 2] != run[2 * m - 2] ||
      kept[2 * k - 1] != run[2 * m - 1])
    return ::testing::AssertionFailure() << "the ends are not the run's ends";
  if (m == 1) return ::testing::AssertionSuccess();
  std::size_t at = 0;  // the run position of kept point `i`
  for (std::size_t i = 0; i + 1 < k; ++i) {
    // The next kept point, found along the run (a repeated point is taken at its first place
    // after this one, where the next segment starts all the same); the last is the run's end.
    std::size_t next = i + 2 == k ? m - 1 : at + 1;
    while (next < m && !(run[2 * next] == kept[2 * i + 2] && run[2 * next + 1] == kept[2 * i + 3]))
      ++next;
    if (next == m) return ::testing::AssertionFailure() << "kept point " << i + 1 << " not in run";
    const double ax = kept[2 * i], ay = kept[2 * i + 1];
    const double bx = kept[2 * i + 2], by = kept[2 * i + 3];
    for (std::size_t j = at + 1; j < next; ++j) {
      const double px = run[2 * j], py = run[2 * j + 1];
      const double dx = bx - ax, dy = by - ay;
      const double l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(px - ax - t * dx, py - ay - t * dy);
      if (d > pixels + 1e-9)
        return ::testing::AssertionFailure() << "run point " << j << " is " << d << " away";
    }
    at = next;
  }
  return ::testing::AssertionSuccess();
}

std::vector<double> arc(int points, double radius, double sweep) {
  std::vector<double> flat;
  for (int k = 0; k < points; ++k) {
    const double a = sweep * k / points;
    flat.insert(flat.end(), {500 + radius * std::cos(a), 400 + radius * std::sin(a)});
  }
  return flat;
}

TEST(ThinnedRunFrom, EveryRunIsDrawnWithinTheToleranceWithItsOwnEnds) {
  std::vector<double> zigzag;
  for (int k = 0; k < 60; ++k) zigzag.insert(zigzag.end(), {2.0 * k, k % 2 ? 3.0 : 0.0});
  std::vector<double> wobble;  // a hand's outline: smooth, with ripples near the tolerance
  for (int k = 0; k < 700; ++k) {
    const double a = 2 * M_PI * k / 700;
    const double r = 120 + 0.6 * std::sin(37 * a) + 4 * std::sin(3 * a);
    wobble.insert(wobble.end(), {300 + r * std::cos(a), 300 + r * std::sin(a)});
  }
  // Two straight lines at a corner, with noise inside the tolerance: the whole path thins to its
  // ends and the corner, but a run that starts on a high point does not thin to its own ends and
  // the corner.
  std::vector<double> noisy;
  for (int k = 0; k < 200; ++k) noisy.insert(noisy.end(), {3.0 * k, 100 + (k % 2 ? 0.3 : -0.3)});
  for (int k = 0; k < 200; ++k)
    noisy.insert(noisy.end(), {600 + (k % 2 ? 0.3 : -0.3), 100 + 3.0 * k});
  // Waves of about the tolerance over ripples of about half of it, finely sampled: every
  // thinning, fine and whole, has points to drop and points to keep.
  std::vector<double> waves;
  for (int k = 0; k < 3000; ++k)
    waves.insert(waves.end(), {0.2 * k, 50 + 3 * std::sin(k / 300.0) + 0.12 * std::sin(k * 1.7)});
  std::vector<double> repeats = arc(90, 40, 2 * M_PI);  // points repeated in place
  for (int k = 80; k >= 10; k -= 10)
    repeats.insert(repeats.begin() + 2 * k, {repeats[2 * k], repeats[2 * k + 1]});
  struct Case {
    std::vector<double> flat;
    bool closed;
    bool smooth;  // next to which the thinning's count is held to a thinning of the run itself
    const char* what;
  } cases[] = {
      {arc(600, 200, 2 * M_PI), true, true, "a finely sampled circle"},
      {arc(600, 200, 2.0), false, true, "an open arc"},
      {arc(7, 50, 2 * M_PI), true, true, "a coarse closed outline"},
      {zigzag, true, false, "a zigzag wider than the tolerance, closed"},
      {zigzag, false, false, "the zigzag open"},
      {wobble, true, true, "a wobbly closed outline"},
      {repeats, true, true, "a circle with repeated points"},
      {{0, 0, 1, 0.1, 2, 0.2, 3, 0.3}, false, true, "a straight line"},
      {noisy, false, false, "a noisy corner, open"},
      {waves, false, false, "waves over ripples"},
      {noisy, true, false, "a noisy corner, closed"},
      {{5, 5, 9, 9}, true, true, "two points"},
      {{5, 5}, true, true, "one point"},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      std::vector<double> flat = c.flat;
      if (reverse)
        for (std::size_t a = 0, b = flat.size() - 2; a < b; a += 2, b -= 2) {
          std::swap(flat[a], flat[b]);
          std::swap(flat[a + 1], flat[b + 1]);
        }
      const std::size_t n = flat.size() / 2;
      const std::size_t total = c.closed ? n + 1 : n;
      const ThinnedPath whole = thinnedPath(flat, c.closed, kDrawnPixels);
      // Every run of a short path; on a long one, runs of every length from random starts.
      for (std::size_t count = 1; count <= total; ++count) {
        for (int trial = 0; trial < (n <= 60 ? static_cast<int>(n) : 6); ++trial) {
          const std::size_t first = n <= 60
                                        ? static_cast<std::size_t>(trial)
                                        : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
          if (!c.closed && first + count > n) continue;
          if (count == total && first != 0) continue;
          SCOPED_TRACE(std::string(c.what) + (reverse ? ", reversed" : "") + ", run from " +
                       std::to_string(first) + " of " + std::to_string(count));
          const std::vector<double> run = runPoints(flat, first, count);
          const std::vector<double> kept = thinnedRunFrom(flat, whole, first, count);
          ASSERT_TRUE(drawnWithin(run, kept, kDrawnPixels));
          // Not many more points than thinning the run itself: the whole path's kept points
          // inside it stand for the thinning's splits. (Noise near the tolerance makes a run's
          // ends keep more than a thinning of its own would.)
          if (c.smooth) {
            EXPECT_LE(kept.size(), simplified(run, kDrawnPixels).size() + 8 * std::log2(n + 1));
          }
        }
      }
    }
  }
}

TEST(ThinnedRunFrom, AFinelySampledArcKeepsFewPoints) {
  // The bulge a stroke replaces on a 100,000-point circle of 200 pixels: 8,000 points.
  const std::vector<double> circle = arc(100000, 200, 2 * M_PI);
  const ThinnedPath whole = thinnedPath(circle, true, kDrawnPixels);
  EXPECT_LE(whole.kept.size(), 80u) << "the whole circle";
  for (const std::size_t first : {0, 46000, 96000}) {
    const std::vector<double> kept = thinnedRunFrom(circle, whole, first, 8000);
    EXPECT_LE(kept.size() / 2, 14u) << "from " << first;
    EXPECT_TRUE(drawnWithin(runPoints(circle, first, 8000), kept, kDrawnPixels));
  }
}

}  // namespace
}  // namespace braxcso
