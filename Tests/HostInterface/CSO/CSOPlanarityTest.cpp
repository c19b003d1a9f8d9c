#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSOTestSupport.h"
#include "LinearAlgebra/mlRotation.h"

namespace ml {
namespace {

using test::makeCSO;
using test::Points;

constexpr double kNormalTolerance = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Tvec3<double> kAxial(0, 0, 1), kCoronal(0, 1, 0), kSagittal(1, 0, 0);

// The normal should match up to sign.
void expectSameAxis(const Tvec3<double>& actual, const Tvec3<double>& expected) {
  EXPECT_NEAR(std::abs(actual.dot(expected.normalized())), 1.0, kNormalTolerance);
  EXPECT_NEAR(actual.length(), 1.0, kNormalTolerance);
}

struct PlanarityCase {
  std::string name;
  Points points;
  std::optional<Tvec3<double>> viewNormal;
  bool planar;
  Tvec3<double> expectedNormal;  // checked when planar
};

// A ring of 28 points of 0.5 mm radius in the plane x = 22.25, with one point pulled 2e13 mm out
// along that plane (as a contour written with a stray exponent would have it).
Points sagittalRingWithOneFarPoint() {
  Points ring;
  for (int i = 0; i < 28; ++i) {
    const double a = 0.2243994752564138 * i;  // 2 pi / 28
    ring.push_back({22.25, 17.5 + 0.5 * std::cos(a), 15.5 + 0.5 * std::sin(a)});
  }
  ring[7] = {22.25, -19922813969623.426, -19232628645925.117};
  return ring;
}

TEST(CSOIsInPlane, Cases) {
  const test::ObliqueView oblique;
  const std::vector<PlanarityCase> cases = {
      // Degenerate: nothing, one point, and a point repeated have no plane, even in a view.
      {"empty", {}, kAxial, false, {}},
      {"single point", {{1, 2, 3}}, kAxial, false, {}},
      {"coincident points", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, kAxial, false, {}},
      // A NaN or infinite coordinate is never planar.
      {"NaN point", {{0, 0, 0}, {1, 0, 0}, {0, kNaN, 0}}, kAxial, false, {}},
      {"infinite point",
       {{0, 0, 0}, {1, 0, 0}, {0, std::numeric_limits<double>::infinity(), 0}},
       kAxial,
       false,
       {}},
      // A square in an axial slice.
      {"axial square",
       {{0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}},
       std::nullopt,
       true,
       kAxial},
      // One corner on the next slice (0.5 mm up) leaves the best plane by 0.125 mm: not planar.
      {"corner on the next slice",
       {{0, 0, 5}, {10, 0, 5}, {10, 10, 5.5}, {0, 10, 5}},
       kAxial,
       false,
       {}},
      // An oblique contour far from the origin.
      {"oblique contour", oblique.toWorld({{0, 0}, {30, 2}, {41, 27}, {12, 33}, {-5, 14}}),
       std::nullopt, true, oblique.normal},
      // Straight drags take the view's normal: axial (x), coronal (x), sagittal (z), oblique.
      {"axial straight drag", {{0, 4, 7}, {3, 4, 7}, {9, 4, 7}}, kAxial, true, kAxial},
      {"coronal straight drag", {{1, 2, 0}, {5, 2, 0}, {8, 2, 0}}, kCoronal, true, kCoronal},
      {"sagittal straight drag", {{3, 1, 1}, {3, 1, 6}, {3, 1, 9}}, kSagittal, true, kSagittal},
      {"oblique straight drag", oblique.toWorld({{0, 17}, {3, 17}, {8, 17}, {21, 17}}),
       oblique.normal, true, oblique.normal},
      // Two distinct points are a line and take the view's plane too.
      {"two points in view", {{0, 0, 2}, {0, 3, 2}}, kAxial, true, kAxial},
      // A line without a view normal fixes no plane.
      {"line without view", {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, std::nullopt, false, {}},
      // A line along the view normal stands across every plane the view could show.
      {"line across view", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, kAxial, false, {}},
      // A line leaving the view plane at an angle lies in the plane through it nearest the view.
      {"line tilted out of view", {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}, kAxial, true, {-1, 0, 1}},
      // A sliver within the tolerance of a line (one point 0.02 mm off it), in the plane z = 0,
      // seen in a view tilted 2 degrees about y (as an edit in the stroke's plane leaves it):
      // over its 37.6 mm it leaves the view plane by far more than the tolerance, yet lies in z =
      // 0.
      {"sliver near a line, view tilted",
       {{0, 0, 0}, {10, 0.02, 0}, {20, 0, 0}, {37.6, 0, 0}, {37.6, 0, 0}},
       Tvec3<double>(0.03489949670250097, 0, 0.9993908270190958),
       true,
       kAxial},
      // One point ten billion km out in a sagittal plane: its weight hides the plane in the
      // rounding of the least-squares sums, but the points still lie in x = 22.25.
      {"sagittal contour with one point far out", sagittalRingWithOneFarPoint(), kSagittal, true,
       kSagittal},
      // Coordinates around 1e300 round by more than any fixed distance when turned into a plane
      // and back; the tolerance grows with the rounding there, so the plane x = 22.25 holds.
      {"sagittal contour near the largest doubles",
       {{22.25, 36.1, 16.2},
        {22.250000000000004, 33.6, 20.6},
        {-1.487e284, 25.9, -1e300},
        {22.25, 28.5, 0},
        {22.25, 33.5, 0}},
       kSagittal,
       true,
       kSagittal},
  };
  for (const PlanarityCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSOList list;
    if (c.viewNormal) list.setViewNormal(*c.viewNormal);
    CSO* cso = makeCSO(list, c.points);
    Tvec3<double> normal(7.0);
    EXPECT_EQ(cso->isInPlane(normal), c.planar);
    if (c.planar) {
      expectSameAxis(normal, c.expectedNormal);
    } else {
      EXPECT_EQ(normal, Tvec3<double>(7.0));  // left alone on false
    }
  }
}

// A stroke as the processor builds it (two seeds at the press, then drag points mapped from device
// positions onto an oblique plane), refilled as a spline, is planar with the plane's normal.
TEST(CSOIsInPlane, SplineStrokeOnObliquePlane) {
  const test::ObliqueView oblique;
  CSOList list;
  list.setViewNormal(oblique.normal);
  CSO* stroke = list.addCSO();
  for (int i = 0; i < 2; ++i) stroke->appendSeedPoint()->worldPosition = oblique.toWorld(10, 10);
  stroke->insertPathPointsEndStart();
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {12, 11}, {15, 13}, {17, 16}, {18, 20}, {17, 24}, {14, 27}}) {
    stroke->appendSeedAndPathPoint(oblique.toWorld(x, y));
    CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, 1);
  }
  Tvec3<double> normal;
  ASSERT_TRUE(stroke->isInPlane(normal));
  expectSameAxis(normal, oblique.normal);
  // The fitted normal is turned to face the view's way.
  EXPECT_GT(normal.dot(oblique.normal), 0.0);
}

