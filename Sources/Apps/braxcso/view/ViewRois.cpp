/*
 * Measures contours, groups them into ROIs and describes the shown slice for the page. The area
 * functions build on polygonVectorArea; contourMeasure packs its results as JSON, and roiSummaries
 * later reads those from each contour, so the measures must be filled in before it is called.
 * sliceFacts and edgeLetters instead ask the session where chosen device positions lie in the
 * world and derive offsets and directions from the answers. Nothing is kept between calls.
 */
#include "view/ViewRois.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "Viewer/View2DSliceList.h"
#include "dicom/SceneDicom.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

// A direction component counts for a patient letter from this share of the direction's length.
constexpr double kLetterShare = 1.0 / 3.0;
// A slice normal this close to a world axis (degrees) is not called oblique.
constexpr double kObliqueDegrees = 0.01;
constexpr double kDegreesPerRadian = 57.29577951308232;

double length(const Vec3& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

Vec3 difference(const ml::Tvec3<double>& a, const ml::Tvec3<double>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double distance(const Vec3& a, const Vec3& b) {
  return length({b[0] - a[0], b[1] - a[1], b[2] - a[2]});
}

Vec3 negated(const Vec3& v) {
  return {-v[0], -v[1], -v[2]};
}

// The world direction of the image's slice axis for the view (a column of the orientation).
Vec3 sliceNormal(const Session& session) {
  const auto axis = static_cast<std::size_t>(session.sliceList().getSliceAxis());
  // The nine numbers are stored row by row, so a column takes every third one: axis 2 reads m[2],
  // m[5] and m[8].
  const std::array<double, 9>& m = session.scene().image.orientation;
  return {m[axis], m[3 + axis], m[6 + axis]};
}

}  // namespace

Vec3 polygonVectorArea(const std::vector<Vec3>& points) {
  Vec3 sum{0.0, 0.0, 0.0};
  if (points.size() < 3) return sum;
  // About the first point, so that the sum does not lose digits far from the origin.
  const Vec3& o = points[0];
  // Sums the cross products of the triangles (first point, p[i], p[i+1]). Triangles that turn the
  // other way subtract, so concave outlines come out right. For the rectangle (0,0), (2,0), (2,3),
  // (0,3) the two triangles give 6 + 6 = 12 along z, twice the area of 6.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const Vec3 a{points[i][0] - o[0], points[i][1] - o[1], points[i][2] - o[2]};
    const Vec3& n = points[i + 1];
    const Vec3 b{n[0] - o[0], n[1] - o[1], n[2] - o[2]};
    sum[0] += a[1] * b[2] - a[2] * b[1];
    sum[1] += a[2] * b[0] - a[0] * b[2];
    sum[2] += a[0] * b[1] - a[1] * b[0];
  }
  return sum;
}

double polygonArea(const std::vector<Vec3>& points) {
  return 0.5 * length(polygonVectorArea(points));
}

double polylineLength(const std::vector<Vec3>& points, bool closed) {
  if (points.size() < 2) return 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) total += distance(points[i], points[i + 1]);
  // Two points joined as closed count their one edge there and back: 5 mm apart gives 10 mm.
  if (closed) total += distance(points.back(), points.front());
  return total;
}

double stackedVolume(const std::vector<double>& areasMm2, double sliceSpacingMm) {
  double total = 0.0;
  // The order of the areas does not matter, and a slice without a contour adds nothing: 100 and
  // 120 mm² at a spacing of 3 mm give 660 mm³.
  for (double area : areasMm2) total += area;
  return total * sliceSpacingMm;
}

json contourMeasure(const std::vector<Vec3>& pathWorld, bool closed) {
  const bool hasArea = closed && pathWorld.size() >= 3;
  // The area is null rather than 0 so that roiSummaries can leave the contour out of the volume;
  // the perimeter is given for open contours too.
  return {{"areaMm2", hasArea ? json(polygonArea(pathWorld)) : json(nullptr)},
          {"perimeterMm", polylineLength(pathWorld, closed)}};
}

std::string areaText(double areaMm2) {
  constexpr double kMm2PerCm2 = 100.0;
  char text[64];
  if (std::fabs(areaMm2) < kMm2PerCm2)
    std::snprintf(text, sizeof text, "%.1f mm\u00b2", areaMm2);
  else
    std::snprintf(text, sizeof text, "%.2f cm\u00b2", areaMm2 / kMm2PerCm2);
  return text;
}

std::string editWords(const ViewEditStep& step, bool wholeContour,
                      const std::array<std::optional<double>, 2>& areas) {
  if (step.before.size() != 1 || step.after.size() != 1) return step.what;
  const SceneContour& was = step.before.front();
  const SceneContour& is = step.after.front();
  // Past this point the step holds one contour on each side with the same id, so it is a change of
  // that contour and not a swap for another.
  if (was.id != is.id) return step.what;
  // Each side falls back on its own to the seed polygon when the caller gave no area for it. An
  // open contour on either side leaves the area words empty.
  const std::string areaWords =
      was.closed && is.closed
          ? "area " + areaText(areas[0] ? *areas[0] : polygonArea(was.seedsWorld)) + " to " +
                areaText(areas[1] ? *areas[1] : polygonArea(is.seedsWorld))
          : "";
  return redrawnWords(is.id, was.seedsWorld.size(), is.seedsWorld.size(), wholeContour, areaWords);
}

