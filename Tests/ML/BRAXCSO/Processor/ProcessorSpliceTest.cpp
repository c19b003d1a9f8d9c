// The splice of a finished stroke into its target: the new point sequence, and every reason to
// refuse, with a refused edit leaving the target bit-identical.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessorScene.h"
#include "mlBRAXCSOScreenMapping.h"

namespace ml {
namespace {

using test::Access;
using test::kPi;
using test::kSliceZ;
using test::Points;
using test::ProcessorScene;

constexpr double kPointTolerance = 1e-9;  // mm; the axial frame only adds rounding
constexpr int kFinishedMask = CSOList::NOTIFICATION_REPAINT | CSOList::NOTIFICATION_CSO_FINISHED |
                              CSOList::NOTIFICATION_GROUP_FINISHED;

// Target: a closed 10-point circle t0..t9 of radius 8 mm, t_k at 36k degrees. Stroke points lie
// outside it at 1.1 times the radius, each within 5 degrees of the target point it is nearest to.
constexpr double kCentre = 32.0;
constexpr double kRadius = 8.0;

Tvec3<double> strokePointAt(double angleDegrees) {
  const double a = angleDegrees * kPi / 180.0;
  return Tvec3<double>(kCentre + 1.1 * kRadius * std::cos(a), kCentre + 1.1 * kRadius * std::sin(a),
                       kSliceZ);
}

class SpliceTest : public ::testing::Test {
 protected:
  CSO* addTarget(bool closed = true) {
    return test::makeCSO(scene.list, test::circlePoints(kCentre, kCentre, kRadius, 10), closed);
  }
  // Releases a hand-built stroke (straight path, so its flattened points are exactly `points`)
  // as if it had been drawn over `target`; returns whether the release rewrote the target.
  bool splice(CSO* target, const Points& points) {
    stroke = test::makeCSO(scene.list, points, false);
    BRAXCSOProcessor& p = *scene.processor;
    Access::setStrokeCSO(p, stroke);
    Access::setTargetCSO(p, target);
    Access::isEditing(p) = true;
    const std::size_t masksBefore = scene.masks.size();
    scene.release(points.back());
    EXPECT_EQ(scene.masks.size(), masksBefore + 1);
    EXPECT_FALSE(scene.list.containsCSO(stroke)) << "the release removes the stroke";
    return scene.masks.back() == kFinishedMask;
  }
  static Points strokeFromAngles(const std::vector<double>& anglesDegrees) {
    Points points;
    for (double a : anglesDegrees) points.push_back(strokePointAt(a));
    return points;
  }

