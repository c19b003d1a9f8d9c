// Splice range search: which section of the target contour a stroke replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "GeometryTestFixtures.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {
namespace {

// Spacing of the contour fixture's points along x, and how far off the contour a stroke point
// sits: each stroke point is then unambiguously nearest to the contour point it was placed at.
constexpr double kContourSpacingMm = 10.0;
constexpr double kStrokeOffsetMm = 1.0;

// Point for point, bit for bit: NaN points compare unequal to themselves.
bool sameBits(const PointSequence& a, const PointSequence& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

class GeometrySpliceRangeTest : public ::testing::Test {
 protected:
  // A contour of `count` points along x, kContourSpacingMm apart.
  static PointSequence contourOf(int count) {
    PointSequence contour;
    for (int i = 0; i < count; ++i) contour.emplace_back(i * kContourSpacingMm, 0.0, 0.0);
    return contour;
  }

  // A stroke whose point j lies next to contour point nearest[j].
  static PointSequence strokeNear(const std::vector<int>& nearest) {
    PointSequence stroke;
    for (int i : nearest) stroke.emplace_back(i * kContourSpacingMm, kStrokeOffsetMm, 0.0);
    return stroke;
  }

  static SpliceRange find(const PointSequence& stroke, const PointSequence& contour) {
    return findSpliceRange(stroke, contour);
  }
};

TEST_F(GeometrySpliceRangeTest, SectionFromNearestIndicesOfFirstMiddleAndLastPoint) {
  const PointSequence tenPoints = contourOf(10);
  struct Case {
    const char* what;
    std::vector<int> nearest;  // nearest contour index of each stroke point
    int start, middle, end;
    bool wraps;
    std::set<int> removalSet;
  } cases[] = {
      {"one point: start = middle = end", {4}, 4, 4, 4, false, {4}},
      {"two points forward: middle is the last point", {2, 6}, 2, 6, 6, false, {2, 3, 4, 5, 6}},
      {"two points backward: the same section", {6, 2}, 6, 2, 2, false, {2, 3, 4, 5, 6}},
      {"forward", {2, 3, 4, 5, 6}, 2, 4, 6, false, {2, 3, 4, 5, 6}},
      {"backward, start and end kept as found", {6, 5, 4, 3, 2}, 6, 4, 2, false, {2, 3, 4, 5, 6}},
      {"forward across index 0", {8, 9, 0, 1, 2}, 8, 0, 2, true, {0, 1, 2, 8, 9}},
      {"backward across index 0", {2, 1, 0, 9, 8}, 2, 0, 8, true, {0, 1, 2, 8, 9}},
      {"lingering at the start, forward", {2, 2, 2, 4, 6}, 2, 2, 6, false, {2, 3, 4, 5, 6}},
      {"lingering at the start, backward: the same section",
       {6, 6, 6, 4, 2},
       6,
       6,
       2,
       false,
       {2, 3, 4, 5, 6}},
      {"lingering at the end, backward", {6, 4, 2, 2, 2}, 6, 2, 2, false, {2, 3, 4, 5, 6}},
      {"section ends at the last index", {7, 8, 8, 9, 9}, 7, 8, 9, false, {7, 8, 9}},
      {"start = end = middle: that one point", {5, 5, 5}, 5, 5, 5, false, {5}},
      {"start = end, other middle: every index",
       {5, 8, 5},
       5,
       8,
       5,
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"even stroke length: middle is entry S/2",
       {1, 2, 9, 3},
       1,
       9,
       3,
       true,
       {0, 1, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SpliceRange r = find(strokeNear(c.nearest), tenPoints);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.middle, c.middle);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.wraps, c.wraps);
    EXPECT_EQ(r.removalSet, c.removalSet);
    // Drawn the other way round, an odd-length stroke keeps its middle point, so it replaces the
    // same section; only start and end change places.
    if (c.nearest.size() % 2 == 1) {
      const SpliceRange reversed =
          find(strokeNear(std::vector<int>(c.nearest.rbegin(), c.nearest.rend())), tenPoints);
      EXPECT_EQ(reversed.start, c.end);
      EXPECT_EQ(reversed.end, c.start);
      EXPECT_EQ(reversed.wraps, c.wraps);
      EXPECT_EQ(reversed.removalSet, c.removalSet);
    }
  }
}

TEST_F(GeometrySpliceRangeTest, SplicedSequence) {
  const PointSequence contour = contourOf(10);
  // Names the points of a spliced sequence: "t<i>" for contour point i, "s<j>" for stroke point j.
  const auto names = [&](const PointSequence& spliced, const PointSequence& stroke) {
    std::string out;
    for (const Tvec3<double>& p : spliced) {
      for (std::size_t i = 0; i < contour.size(); ++i)
        if (p == contour[i]) out += " t" + std::to_string(i);
      for (std::size_t j = 0; j < stroke.size(); ++j)
        if (p == stroke[j]) out += " s" + std::to_string(j);
    }
    return out.empty() ? out : out.substr(1);
  };
  struct Case {
    const char* what;
    std::vector<int> nearest;
    const char* expected;
  } cases[] = {
      {"forward", {2, 3, 4, 5, 6}, "t0 t1 s0 s1 s2 s3 s4 t7 t8 t9"},
      {"backward: the stroke turned round", {6, 5, 4, 3, 2}, "t0 t1 s4 s3 s2 s1 s0 t7 t8 t9"},
      {"across index 0", {8, 9, 0, 1, 2}, "t3 t4 t5 t6 t7 s0 s1 s2 s3 s4"},
      {"across index 0, backward", {2, 1, 0, 9, 8}, "t3 t4 t5 t6 t7 s4 s3 s2 s1 s0"},
      {"section ends at the last index", {7, 8, 8, 9, 9}, "t0 t1 t2 t3 t4 t5 t6 s0 s1 s2 s3 s4"},
      {"one contour point replaced", {5, 5, 5}, "t0 t1 t2 t3 t4 s0 s1 s2 t6 t7 t8 t9"},
      {"start = end, other middle: the stroke alone", {5, 8, 5}, "s0 s1 s2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointSequence stroke = strokeNear(c.nearest);
    // Apart from each other, so each has a name of its own; still nearest to the same points.
    for (std::size_t j = 0; j < stroke.size(); ++j) stroke[j][1] += 0.01 * static_cast<double>(j);
    EXPECT_EQ(names(splicedSequence(contour, find(stroke, contour), stroke), stroke), c.expected);
  }
  // An empty contour: the removal set {-1} passes over nothing, and the stroke is all there is.
  const PointSequence stroke = strokeNear({1, 2, 3});
  EXPECT_EQ(splicedSequence(PointSequence{}, find(stroke, PointSequence{}), stroke), stroke);
}

// Every section a stroke can select on contours of up to 12 points, also with -1 (no nearest
// point) at any of its three indices: the removal set is the one its definition gives, and the
// spliced sequence is what walking the contour against that set gives, point for point.
TEST_F(GeometrySpliceRangeTest, RemovalSetAndSplicedSequenceFollowTheirDefinitionOnEverySection) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The removal set written out from its definition, loop by loop.
  const auto definedRemovalSet = [](int start, int middle, int end, int count) {
    const int low = std::min(start, end);
    const int high = std::max(start, end);
    std::set<int> removal;
    if (low <= middle && middle <= high) {
      for (int i = low; i <= high; ++i) removal.insert(i);
    } else {
      for (int i = 0; i <= low; ++i) removal.insert(i);
      if (high >= 0)
        for (int i = high; i < count; ++i) removal.insert(i);
    }
    return removal;
  };
  // The walk: a contour point is kept while it lies before the next removed index, and passed
  // over as that index is taken; the stroke follows, then the rest of the contour.
  const auto walked = [](const PointSequence& contour, const std::set<int>& removal,
                         const PointSequence& stroke, bool reversed) {
    PointSequence out;
    auto removed = removal.begin();
    std::size_t i = 0;
    for (; i < contour.size() && removed != removal.end(); ++i) {
      if (static_cast<int>(i) < *removed) {
        out.push_back(contour[i]);
      } else {
        ++removed;
      }
    }
    if (reversed) {
      out.insert(out.end(), stroke.rbegin(), stroke.rend());
    } else {
      out.insert(out.end(), stroke.begin(), stroke.end());
    }
    out.insert(out.end(), contour.begin() + static_cast<std::ptrdiff_t>(i), contour.end());
    return out;
  };
  std::mt19937 engine(20261223);
  for (int count = 0; count <= 12; ++count) {
    const PointSequence contour = contourOf(count);
    for (int start = -1; start < count; ++start) {
      for (int middle = -1; middle < count; ++middle) {
        for (int end = -1; end < count; ++end) {
          SCOPED_TRACE(std::to_string(count) + " points, start " + std::to_string(start) +
                       ", middle " + std::to_string(middle) + ", end " + std::to_string(end));
          // Three, four or five stroke points: the middle entry is point 1 or 2.
          const int strokeLength = 3 + static_cast<int>(engine() % 3);
          std::vector<int> nearest(static_cast<std::size_t>(strokeLength), middle);
          nearest.front() = start;
          nearest.back() = end;
          PointSequence stroke = strokeNear(nearest);
          for (std::size_t j = 0; j < stroke.size(); ++j) {
            if (nearest[j] < 0) stroke[j][0] = nan;
            stroke[j][1] += 0.01 * static_cast<double>(j);  // each stroke point its own
          }
          const SpliceRange range = find(stroke, contour);
          ASSERT_EQ(range.start, start);
          ASSERT_EQ(range.middle, middle);
          ASSERT_EQ(range.end, end);
          const std::set<int> removal =
              definedRemovalSet(range.start, range.middle, range.end, count);
          ASSERT_EQ(range.removalSet, removal);
          const bool reversed = range.wraps ? range.end > range.start : range.start > range.end;
          const PointSequence expected = walked(contour, removal, stroke, reversed);
          ASSERT_TRUE(sameBits(splicedSequence(contour, range, stroke), expected));
          ASSERT_TRUE(sameBits(splicedSequence(contour, findSpliceSection(stroke, contour), stroke),
                               expected));
        }
      }
    }
  }
}

TEST_F(GeometrySpliceRangeTest, NearestPointSearch) {
  // Contour points 3 and 7 are equally near the stroke point (0, 5); all others are far away.
  PointSequence tie = contourOf(10);
  for (Tvec3<double>& p : tie) p[1] = 1000.0;
  tie[3] = Tvec3<double>(-1.0, 0.0, 0.0);
  tie[7] = Tvec3<double>(1.0, 0.0, 0.0);

  // Contour point 4 is far away in z only; in the x-y plane the stroke point sits on it.
  PointSequence deep = contourOf(10);
  deep[4][2] = 1000.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  struct Case {
    const char* what;
    PointSequence stroke, contour;
    int start;
  } cases[] = {
      {"a tie goes to the lower index", {Tvec3<double>(0.0, 5.0, 0.0)}, tie, 3},
      {"z is never read", {Tvec3<double>(4 * kContourSpacingMm, 0.0, 0.0)}, deep, 4},
      {"a NaN distance never wins: no contour point found",
       {Tvec3<double>(nan, 0.0, 0.0)},
       contourOf(10),
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SpliceRange r = find(c.stroke, c.contour);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.start);
    EXPECT_FALSE(r.wraps);
    EXPECT_EQ(r.removalSet, std::set<int>{c.start});
  }
}

TEST_F(GeometrySpliceRangeTest, EmptyInputs) {
  // An empty contour finds nothing: -1 for both ends, and -1 is the whole section.
  const SpliceRange emptyContour = find(strokeNear({1, 2, 3}), PointSequence{});
  EXPECT_EQ(emptyContour.start, -1);
  EXPECT_EQ(emptyContour.middle, -1);
  EXPECT_EQ(emptyContour.end, -1);
  EXPECT_FALSE(emptyContour.wraps);
  EXPECT_EQ(emptyContour.removalSet, std::set<int>{-1});

  // An empty stroke has no ends at all: nothing to remove.
  EXPECT_EQ(find(PointSequence{}, contourOf(10)), SpliceRange{});
}

// The rebuilt target keeps no edge of length zero: a point equal to the one before it goes (the
// press's two equal seeds at the stroke's start), and so does a closed path's last point when it
// equals the first; nothing else moves. Points are named by their x; "n" is NaN.
TEST(WithoutRepeatedPoints, DropsEveryRepeatAndNothingElse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto points = [&](const std::string& names) {
    PointSequence out;
    for (char c : names) out.emplace_back(c == 'n' ? nan : c - '0', 1.0, 2.0);
    return out;
  };
  struct Case {
    const char* what;
    std::string in;
    bool closed;
    std::string expected;
  } cases[] = {
      {"empty", "", false, ""},
      {"one point", "1", true, "1"},
      {"all equal", "111", false, "1"},
      {"all equal, closed", "111", true, "1"},
      {"the press's repeat", "1123", false, "123"},
      {"a repeat inside", "1223", false, "123"},
      {"runs", "111222", false, "12"},
      {"apart, not consecutive", "121", false, "121"},
      {"a closed path back at its start", "1231", true, "123"},
      {"an open path back at its start", "1231", false, "1231"},
      {"NaN equals nothing", "nn", false, "nn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(sameBits(withoutRepeatedPoints(points(c.in), c.closed), points(c.expected)));
    // Read backwards, an open path loses the same repeats.
    if (!c.closed) {
      const std::string in(c.in.rbegin(), c.in.rend());
      const std::string expected(c.expected.rbegin(), c.expected.rend());
      EXPECT_TRUE(sameBits(withoutRepeatedPoints(points(in), false), points(expected)));
    }
  }
  // -0 equals +0: the first of the two stays.
  const PointSequence signedZeros = {{0.0, 1.0, 2.0}, {-0.0, 1.0, 2.0}, {3.0, 1.0, 2.0}};
  EXPECT_TRUE(sameBits(withoutRepeatedPoints(signedZeros, false),
                       PointSequence{{0.0, 1.0, 2.0}, {3.0, 1.0, 2.0}}));
}

}  // namespace
}  // namespace ml