json roiSummaries(json& contours, double sliceSpacingMm) {
  json rois = json::array();
  std::map<std::pair<bool, std::string>, std::size_t> indexOf;
  std::vector<std::vector<double>> areas;
  for (json& c : contours) {
    // `numbered` is part of the map key, so that a contour with ROI Number 3 and an unnumbered one
    // labelled "3" stay in separate groups.
    const bool numbered = !c["roi"].is_null();
    const std::string key = numbered ? c["roi"].dump() : c["label"].get<std::string>();
    // rois.size() is the index a new group would get. For a known key emplace changes nothing, and
    // at->second is the index of the existing group.
    auto [at, added] = indexOf.emplace(std::make_pair(numbered, key), rois.size());
    if (added) {
      // Name and color come from the group's first contour. `areas` grows together with `rois`, so
      // one index serves both.
      rois.push_back({{"number", c["roi"]},
                      {"name", c["label"]},
                      {"color", c["color"]},
                      {"contours", 0},
                      {"volumeMm3", nullptr}});
      areas.emplace_back();
    }
    json& roi = rois[at->second];
    roi["contours"] = roi["contours"].get<int>() + 1;
    if (!c["measure"]["areaMm2"].is_null())
      areas[at->second].push_back(c["measure"]["areaMm2"].get<double>());
    c["roiIndex"] = at->second;
  }
  for (std::size_t i = 0; i < rois.size(); ++i)
    if (!areas[i].empty()) rois[i]["volumeMm3"] = stackedVolume(areas[i], sliceSpacingMm);
  return rois;
}

std::string patientDirectionLetters(const Vec3& direction) {
  static const char* const kLetters[3][2] = {{"L", "R"}, {"P", "A"}, {"H", "F"}};
  const double norm = length(direction);
  // Written as a negation so that a NaN length is caught as well as zero.
  if (!(norm > 0.0) || !std::isfinite(norm)) return "";
  std::vector<std::pair<double, std::size_t>> parts;
  for (std::size_t k = 0; k < 3; ++k)
    if (std::fabs(direction[k]) >= kLetterShare * norm)
      parts.emplace_back(std::fabs(direction[k]), k);
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string letters;
  // A negative component takes the second letter of its pair. (0.8, -0.6, 0) gives "LA"; (0.95,
  // 0.3, 0) gives only "L", as 0.3 is under a third of the length.
  for (const auto& [size, k] : parts) letters += kLetters[k][direction[k] < 0.0 ? 1 : 0];
  return letters;
}

json sliceFacts(const Session& session) {
  const ml::View2DSliceList& view = session.sliceList();
  const Scene& scene = session.scene();
  const int index = view.getSlice();
  const int count = view.getNumSlices();
  // DICOM slices are counted from the last one down along the scene's third axis (SceneDicom.h).
  const bool series = scene.dicomLink && !scene.dicomLink->series.empty();
  const bool acrossSeries = view.getSliceAxis() == 2;

  Vec3 normal = sliceNormal(session);
  std::size_t axis = 0;
  for (std::size_t k = 1; k < 3; ++k)
    if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
  const double norm = length(normal);
  // Points the normal along the positive world axis, so that the offset has the sign of the
  // coordinate: a plane at z = 50 with normal (0, 0, -1) reads 50, not -50.
  if (normal[axis] < 0.0) normal = negated(normal);
  SceneEvent centre;
  // Any point of the plane would give the same offset, as moving within the plane does not change
  // the product with the normal.
  centre.devicePos = Vec2{0.5 * view.getViewportWidth(), 0.5 * view.getViewportHeight()};
  const ml::Tvec3<double> onPlane = session.worldPositionOf(centre);
  const double position =
      (onPlane[0] * normal[0] + onPlane[1] * normal[1] + onPlane[2] * normal[2]) / norm;
  // Rounding can push the ratio just above 1, where acos gives NaN; fmin prevents that. A normal
  // of (0, 0.6, 0.8) is tilted about 36.87 degrees from z.
  const double tilt = std::acos(std::fmin(1.0, std::fabs(normal[axis]) / norm)) * kDegreesPerRadian;

  static const char* const kAxisNames[3] = {"x", "y", "z"};
  json instanceNumber = nullptr;
  if (series && acrossSeries) {
    const std::vector<std::optional<long>>& numbers = scene.dicomLink->instanceNumbers;
    // The place in the series, counted from 0. With 40 slices, index 39 is k = 0 (number 1) and
    // index 0 is k = 39 (number 40). A list that is too short or has no entry there leaves the
    // number null.
    const std::size_t k = static_cast<std::size_t>(count - index - 1);
    if (k < numbers.size() && numbers[k]) instanceNumber = *numbers[k];
  }
  return {{"index", index},
          {"count", count},
          {"number", series && acrossSeries ? json(count - index) : json(nullptr)},
          {"positionMm", std::isfinite(position) ? json(position) : json(nullptr)},
          {"axis", kAxisNames[axis]},
          {"obliqueDegrees", tilt >= kObliqueDegrees ? json(tilt) : json(nullptr)},
          {"instanceNumber", instanceNumber}};
}

json edgeLetters(const Session& session) {
  if (!session.scene().dicomLink) return nullptr;
  SceneEvent origin;
  origin.devicePos = Vec2{0.0, 0.0};
  SceneEvent right = origin;
  right.devicePos = Vec2{1.0, 0.0};
  SceneEvent up = origin;
  up.devicePos = Vec2{0.0, 1.0};
  const ml::Tvec3<double> o = session.worldPositionOf(origin);
  // Subtracting the origin's world position leaves only the direction of a one-pixel step. Its
  // length does not matter, since the letters depend on each component's share; the opposite edges
  // use the negated steps.
  const Vec3 x = difference(session.worldPositionOf(right), o);
  const Vec3 y = difference(session.worldPositionOf(up), o);
  return {{"left", patientDirectionLetters(negated(x))},
          {"right", patientDirectionLetters(x)},
          {"top", patientDirectionLetters(y)},
          {"bottom", patientDirectionLetters(negated(y))}};
}

}  // namespace braxcso