  ProcessorScene scene;
  CSO* stroke = nullptr;
};

struct WorkedCase {
  const char* nearest;  // nearest target index of s0..s4
  std::vector<double> strokeAnglesDegrees;
  const char* expected;  // the new sequence, by name
};

const WorkedCase kWorkedCases[] = {
    {"2 3 4 5 6", {72, 108, 144, 180, 216}, "t0 t1 s0 s1 s2 s3 s4 t7 t8 t9"},
    {"6 5 4 3 2", {216, 180, 144, 108, 72}, "t0 t1 s4 s3 s2 s1 s0 t7 t8 t9"},
    {"8 9 0 1 2", {288, 324, 360, 396, 432}, "t3 t4 t5 t6 t7 s0 s1 s2 s3 s4"},
    {"2 1 0 9 8", {72, 36, 0, -36, -72}, "t3 t4 t5 t6 t7 s4 s3 s2 s1 s0"},
    {"7 8 8 9 9", {252, 283, 293, 319, 329}, "t0 t1 t2 t3 t4 t5 t6 s0 s1 s2 s3 s4"},
};

Points namedSequence(const std::string& names, const Points& t, const Points& s) {
  Points out;
  std::istringstream in(names);
  std::string name;
  while (in >> name) out.push_back((name[0] == 't' ? t : s)[std::stoul(name.substr(1))]);
  return out;
}

TEST_F(SpliceTest, WorkedExamples) {
  for (bool closed : {true, false}) {
    for (const WorkedCase& c : kWorkedCases) {
      scene.list.removeAllCSOs();
      scene.masks.clear();
      CSO* target = addTarget(closed);
      const Points t = test::flattened(target);
      const Points s = strokeFromAngles(c.strokeAnglesDegrees);
      ASSERT_TRUE(splice(target, s)) << c.nearest;
      const Points expected = namedSequence(c.expected, t, s);
      const Points actual = test::flattened(target);
      ASSERT_EQ(actual.size(), expected.size()) << c.nearest;
      for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
          EXPECT_NEAR(actual[i][k], expected[i][k], kPointTolerance) << c.nearest << " point " << i;
      EXPECT_EQ(target->numSeedPoints(), expected.size()) << c.nearest;
      EXPECT_EQ(target->isClosed(), closed) << c.nearest;
      EXPECT_FALSE(target->isInsertRemoveSeedPoint()) << c.nearest;  // pathChanged ran
      EXPECT_EQ(target->getPathChangeCount(), 1u) << c.nearest;
    }
  }
}

// Each row is a stroke that fits in every way but one; the refusal must leave the target exactly
// as it was.
TEST_F(SpliceTest, RefusalsLeaveTheTargetBitIdentical) {
  const double tilt = 10.0 * kPi / 180.0;
  struct Case {
    const char* name;
    Points stroke;
    SpliceRefusal refusal;  // what the fit test names
  };
  // Right along y = 41, back up and then straight down through that first segment.
  const Points selfCrossing = {
      {28.0, 41.0, kSliceZ}, {36.0, 41.0, kSliceZ}, {30.0, 44.0, kSliceZ}, {30.0, 38.0, kSliceZ}};
  Points tilted;  // turned 10 degrees about the x axis through the circle's top
  for (const Tvec3<double>& p : strokeFromAngles({72, 90, 108, 126, 144}))
    tilted.emplace_back(p[0], p[1], kSliceZ + (p[1] - kCentre - kRadius) * std::tan(tilt));
  Points offPlane = strokeFromAngles({72, 90, 108, 126, 144});
  offPlane[2][2] += 1.0;
  Points onAnotherSlice = strokeFromAngles({72, 90, 108, 126, 144});
  for (Tvec3<double>& p : onAnotherSlice) p[2] += 6.0;  // three slices away
  const Case cases[] = {
      {"stroke crosses itself", selfCrossing, SpliceRefusal::StrokeCrossesItself},
      {"stroke leaves its plane", offPlane, SpliceRefusal::StrokeNotFlat},
      {"stroke plane tilted 10 degrees", tilted, SpliceRefusal::StrokeInOtherPlane},
      {"stroke box misses the target box", onAnotherSlice, SpliceRefusal::StrokeTooFar},
  };
  for (const Case& c : cases) {
    CSO* target = addTarget();
    const test::CSOSnapshot before(target);
    {
      CSO* probe = test::makeCSO(scene.list, c.stroke, false);
      const StrokeFit fit = checkStrokeFit(*probe, *target, worldToVoxelMatrix(&scene.sliceList));
      EXPECT_EQ(fit.refusal, c.refusal) << c.name;
      if (c.refusal == SpliceRefusal::StrokeInOtherPlane) {
        EXPECT_NEAR(fit.planeAngleDegrees(), 10.0, 1e-6) << c.name;
      }
      scene.list.removeCSO(probe, false);
    }
    EXPECT_FALSE(splice(target, c.stroke)) << c.name;
    EXPECT_TRUE(test::CSOSnapshot(target) == before) << c.name;
    scene.list.removeAllCSOs();
  }

  // A target point that is not a number.
  CSO* target = addTarget();
  target->getSeedPointAt(3)->worldPosition[1] = std::numeric_limits<double>::quiet_NaN();
  target->getPathPointsAt(2)->setStraight();
  target->getPathPointsAt(3)->setStraight();
  const test::CSOSnapshot before(target);
  EXPECT_FALSE(splice(target, strokeFromAngles({72, 90, 108})));
  EXPECT_TRUE(test::CSOSnapshot(target) == before);
}

// The splice's own refusals, which the host program reports as the reason of a refused edit: each
// row a target the stroke cannot be spliced into, and one it can.
TEST_F(SpliceTest, TheSpliceNamesWhyItRefuses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Points target;
    SpliceRefusal refusal;
  };
  Points withNaN = test::circlePoints(kCentre, kCentre, kRadius, 10);
  withNaN[3][1] = nan;
  // Every squared distance from the stroke overflows, so no target point is nearest to it.
  const Points farOut = {{-1e200, 0.0, kSliceZ}, {0.0, 1e200, kSliceZ}, {1e200, 0.0, kSliceZ}};
  const Case cases[] = {
      {"a fitting target", test::circlePoints(kCentre, kCentre, kRadius, 10), SpliceRefusal::None},
      {"a target point is not a number", withNaN, SpliceRefusal::NumbersOverflow},
      {"the target lies too far out", farOut, SpliceRefusal::NoNearestPoint},
  };
  const Points strokePoints = strokeFromAngles({72, 90, 108});
  CSO* probe = test::makeCSO(scene.list, strokePoints, false);
  const std::optional<StrokeInPlane> inPlane =
      strokeInPlane(*probe, &scene.sliceList, Tvec3<double>(0.0, 0.0, 1.0), std::nullopt);
  ASSERT_TRUE(inPlane);
  for (const Case& c : cases) {
    CSO* target = test::makeCSO(scene.list, c.target, true);
    const SplicedTarget spliced = spliceIntoTarget(*inPlane, *target);
    EXPECT_EQ(spliced.refusal, c.refusal) << c.what;
    EXPECT_EQ(spliced.worldPoints.empty(), c.refusal != SpliceRefusal::None) << c.what;
    // Storage handed in, full of other points and larger than needed, changes nothing.
    const SplicedTarget inStorage =
        spliceIntoTarget(*inPlane, *target, Points(100, Tvec3<double>(nan, 1e300, -7.0)));
    EXPECT_EQ(inStorage.refusal, spliced.refusal) << c.what;
    EXPECT_EQ(inStorage.worldPoints, spliced.worldPoints) << c.what;
    scene.list.removeCSO(target, false);
  }
}

// Files and people tell the reasons apart: every refusal has a name and a phrase of its own.
TEST(SpliceRefusalTest, EveryRefusalHasItsOwnNameAndPhrase) {
  std::set<std::string> names;
  std::set<std::string> phrases;
  for (int r = static_cast<int>(SpliceRefusal::StrokeTooShort);
       r <= static_cast<int>(SpliceRefusal::NoNearestPoint); ++r) {
    const std::string name = refusalName(static_cast<SpliceRefusal>(r));
    const std::string phrase = refusalPhrase(static_cast<SpliceRefusal>(r));
    EXPECT_FALSE(name.empty()) << r;
    EXPECT_FALSE(phrase.empty()) << r;
    EXPECT_EQ(name.find(' '), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(phrases.insert(phrase).second) << phrase;
  }
  EXPECT_STREQ(refusalName(SpliceRefusal::None), "");
  EXPECT_STREQ(refusalPhrase(SpliceRefusal::None), "");
}

TEST_F(SpliceTest, ParallelPlanesAtTheThreshold) {
  // A straight target along y takes the view normal, (s, 0, 0.999); the curved stroke in the
  // axial plane has (0, 0, 1). Their dot product is then exactly the z component of the view
  // normal.
  const auto viewNormalWithZ = [](double z) {
    double s = std::sqrt(1.0 - z * z);
    for (int i = 0; i < 64 && s * s + z * z != 1.0; ++i)
      s = std::nextafter(s, s * s + z * z < 1.0 ? 1.0 : 0.0);
    return Tvec3<double>(s, 0.0, z);
  };
  struct Case {
    const char* name;
    double dot;
    bool accepted;
  };
  const Case cases[] = {
      {"dot exactly 0.999: refused", 0.999, false},
      {"dot just above 0.999: accepted", std::nextafter(0.999, 1.0), true},
      {"dot 0.9995: accepted", 0.9995, true},
  };
  for (const Case& c : cases) {
    scene.list.setViewNormal(viewNormalWithZ(c.dot));
    ASSERT_EQ(scene.list.getViewNormal()[2], c.dot) << c.name;
    Points line;
    for (int i = 0; i < 10; ++i) line.emplace_back(kCentre, 20.0 + 2.0 * i, kSliceZ);
    CSO* target = test::makeCSO(scene.list, line, false);
    // Starts and ends within half a voxel (0.25 mm) of the line, so the boxes meet.
    const Points bow = {{kCentre + 0.2, 26.0, kSliceZ},
                        {kCentre + 1.0, 28.0, kSliceZ},
                        {kCentre + 1.5, 30.0, kSliceZ},
                        {kCentre + 1.0, 32.0, kSliceZ},
                        {kCentre + 0.2, 34.0, kSliceZ}};
    Tvec3<double> strokeNormal;
    Tvec3<double> targetNormal;
    stroke = test::makeCSO(scene.list, bow, false);
    ASSERT_TRUE(stroke->isInPlane(strokeNormal));
    ASSERT_TRUE(target->isInPlane(targetNormal));
    ASSERT_EQ(strokeNormal, Tvec3<double>(0.0, 0.0, 1.0)) << c.name;
    ASSERT_EQ(targetNormal.dot(strokeNormal), c.dot) << c.name;
    scene.list.removeCSO(stroke, false);
    EXPECT_EQ(splice(target, bow), c.accepted) << c.name;
    scene.list.removeAllCSOs();
  }
}

TEST_F(SpliceTest, OppositeNormalsAreParallel) {
  scene.list.clearViewNormal();  // fitted normals keep their own sign
  CSO* target = addTarget();
  Points s = strokeFromAngles({72, 90, 108, 126, 144});
  Tvec3<double> targetNormal;
  ASSERT_TRUE(target->isInPlane(targetNormal));
  const auto strokeNormalOf = [&](const Points& points) {
    CSO* probe = test::makeCSO(scene.list, points, false);
    Tvec3<double> normal;
    EXPECT_TRUE(probe->isInPlane(normal));
    scene.list.removeCSO(probe, false);
    return normal;
  };
  // The fitted sign follows the drawing direction; take the direction that opposes the target.
  if (strokeNormalOf(s).dot(targetNormal) > 0.0) s = Points(s.rbegin(), s.rend());
  ASSERT_LT(strokeNormalOf(s).dot(targetNormal), -0.999);
  EXPECT_TRUE(splice(target, s));
}

TEST_F(SpliceTest, CrossingOtherContours) {
  const Points s = strokeFromAngles({72, 90, 108, 126, 144});
  // A short contour across the stroke at 108 degrees, in the slice or three slices away (its box
  // then misses the stroke's, so it is never tested although its projection crosses).
  const auto crossing = [&](double dz) {
    const Tvec3<double> centre(kCentre, kCentre, kSliceZ);
    const Tvec3<double> radial = strokePointAt(108) - centre;
    const Tvec3<double> lift(0.0, 0.0, dz);
    return Points{centre + radial * 0.9 + lift, centre + radial * 1.1 + lift};
  };
  struct Case {
    const char* name;
    bool discard;
    double otherDz;
    bool accepted;
  };
  const Case cases[] = {
      {"option off: a crossing contour is ignored", false, 0.0, true},
      {"option on: a crossing contour refuses", true, 0.0, false},
      {"option on: a contour whose box misses is never tested", true, 6.0, true},
  };
  for (const Case& c : cases) {
    Access::discardIntersectingContoursFld(*scene.processor)->setBoolValue(c.discard);
    CSO* target = addTarget();
    test::makeCSO(scene.list, crossing(c.otherDz), false);
    const test::CSOSnapshot before(target);
    EXPECT_EQ(splice(target, s), c.accepted) << c.name;
    EXPECT_EQ(test::CSOSnapshot(target) == before, !c.accepted) << c.name;
    scene.list.removeAllCSOs();
  }
  // The target and the stroke themselves are never tested: the stroke touches the target's
  // points where it starts and ends.
  Access::discardIntersectingContoursFld(*scene.processor)->setBoolValue(true);
  CSO* target = addTarget();
  const Points t = test::flattened(target);
  EXPECT_TRUE(splice(target, {t[2], strokePointAt(90), strokePointAt(108), t[4]}));
}

// A closed contour's edge from its last point back to its first is tested like any other: the
// stroke ends inside a small square that it enters through its top edge alone, and whichever
// corner the square's points start from, a closed square refuses. Open, it refuses unless the top
// edge is the one its chain leaves out.
TEST_F(SpliceTest, CrossingGuardTestsTheClosingEdgeOfClosedContours) {
  Access::discardIntersectingContoursFld(*scene.processor)->setBoolValue(true);
  const Points s = strokeFromAngles({72, 90, 108, 126, 144});
  // Around the stroke's last point, moved right so that the stroke's last segment, coming down
  // at 45 degrees, meets only the top edge (corners 0 and 1).
  const double x0 = s.back()[0] - 0.2;
  const double y0 = s.back()[1] - 0.5;
  const Points corners = {{x0, y0 + 1.0, kSliceZ},
                          {x0 + 1.0, y0 + 1.0, kSliceZ},
                          {x0 + 1.0, y0, kSliceZ},
                          {x0, y0, kSliceZ}};
  for (bool closed : {true, false}) {
    for (std::size_t first = 0; first < corners.size(); ++first) {
      Points square;
      for (std::size_t k = 0; k < corners.size(); ++k)
        square.push_back(corners[(first + k) % corners.size()]);
      // Listed from corner 1, the open chain ends at corner 0 and never joins it to corner 1.
      const bool accepted = !closed && first == 1;
      CSO* target = addTarget();
      test::makeCSO(scene.list, square, closed);
      EXPECT_EQ(splice(target, s), accepted)
          << (closed ? "closed" : "open") << " square from corner " << first;
      scene.list.removeAllCSOs();
    }
  }
}

// With the filter on, the stroke is turned about the first point that survives the filter. In a
// coronal view that point's z, narrowed to single precision, shifts every result point along the
// normal by its narrowing error; the first point drawn has an exact z and would shift nothing.
TEST_F(SpliceTest, FilteredStrokesFirstPointIsTheReference) {
  constexpr int kCoronalSlice = 20;
  const double planeY = kCoronalSlice + 0.5;  // voxel y of 1 mm
  scene.sliceList.setSliceOrientation(View2DSliceList::CORONAL);
  scene.sliceList.setSlice(kCoronalSlice);
  scene.list.setViewNormal(scene.sliceList.getWorldPlaneNormal());
  Access::filteringOnFld(*scene.processor)->setBoolValue(true);
  Access::filterModeFld(*scene.processor)->setEnumValue(BRAXCSOProcessor::FILTER_MODE_X);

  Points square;  // a closed square in the x-z plane, top edge at z = 10
  for (int i = 0; i < 4; ++i) square.emplace_back(20.0 + 4.0 * i, planeY, 2.0);
  for (int i = 0; i < 4; ++i) square.emplace_back(36.0, planeY, 2.0 + 2.0 * i);
  for (int i = 0; i < 4; ++i) square.emplace_back(36.0 - 4.0 * i, planeY, 10.0);
  for (int i = 0; i < 4; ++i) square.emplace_back(20.0, planeY, 10.0 - 2.0 * i);
  CSO* target = test::makeCSO(scene.list, square, true);
  // Runs to smaller x, so the filter walks it from its end and drops the first point drawn
  // (x 30, z exact in single precision), whose x lies below that of the second (x 32, z 10.9).
  const Points drawn = {{30.0, planeY, 10.5}, {32.0, planeY, 10.9}, {29.0, planeY, 11.4},
                        {28.0, planeY, 11.2}, {27.0, planeY, 11.0}, {26.0, planeY, 10.5}};
  const Points filtered = monotonicFilter(&scene.sliceList, drawn, BRAXCSOProcessor::FILTER_MODE_X);
  ASSERT_EQ(filtered.front(), drawn[1]);
  const double narrowingShift = std::fabs(static_cast<double>(static_cast<float>(10.9)) - 10.9);
  ASSERT_GT(narrowingShift, 1e-8);

  ASSERT_TRUE(splice(target, drawn));
  const Points result = test::flattened(target);
  for (const Tvec3<double>& p : result)
    EXPECT_NEAR(std::fabs(p[1] - planeY), narrowingShift, 1e-11);
  // The dropped first point is not part of the result.
  for (const Tvec3<double>& p : result)
    EXPECT_FALSE(std::fabs(p[0] - 30.0) < 1e-6 && std::fabs(p[2] - 10.5) < 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Drawing direction and the crossing guard, through process() as the viewer drives the tool.

// Drag positions of a stroke, built from arcs at 1.1 times the target radius and radial runs.
struct StrokePath {
  Points points;
  // Along the outside of the target from one angle to another, `steps` steps.
  StrokePath& arc(double fromDegrees, double toDegrees, int steps) {
    for (int i = 0; i <= steps; ++i) add(fromDegrees + (toDegrees - fromDegrees) * i / steps, 1.1);
    return *this;
  }
  // Along the ray at `degrees` from one radius factor to another, `steps` steps.
  StrokePath& ray(double degrees, double fromScale, double toScale, int steps) {
    for (int i = 0; i <= steps; ++i) add(degrees, fromScale + (toScale - fromScale) * i / steps);
    return *this;
  }
  // One point outside the target at `degrees`.
  StrokePath& arcAt(double degrees) {
    add(degrees, 1.1);
    return *this;
  }
  StrokePath& at(double x, double y) {
    push(Tvec3<double>(x, y, kSliceZ));
    return *this;
  }
  void add(double degrees, double scale) {
    const double a = degrees * kPi / 180.0;
    push(Tvec3<double>(kCentre + scale * kRadius * std::cos(a),
                       kCentre + scale * kRadius * std::sin(a), kSliceZ));
  }
  // A run that starts where the last one ended does not repeat that point.
  void push(const Tvec3<double>& p) {
    if (points.empty() || (points.back() - p).length() > 1e-12) points.push_back(p);
  }
};

// The target after a release, with runs of equal points (the press puts two seeds on the
// stroke's first point, so the two drawing directions carry that duplicate at opposite ends)
// reduced to one point.
Points withoutRepeats(const Points& points) {
  Points out;
  for (const Tvec3<double>& p : points)
    if (out.empty() || (out.back() - p).length() > kPointTolerance) out.push_back(p);
  return out;
}

TEST(SpliceDirectionTest, EitherDrawingDirectionGivesTheSameContour) {
  struct Case {
    const char* what;
    Points stroke;  // drag positions in one direction; the other direction is their reverse
    bool filtered;  // monotonic filter along X on
    std::vector<int> keptTargetIndices;
  };
  const Case cases[] = {
      {"along t2 .. t6", StrokePath().arc(72, 216, 12).points, false, {0, 1, 7, 8, 9}},
      {"along t8 .. t2 across index 0",
       StrokePath().arc(288, 432, 12).points,
       false,
       {3, 4, 5, 6, 7}},
      // Half of its points lie on the ray through t6, so its middle point is nearest to t6: drawn
      // inwards it lingers at its start, drawn outwards at its end.
      {"in from outside at t6, then along to t2",
       StrokePath().ray(216, 2.0, 1.1, 12).arc(216, 72, 6).points,
       false,
       {0, 1, 7, 8, 9}},
      // The filter keeps only the stroke's two ends (plus the press's second seed): every point
      // between lies left of both.
      {"filtered to its ends near t2 and t6",
       StrokePath().arcAt(72).at(5.0, 45.0).at(5.0, 20.0).arcAt(216).points,
       true,
       {0, 1, 7, 8, 9}},
  };
  for (bool closed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (closed ? ", closed" : ", open"));
      Points results[2];
      for (int direction = 0; direction < 2; ++direction) {
        ProcessorScene scene;
        Access::filteringOnFld(*scene.processor)->setBoolValue(c.filtered);
        CSO* target = scene.addSelectedTarget(closed);
        const Points t = test::flattened(target);
        const Points drawn = direction == 0 ? c.stroke : Points(c.stroke.rbegin(), c.stroke.rend());
        scene.stroke(drawn);
        EXPECT_EQ(target->getPathChangeCount(), 1u) << "direction " << direction << " refused";
        results[direction] = withoutRepeats(test::flattened(target));
        // Exactly the expected target points survive, in their order.
        Points kept;
        for (const Tvec3<double>& p : results[direction])
          for (std::size_t k = 0; k < t.size(); ++k)
            if ((p - t[k]).length() < kPointTolerance) kept.push_back(t[k]);
        Points expectedKept;
        for (int k : c.keptTargetIndices) expectedKept.push_back(t[k]);
        EXPECT_EQ(kept, expectedKept) << "direction " << direction;
        if (c.filtered) {  // the stroke's two ends and nothing between
          EXPECT_EQ(results[direction].size(), expectedKept.size() + 2);
        }
        EXPECT_EQ(target->isClosed(), closed);
      }
      EXPECT_EQ(results[0].size(), results[1].size());
      if (results[0].size() != results[1].size()) continue;
      for (std::size_t i = 0; i < results[0].size(); ++i)
        EXPECT_LT((results[0][i] - results[1][i]).length(), kPointTolerance) << "point " << i;
    }
  }
}

}  // namespace
}  // namespace ml
