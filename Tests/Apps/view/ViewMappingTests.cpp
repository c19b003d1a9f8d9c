// The view's mappings worked out once for a contour's many points give what the host's own calls
// give for each point, to the bit; a contour read from the session gives back the seeds it was
// given, whichever way they are read; a polyline thinned for drawing stays within its tolerance;
// and the numbers written for the page are each double's fixed text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Viewer/View2DSliceList.h"
#include "session/Plugin.h"
#include "session/Session.h"
#include "view/ViewText.h"

namespace braxcso {
namespace {

// An image turned in the world, with voxels of three sizes and an odd number of them each way.
Scene tiltedScene(ViewOrientation orientation, double zoom, Vec2 pan, std::array<int, 2> viewport) {
  Scene scene;
  scene.image.size = {97, 131, 23};
  scene.image.voxelSize = {0.7, 1.3, 2.5};
  scene.image.origin = {-100.2, 33.1, 7.7};
  const double a = 0.3;
  scene.image.orientation = {std::cos(a), std::sin(a), 0.0, -std::sin(a), std::cos(a),
                             0.0,         0.0,         0.0, 1.0};
  scene.view.orientation = orientation;
  scene.view.zoom = zoom;
  scene.view.pan = pan;
  scene.view.viewport = viewport;
  return scene;
}

TEST(ViewMapping, DevicePositionsSliceDistancesAndVoxelCoordinatesAreTheHostsToTheBit) {
  struct View {
    double zoom;
    Vec2 pan;
    std::array<int, 2> viewport;
    const char* what;
  } views[] = {
      {1.0, {0.0, 0.0}, {512, 512}, "the whole slice, square viewport"},
      {2.7, {13.3, -7.1}, {640, 480}, "zoomed in and panned, wide viewport"},
      {0.31, {-250.5, 99.25}, {301, 777}, "zoomed out, tall odd viewport"},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-150.0, 250.0);
  std::vector<ml::Tvec3<double>> points;
  for (int k = 0; k < 200; ++k)
    points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
  for (ViewOrientation orientation :
       {ViewOrientation::Axial, ViewOrientation::Coronal, ViewOrientation::Sagittal}) {
    for (const View& v : views) {
      Scene scene = tiltedScene(orientation, v.zoom, v.pan, v.viewport);
      for (int slice : {0, 11, 22}) {
        scene.view.slice = slice;
        Session session(Plugin::load(BRAXCSO_PLUGIN_PATH), scene);
        const DeviceMapping toDevice(session);
        const SlicePlane plane(session.sliceList());
        for (const ml::Tvec3<double>& p : points) {
          const ml::Tvec2<double> fast = toDevice(p);
          const ml::Tvec2<double> host = session.devicePositionOf(p);
          ASSERT_EQ(fast[0], host[0]) << orientationName(orientation) << ", " << v.what;
          ASSERT_EQ(fast[1], host[1]) << orientationName(orientation) << ", " << v.what;
          ASSERT_EQ(plane.distanceTo(p), session.sliceList().getDistanceToSlicePlane(p))
              << orientationName(orientation) << ", " << v.what << ", slice " << slice;
          for (std::size_t axis = 0; axis < 3; ++axis)
            ASSERT_EQ(VoxelCoordinate(session.image(), axis)(p),
                      session.image().mapWorldToVoxel(p)[axis])
                << orientationName(orientation) << ", axis " << axis;
        }
      }
    }
  }
}

TEST(ViewMapping, ADevicePathAfterAChangeIsTheOneMappedAfresh) {
  Session session(Plugin::load(BRAXCSO_PLUGIN_PATH),
                  tiltedScene(ViewOrientation::Axial, 1.7, {5.5, -3.25}, {600, 500}));
  std::vector<Vec3> circle;
  for (int k = 0; k < 60; ++k)
    circle.push_back({20 + 15 * std::cos(0.1 * k), 60 + 15 * std::sin(0.1 * k), 9.1});
  auto spliced = [&](std::size_t from, std::size_t to, std::vector<Vec3> inserted) {
    std::vector<Vec3> out(circle.begin(), circle.begin() + static_cast<long>(from));
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), circle.begin() + static_cast<long>(to), circle.end());
    return out;
  };
  const std::vector<Vec3> bulge{{40, 61, 9.1}, {41, 63, 9.1}, {40.5, 65, 9.1}};
  // Spliced across the first point: what is left of the outline, then the stroke.
  std::vector<Vec3> across(circle.begin() + 5, circle.end() - 4);
  across.insert(across.end(), bulge.begin(), bulge.end());
  struct Case {
    std::vector<Vec3> before;
    std::vector<Vec3> after;
    const char* what;
  } cases[] = {
      {circle, circle, "unchanged"},
      {circle, spliced(20, 31, bulge), "a section replaced"},
      {circle, spliced(20, 20, bulge), "points put in"},
      {circle, spliced(20, 45, {}), "points taken out"},
      {circle, across, "spliced across the first point"},
      {circle, std::vector<Vec3>(across.rbegin(), across.rend()), "the same, turned the other way"},
      {circle, spliced(0, 0, bulge), "put in before the first point"},
      {circle, bulge, "nothing kept"},
      {circle, {}, "nothing left"},
      {{}, circle, "nothing before"},
      {{circle[3]}, circle, "one point before"},
  };
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      std::vector<Vec3> before = c.before;
      std::vector<Vec3> after = c.after;
      if (reverse) {
        std::reverse(before.begin(), before.end());
        std::reverse(after.begin(), after.end());
      }
      const std::vector<double> expected = devicePoints(session, after);
      EXPECT_EQ(devicePointsAfter(session, after, before, devicePoints(session, before)), expected)
          << c.what << (reverse ? ", reversed" : "");
    }
  }
  EXPECT_EQ(devicePointsAfter(session, circle, circle, {1.0, 2.0}), devicePoints(session, circle))
      << "a device path that is not the before path's is not taken";
}