// A contour rotated into its plane, given a z narrowed to single precision and rotated back has
// every point shifted by the same small amount along the normal, and stays planar.
TEST(CSOIsInPlane, ContourRebuiltThroughSinglePrecisionPlaneOffset) {
  const test::ObliqueView oblique;
  const std::vector<std::pair<std::string, Points>> contours = {
      {"oblique", oblique.toWorld({{0, 0}, {30, 2}, {41, 27}, {12, 33}, {-5, 14}})},
      {"axial", {{100.1, 200.2, 33.3}, {110.7, 200.2, 33.3}, {110.7, 215.9, 33.3}}},
  };
  for (const auto& [name, worldPoints] : contours) {
    SCOPED_TRACE(name);
    CSOList planarList;
    Tvec3<double> normal;
    ASSERT_TRUE(makeCSO(planarList, worldPoints, true)->isInPlane(normal));

    const Tvec3<double> q = worldPoints.front();
    Rotation toPlane(normal, Tvec3<double>(0, 0, 1));
    const double narrowedZ = static_cast<float>(q[2]);
    Points inPlane;
    for (const Tvec3<double>& p : worldPoints) {
      Tvec3<double> r = toPlane.rotate(p - q) + q;
      r[2] = 0.0;
      inPlane.push_back(r);
    }
    toPlane.conjugate();
    Points rebuilt;
    for (Tvec3<double> r : inPlane) {
      r[2] = narrowedZ;
      rebuilt.push_back(toPlane.rotate(r - q) + q);
    }
    CSOList list;
    Tvec3<double> rebuiltNormal;
    ASSERT_TRUE(makeCSO(list, rebuilt, true)->isInPlane(rebuiltNormal));
    expectSameAxis(rebuiltNormal, normal);
  }
}

