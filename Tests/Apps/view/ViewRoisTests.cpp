// What the viewer measures and tells besides the contours: areas and lengths, the ROI list,
// patient directions, and the release that replaces a whole contour, foreseen and named.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "Support/DicomSceneFixture.h"
#include "dicom/SceneDicom.h"
#include "scene/ExampleScene.h"
#include "session/Plugin.h"
#include "session/ReleaseCheck.h"
#include "view/ViewDocument.h"
#include "view/ViewRois.h"

namespace braxcso {
namespace {

using json = nlohmann::ordered_json;

constexpr double kPi = 3.14159265358979323846;

// The same polygon seen otherwise: each keeps area and length.
std::vector<std::vector<Vec3>> permutations(const std::vector<Vec3>& points) {
  // The list starts with the polygon itself. An empty polygon returns here with that one entry,
  // because the steps below use front() and begin() + 1, which need at least one point.
  std::vector<std::vector<Vec3>> out{points};
  if (points.empty()) return out;
  // Reversed order flips the sign of a signed area, so the measures must not depend on the
  // direction of travel.
  out.emplace_back(points.rbegin(), points.rend());
  // Starting at the second point turns the old closing edge into an inner one. The closed length
  // stays the same but the open one may not: the 3-4-5 triangle goes from 3 + 5 = 8 to 5 + 4 = 9.
  std::vector<Vec3> turned(points.begin() + 1, points.end());
  turned.push_back(points.front());
  out.push_back(turned);
  std::vector<Vec3> moved;
  // The shift moves the polygon well away from the origin, so an area that wrongly depended on the
  // origin would show up.
  for (const Vec3& p : points) moved.push_back({p[0] - 310.5, p[1] + 1e3, p[2] + 47.25});
  out.push_back(moved);
  // Tilted out of its plane: 30 degrees about x, then 50 about z.
  std::vector<Vec3> rotated;
  const double a = kPi / 6, b = 5 * kPi / 18;
  for (const Vec3& p : points) {
    // q is the point after the turn about x; the turn about z must work on q and not on p, or the
    // two rotations would not combine.
    const Vec3 q{p[0], p[1] * std::cos(a) - p[2] * std::sin(a),
                 p[1] * std::sin(a) + p[2] * std::cos(a)};
    rotated.push_back(
        {q[0] * std::cos(b) - q[1] * std::sin(b), q[0] * std::sin(b) + q[1] * std::cos(b), q[2]});
  }
  out.push_back(rotated);
  return out;
}

TEST(ViewMeasures, AreaAndLengthOfPolygonsSeenAnyWay) {
  struct Row {
    const char* what;
    std::vector<Vec3> points;
    double area;       // closed
    double perimeter;  // closed
    double openLength;
  };
  // The open length is the perimeter without the edge from the last point to the first: for the L,
  // 8 - 2 = 6. Points on one line still close by running back, so 0, 1, 3 gives 1 + 2 + 3 = 6.
  const Row rows[] = {
      {"unit square", {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}}, 1.0, 4.0, 3.0},
      {"3-4-5 triangle", {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, 6.0, 12.0, 8.0},
      {"concave L of three unit squares",
       {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
       3.0,
       8.0,
       6.0},
      {"points on one line", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 0.0, 6.0, 3.0},
      {"two points", {{0, 0, 0}, {0, 2, 0}}, 0.0, 4.0, 2.0},
      {"one point", {{7, 7, 7}}, 0.0, 0.0, 0.0},
      {"no points", {}, 0.0, 0.0, 0.0},
  };
  for (const Row& row : rows) {
    for (const std::vector<Vec3>& seen : permutations(row.points)) {
      EXPECT_NEAR(polygonArea(seen), row.area, 1e-9) << row.what;
      EXPECT_NEAR(polylineLength(seen, true), row.perimeter, 1e-9) << row.what;
    }
    // The open length is checked on the given order alone, since another starting point may change
    // it.
    EXPECT_NEAR(polylineLength(row.points, false), row.openLength, 1e-12) << row.what;
  }
  // An open contour has no area at all, which is told as null and not as 0.
  EXPECT_TRUE(contourMeasure({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, false)["areaMm2"].is_null());
  // The areas are summed and multiplied by the spacing: (2 + 3) * 2.5 = 12.5.
  EXPECT_DOUBLE_EQ(stackedVolume({2.0, 3.0}, 2.5), 12.5);
  EXPECT_EQ(stackedVolume({}, 2.5), 0.0);
  // 84.25 is exact in binary and lies halfway between two results, so this pins the tie going to
  // the even digit, 84.2.
  EXPECT_EQ(areaText(84.25), "84.2 mm\u00b2");
  EXPECT_EQ(areaText(1234.5), "12.35 cm\u00b2");
}

TEST(ViewMeasures, WholeContourSectionsOnTenPoints) {
  struct Row {
    const char* what;
    // Indexes of the contour points nearest the stroke's start, middle and end; -1 stands for
    // none.
    int start, middle, end;
    bool whole;
  };
  // With ends 5 and 6 and the middle at 1, the section runs the long way round through all ten
  // points, so it is whole. From 8 over 0 to 2 it covers just 8, 9, 0, 1 and 2.
  const Row rows[] = {
      {"a range inside", 2, 4, 6, false},
      {"across index 0", 8, 0, 2, false},
      {"both ends at one point, middle elsewhere", 5, 0, 5, true},
      {"ends on neighbours, middle elsewhere", 5, 1, 6, true},
      {"one point alone", 4, 4, 4, false},
      {"the whole range without wrap", 0, 5, 9, true},
      {"an end without a nearest point", -1, 3, 5, false},
  };
  for (const Row& row : rows) {
    // Drawing the stroke the other way swaps its ends and must not change the answer.
    for (bool reversed : {false, true}) {
      ml::SpliceSection section;
      section.start = reversed ? row.end : row.start;
      section.end = reversed ? row.start : row.end;
      section.middle = row.middle;
      // Whether the section wraps follows from the three indexes, so it is worked out after the
      // ends are swapped.
      section.wraps = ml::spliceSectionWraps(section.start, section.middle, section.end);
      EXPECT_EQ(sectionReplacesWholeContour(section, 10), row.whole)
          << row.what << (reversed ? " (reversed)" : "");
    }
  }
  ml::SpliceSection empty;
  EXPECT_FALSE(sectionReplacesWholeContour(empty, 0));
}

TEST(ViewRoiList, RoisOfOneNameStayApartAndCountTheirContours) {
  auto contour = [](std::optional<long> roi, const char* label, json area) {
    return json{{"roi", roi ? json(*roi) : json(nullptr)},
                {"label", label},
                {"color", json::array({1, 0, 0})},
                {"measure", {{"areaMm2", area}, {"perimeterMm", 1.0}}}};
  };
  json contours =
      json::array({contour(4, "GTV", 10.0), contour(7, "GTV", 2.0), contour(4, "GTV", 30.0),
                   contour(std::nullopt, "", nullptr), contour(std::nullopt, "GTV", 5.0)});
  // Besides returning the list, the call writes a roiIndex into each contour, which is why
  // contours is not const.
  const json rois = roiSummaries(contours, 2.0);
  ASSERT_EQ(rois.size(), 4u);
  EXPECT_EQ(rois[0]["number"], 4);
  EXPECT_EQ(rois[0]["contours"], 2);
  // Both contours of ROI 4 count: (10 + 30) * 2 = 80.
  EXPECT_DOUBLE_EQ(rois[0]["volumeMm3"].get<double>(), 80.0);
  EXPECT_EQ(rois[1]["number"], 7);
  EXPECT_DOUBLE_EQ(rois[1]["volumeMm3"].get<double>(), 4.0);
  EXPECT_TRUE(rois[2]["volumeMm3"].is_null()) << "no closed contour";
  EXPECT_TRUE(rois[3]["number"].is_null()) << "a label without a number is a ROI of its own";
  // ROIs are numbered by first appearance, so the third contour goes back to index 0.
  const int expected[] = {0, 1, 0, 2, 3};
  for (std::size_t i = 0; i < contours.size(); ++i) EXPECT_EQ(contours[i]["roiIndex"], expected[i]);
}

TEST(ViewRoiList, PatientDirectionLetters) {
  struct Row {
    Vec3 direction;
    const char* letters;
  };
  // Length does not matter, and a second letter comes only with a large enough component: 0.8 and
  // -0.6 give LA, while 0.1 and 0.2 beside -1 add nothing. A zero or NaN direction gives no
  // letters.
  const Row rows[] = {{{1, 0, 0}, "L"},         {{-2, 0, 0}, "R"},       {{0, 1, 0}, "P"},
                      {{0, -1, 0}, "A"},        {{0, 0, 3}, "H"},        {{0, 0, -1}, "F"},
                      {{0.8, -0.6, 0.0}, "LA"}, {{0.1, 0.2, -1.0}, "F"}, {{0, 0, 0}, ""},
                      {{NAN, 0, 1}, ""}};
  for (const Row& row : rows) EXPECT_EQ(patientDirectionLetters(row.direction), row.letters);
}

// A stroke from contour 1's first path point out round nine tenths of it and back to that point:
// its ends are nearest one contour point and its middle elsewhere, so a release replaces it all.
TEST(ViewWholeContour, PreviewWarnsAndHistoryNamesIt) {
  const Scene example = makeExampleScene();
  Scene scene = example;
  scene.events.clear();
  ViewDocument document(Plugin::load(BRAXCSO_PLUGIN_PATH), scene);
  // The example's own stroke redraws a part only.
  const std::vector<SceneEvent> part(example.events.begin(), example.events.end() - 1);
  EXPECT_FALSE(json::parse(document.applyEvents(part))["preview"]["wholeContour"].get<bool>());
  document.cancelStroke();

  const json before = json::parse(document.state());
  // Paths come flat: x0, y0, x1, y1, ...
  const json& path = before["contours"][0]["path"];
  const std::size_t points = path.size() / 2;
  ASSERT_TRUE(before["contours"][0]["selected"].get<bool>());
  // The mean of the path points serves as the centre that the stroke circles.
  double cx = 0, cy = 0;
  for (std::size_t i = 0; i < points; ++i) {
    cx += path[2 * i].get<double>() / points;
    cy += path[2 * i + 1].get<double>() / points;
  }
  const double x0 = path[0], y0 = path[1];
  // The first path point in polar form about the centre, so that the arc below starts exactly
  // there.
  const double r0 = std::hypot(x0 - cx, y0 - cy), a0 = std::atan2(y0 - cy, x0 - cx);
  std::vector<SceneEvent> events;
  auto add = [&](int phase, double x, double y) {
    SceneEvent e;
    e.phase = phase;
    e.devicePos = Vec2{x, y};
    events.push_back(e);
  };
  add(kPhasePress, x0, y0);
  for (int i = 1; i <= 30; ++i) {
    // The angle sweeps 1.8 pi, or 324 degrees, while the radius swells and returns: at i = 15, t
    // is 0.5 and r is 1.4 * r0; at i = 30, r is r0 again.
    const double t = i / 30.0, r = r0 * (1 + 0.4 * std::sin(kPi * t)), a = a0 + 1.8 * kPi * t;
    add(kPhaseDrag, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  // The arc stops 36 degrees short, so this drag brings the end back beside the press.
  add(kPhaseDrag, x0 + 1, y0 + 1);
  const json held = json::parse(document.applyEvents(events));
  ASSERT_TRUE(held["preview"].is_object());
  EXPECT_EQ(held["preview"]["outcome"], "applied");
  EXPECT_TRUE(held["preview"]["wholeContour"].get<bool>());

  // The release repeats the last drag's position, so it completes the same stroke that was
  // previewed.
  const json released = json::parse(document.applyEvents({[&] {
    SceneEvent e;
    e.phase = kPhaseRelease;
    e.devicePos = Vec2{x0 + 1, y0 + 1};
    return e;
  }()}));
  EXPECT_EQ(released["outcome"], "applied");
  const std::string what = released["state"]["history"]["done"][0];
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(what.rfind("contour 1 replaced whole by the stroke (", 0), 0u) << what;
  EXPECT_NE(what.find("; area "), std::string::npos) << what;
}

// The slice label's facts and the edge letters on the CT phantom, upright and tilted: slices
// numbered in the series' order, placed along the world axis nearest their normal.
TEST(ViewSliceFacts, SeriesOrderPositionTiltAndEdges) {
  const struct {
    const char* what;
    dicom::test::CtPhantom phantom;
    double tiltDegrees;  // 0 for none
  } rows[] = {{"axial", {}, 0.0}, {"oblique", dicom::test::obliqueCtPhantom(), 0.3 * 180 / kPi}};
  for (const auto& row : rows) {
    const test::DicomSceneFixture files(row.phantom);
    Scene scene;
    loadDicomScene(scene, SceneDicomReference{files.series.string(), "", "", "", 0}, {}, "test");
    const int slices = static_cast<int>(row.phantom.slices);
    for (int index : {0, 2, slices - 1}) {
      scene.view.slice = index;
      // Each slice gets a new document, built after the slice is set in the scene.
      ViewDocument document(Plugin::load(BRAXCSO_PLUGIN_PATH), scene);
      const json state = json::parse(document.state());
      const json& slice = state["slice"];
      // Scene slice `index` is the series' slice slices - 1 - index, which it counts from 1.
      const std::size_t k = row.phantom.slices - 1 - static_cast<std::size_t>(index);
      EXPECT_EQ(slice["number"], slices - index) << row.what;
      // The phantom numbers its slice k (in position order) k + 1.
      EXPECT_EQ(slice["instanceNumber"], k + 1) << row.what;
      EXPECT_EQ(slice["count"], slices) << row.what;
      EXPECT_EQ(slice["axis"], "z") << row.what;
      const dicom::Vec3 corner =
          dicom::test::phantomWorld(row.phantom, 0, 0, static_cast<double>(k));
      const dicom::Vec3 n = row.phantom.row.cross(row.phantom.column);
      // Projects the slice's corner onto its normal; dividing by the normal's length keeps the
      // result in millimetres.
      const double along = (corner[0] * n[0] + corner[1] * n[1] + corner[2] * n[2]) / n.length();
      // The sign is turned when the normal points down z, so that positions grow with z whichever
      // way the normal faces.
      EXPECT_NEAR(slice["positionMm"].get<double>(), n[2] < 0 ? -along : along, 1e-3) << row.what;
      if (row.tiltDegrees == 0.0) {
        // An upright slice reports null for its tilt, not 0 degrees.
        EXPECT_TRUE(slice["obliqueDegrees"].is_null()) << row.what;
        EXPECT_EQ(state["edges"],
                  json({{"left", "R"}, {"right", "L"}, {"top", "A"}, {"bottom", "P"}}));
      } else {
        EXPECT_NEAR(slice["obliqueDegrees"].get<double>(), row.tiltDegrees, 1e-3) << row.what;
      }
    }
  }
}

}  // namespace
}  // namespace braxcso