TEST(SessionSnapshot, GivesBackTheSeedsItWasGiven) {
  auto contour = [](std::vector<Vec3> seeds, bool closed, PathKind path) {
    SceneContour c;
    c.seedsWorld = std::move(seeds);
    c.closed = closed;
    c.path = path;
    return c;
  };
  const std::vector<Vec3> square{
      {10, 10, 0.5}, {40.1, 10, 0.5}, {40.1, 40.3, 0.5}, {10, 40.3, 0.5}};
  struct Case {
    SceneContour contour;
    const char* what;
  } cases[] = {
      {contour(square, true, PathKind::Linear), "a closed straight contour"},
      {contour(square, false, PathKind::Linear), "an open straight one"},
      {contour({{1, 1, 0.5}, {5, 1, 0.5}, {5, 1, 0.5}, {5, 7, 0.5}}, true, PathKind::Linear),
       "a repeated seed"},
      {contour({{3, 4, 0.5}}, false, PathKind::Linear), "a single seed"},
      {contour({{3, 4, 0.5}, {9, 2, 0.5}}, true, PathKind::Linear), "two seeds, closed"},
      {contour(square, true, PathKind::Spline), "a spline, whose path has more points"},
  };
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      Scene scene;
      scene.image.size = {64, 64, 1};
      SceneContour given = c.contour;
      given.id = 1;
      if (reverse) std::reverse(given.seedsWorld.begin(), given.seedsWorld.end());
      scene.contours = {given};
      Session session(Plugin::load(BRAXCSO_PLUGIN_PATH), scene);
      const std::vector<ContourSnapshot> read = session.snapshot();
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].seedsWorld, given.seedsWorld) << c.what << (reverse ? ", reversed" : "");
      EXPECT_EQ(read[0].seedCount, given.seedsWorld.size()) << c.what;
    }
  }
}

// The largest distance of a point of `flat` from the polyline through `kept` (both x, y pairs).
double farthestFrom(const std::vector<double>& flat, const std::vector<double>& kept) {
  auto segmentDistance = [](double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
  };
  double worst = 0.0;
  for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
    double nearest =
        kept.size() == 2 ? std::hypot(flat[k] - kept[0], flat[k + 1] - kept[1]) : INFINITY;
    for (std::size_t j = 0; j + 3 < kept.size(); j += 2)
      nearest = std::min(nearest, segmentDistance(flat[k], flat[k + 1], kept[j], kept[j + 1],
                                                  kept[j + 2], kept[j + 3]));
    worst = std::max(worst, nearest);
  }
  return worst;
}

std::vector<double> reversedPairs(const std::vector<double>& flat) {
  std::vector<double> out;
  for (std::size_t k = flat.size(); k >= 2; k -= 2)
    out.insert(out.end(), {flat[k - 2], flat[k - 1]});
  return out;
}

TEST(Simplified, StaysWithinItsToleranceAndKeepsFewPointsOfASmoothCurve) {
  auto arc = [](int points, double radius, double sweep) {
    std::vector<double> flat;
    for (int k = 0; k < points; ++k) {
      const double a = sweep * k / (points - 1);
      flat.insert(flat.end(), {300 + radius * std::cos(a), 200 + radius * std::sin(a)});
    }
    return flat;
  };
  std::vector<double> zigzag;
  for (int k = 0; k < 40; ++k) zigzag.insert(zigzag.end(), {2.0 * k, k % 2 ? 3.0 : 0.0});
  std::vector<double> closedRun = arc(500, 50, 2 * M_PI);
  closedRun.insert(closedRun.end(), {closedRun[0], closedRun[1]});
  struct Case {
    std::vector<double> flat;
    std::size_t atMostPoints;
    const char* what;
  } cases[] = {
      {arc(8000, 200, 0.5), 12, "a finely sampled arc: a few points"},
      {arc(16, 200, 0.5), 16, "a coarse arc: no more points than it has"},
      {{0, 0, 1, 0.1, 2, 0.2, 3, 0.3, 4, 0.4}, 2, "a straight line: its two ends"},
      {zigzag, 40, "a zigzag wider than the tolerance: every corner"},
      {closedRun, 40, "a closed outline drawn whole, back to its first point"},
      {{5, 5, 9, 9}, 2, "two points, as they are"},
      {{5, 5}, 1, "one point, as it is"},
  };
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      const std::vector<double> flat = reverse ? reversedPairs(c.flat) : c.flat;
      const std::vector<double> kept = simplified(flat, kDrawnPixels);
      ASSERT_GE(kept.size(), std::min<std::size_t>(flat.size(), 4)) << c.what;
      EXPECT_LE(kept.size() / 2, c.atMostPoints) << c.what << (reverse ? ", reversed" : "");
      EXPECT_EQ(kept[0], flat[0]) << c.what;
      EXPECT_EQ(kept.back(), flat.back()) << c.what;
      EXPECT_LE(farthestFrom(flat, kept), kDrawnPixels) << c.what << (reverse ? ", reversed" : "");
    }
  }
  EXPECT_EQ(simplified(zigzag, kDrawnPixels), zigzag) << "no corner of the zigzag may go";
}

}  // namespace
}  // namespace braxcso