// Contours as files store them: world coordinates written with a few decimals, on axis-aligned and
// oblique planes, small and large. Flat ones stay planar down to two decimals, with a normal close
// enough to the true one for the processor's parallel test (|dot| > 0.999); contours that bend by
// 0.1 mm (a saddle, off every plane by that much) or step onto the next slice never are; and a
// contour tilted against the view keeps its tilt, so the parallel test still refuses it.
TEST(CSOIsInPlane, RoundedContoursByDecimalsOrientationAndSize) {
  // What the processor's parallel test accepts as the same plane.
  constexpr double kParallelDot = 0.999;
  constexpr double kPi = 3.14159265358979323846;
  enum class Shape { Flat, Saddle, NextSlice, Tilted };
  enum class Expect { Planar, NotPlanar, BeyondPrecision };
  struct Orientation {
    const char* what;
    Tvec3<double> u, v;  // orthonormal in-plane axes
  };
  auto turnedAboutX = [](double degrees) {
    const double a = degrees * kPi / 180.0;
    return Orientation{"", {1, 0, 0}, {0, std::cos(a), std::sin(a)}};
  };
  const test::ObliqueView doubleOblique;
  std::vector<Orientation> orientations = {
      {"axial", {1, 0, 0}, {0, 1, 0}},
      {"coronal", {1, 0, 0}, {0, 0, 1}},
      {"sagittal", {0, 1, 0}, {0, 0, 1}},
  };
  for (const double degrees : {10.0, 30.0, 45.0, 70.0}) {
    orientations.push_back(turnedAboutX(degrees));
    orientations.back().what = degrees == 10.0   ? "oblique 10 deg"
                               : degrees == 30.0 ? "oblique 30 deg"
                               : degrees == 45.0 ? "oblique 45 deg"
                                                 : "oblique 70 deg";
  }
  orientations.push_back({"double oblique", doubleOblique.u, doubleOblique.v});
  struct Size {
    const char* what;
    double radius;  // mm
    int points;     // a multiple of four, so the saddle's highs and lows are sampled
  };
  const Size sizes[] = {{"small", 3.0, 12}, {"large", 60.0, 240}};
  const Tvec3<double> planeOrigin(120.37, -80.21, 33.3);
  constexpr double kBend = 0.1;         // mm, the saddle's amplitude along the normal
  constexpr double kNextSlice = 0.5;    // mm, a quarter of the contour one slice up
  constexpr double kTiltDegrees = 3.0;  // beyond the parallel test's 2.56 degrees

  for (const Orientation& o : orientations) {
    const Tvec3<double> trueNormal = o.u.cross(o.v);
    for (const Size& size : sizes) {
      for (const int decimals : {6, 4, 3, 2, 1}) {
        for (const Shape shape : {Shape::Flat, Shape::Saddle, Shape::NextSlice, Shape::Tilted}) {
          SCOPED_TRACE(std::string(o.what) + ", " + size.what + ", " + std::to_string(decimals) +
                       " decimals, shape " + std::to_string(static_cast<int>(shape)));
          const double tilt = shape == Shape::Tilted ? kTiltDegrees * kPi / 180.0 : 0.0;
          const Tvec3<double> u = o.u * std::cos(tilt) + trueNormal * std::sin(tilt);
          const Tvec3<double> contourNormal = u.cross(o.v);
          // Rounding keeps a coordinate that every point shares, and with it an axis plane.
          const bool axisAligned =
              std::abs(std::abs(contourNormal[0]) + std::abs(contourNormal[1]) +
                       std::abs(contourNormal[2]) - 1.0) < 1e-12;
          const double unit = std::pow(10.0, decimals);
          Points stored;
          for (int k = 0; k < size.points; ++k) {
            const double angle = 2.0 * kPi * k / size.points;
            const double r = size.radius * (1.0 + 0.2 * std::cos(3.0 * angle));
            double lift = 0.0;
            if (shape == Shape::Saddle) lift = kBend * std::cos(2.0 * angle);
            if (shape == Shape::NextSlice && 4 * k < size.points) lift = kNextSlice;
            const Tvec3<double> exact = planeOrigin + u * (r * std::cos(angle)) +
                                        o.v * (r * std::sin(angle)) + trueNormal * lift;
            Tvec3<double> p;
            for (std::size_t i = 0; i < 3; ++i) p[i] = std::round(exact[i] * unit) / unit;
            stored.push_back(p);
          }
          Expect expect = Expect::Planar;
          if (shape == Shape::Saddle || shape == Shape::NextSlice) expect = Expect::NotPlanar;
          // One decimal moves points off an oblique plane by up to 0.087 mm: more than the rule
          // allows, so whether such a contour passes depends on how its roundings fall.
          if (decimals == 1 && !axisAligned && expect == Expect::Planar) {
            expect = Expect::BeyondPrecision;
          }
          CSOList list;
          list.setViewNormal(trueNormal);
          Tvec3<double> normal;
          const bool planar = makeCSO(list, stored, true)->isInPlane(normal);
          if (expect == Expect::BeyondPrecision) continue;
          ASSERT_EQ(planar, expect == Expect::Planar);
          if (!planar) continue;
          const double parallel = std::abs(normal.dot(trueNormal));
          if (shape == Shape::Tilted) {
            EXPECT_LT(parallel, kParallelDot);
          } else {
            EXPECT_GT(parallel, kParallelDot);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ml