namespace braxcso {
namespace {

// Doubles a number writer or a rounding gets wrong first: zero, the smallest ones, whole numbers
// beyond 2^53, a huge one, and what is not finite.
std::vector<double> farDoubles() {
  return {0.0,
          std::numeric_limits<double>::min(),
          std::numeric_limits<double>::denorm_min(),
          9007199254740993.0,
          1e300,
          std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()};
}

std::vector<double> withNegations(std::vector<double> values) {
  for (std::size_t k = 0, n = values.size(); k < n; ++k) values.push_back(-values[k]);
  return values;
}

// Device positions are rounded as std::round rounds their thousandths, to the bit: halves, the
// numbers next to them, zeros of either sign, whole numbers beyond 2^52 and what is not finite,
// each also negated.
TEST(ViewNumbers, DevicePositionsAreRoundedAsTheLibraryRounds) {
  std::vector<double> thousandths = farDoubles();
  for (double t : {0.3, 0.5, std::nextafter(0.5, 0.0), 1.5, 2.5, 1e15 + 0.5, 4503599627370495.5,
                   4503599627370496.0})
    thousandths.push_back(t);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 20000; ++k) {
    const double whole = std::floor(std::pow(10.0, unit(random) * 15.0));
    for (double t : {whole + 0.5, std::nextafter(whole + 0.5, 0.0),
                     std::nextafter(whole + 0.5, 1e300), whole + unit(random)})
      thousandths.push_back(t);
  }
  for (const double t : withNegations(thousandths)) {
    const double v = t * 0.001;  // the scale the device positions come in
    const double expected = std::round(v / 0.001) * 0.001;
    const double got = roundedToDevicePath(v);
    ASSERT_TRUE(std::memcmp(&got, &expected, sizeof got) == 0 ||
                (std::isnan(got) && std::isnan(expected)))
        << v << ": " << got << " against " << expected;
  }
}

// printf's correctly rounded fixed text with three decimals, trimmed as the page's numbers are.
std::string referenceNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The numbers the page gets are the correctly rounded fixed text of every double: grid values as
// device paths hold them, values near and at a tie of the fourth decimal, magnitudes up to the
// largest double, zeros and what is not finite; each also negated.
TEST(ViewNumbers, EveryDoubleIsWrittenAsItsFixedTextWithThreeDecimals) {
  std::vector<double> values = farDoubles();
  for (double v : {0.0004, 0.0005,
                   0.0625,  // 62.5 thousandths: a tie, to even
                   0.0015, 1.0, 10.5, 123.456, 999.9995, 0.1 + 0.2,
                   1125899906842.623,  // 2^50 thousandths and around it
                   1125899906842.624, 1125899906842.625, std::numeric_limits<double>::max()})
    values.push_back(v);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 20000; ++k) {
    const double magnitude = std::pow(10.0, unit(random) * 16.0 - 4.0);
    values.push_back(magnitude * unit(random));
    // As a device path holds them: rounded to the thousandth.
    values.push_back(std::round(magnitude * unit(random) / 0.001) * 0.001);
    // Halfway between two thousandths, give or take an ulp.
    const double tie = (std::floor(magnitude * unit(random)) + 0.5) / 1000.0;
    for (double t : {std::nextafter(tie, 0.0), tie, std::nextafter(tie, 1e300)})
      values.push_back(t);
  }
  values = withNegations(values);
  std::string written;
  appendNumbers(written, values);
  std::string expected = "[";
  for (std::size_t k = 0; k < values.size(); ++k)
    expected += (k ? "," : "") + referenceNumber(values[k]);
  expected += "]";
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t k = 0, from = 1; k < values.size(); ++k) {
    const std::size_t to = written.find_first_of(",]", from);
    ASSERT_EQ(written.substr(from, to - from), referenceNumber(values[k])) << values[k];
    from = to + 1;
  }
  EXPECT_EQ(numbersText({}), "[]");
}

}  // namespace
}  // namespace braxcso
