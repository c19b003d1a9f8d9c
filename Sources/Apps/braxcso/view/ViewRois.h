// What the viewer says about the structure set and the shown slice besides the contours: each
// contour's area and perimeter, the ROIs with their contour counts and volumes, the slice's place
// in its series and in mm, and the patient directions at the edges of the view. The measures are
// plain functions on points; the state functions read a session and return what the page shows.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "session/Session.h"
#include "view/ViewEdits.h"

namespace braxcso {

// Twice the vector area of the closed polygon `points` (Newell's sum of p[i] x p[i+1], the last
// point joined to the first): its length is twice the area of a planar polygon, its direction the
// polygon's normal by the right-hand rule. Zero for fewer than three points or points on one line.
// Unchanged when the polygon is moved; reversed when its order is; turned with it.
Vec3 polygonVectorArea(const std::vector<Vec3>& points);

// The area (mm², for points in mm) of the closed planar polygon `points`: half the length of
// polygonVectorArea. The same for the polygon reversed, moved or rotated, and for any first point.
// Zero for fewer than three points. A polygon that crosses itself gives the net area of its loops
// (loops of opposite turn subtract). Precondition: the points lie in one plane (else the result is
// the area of the polygon's shadow on its best plane).
double polygonArea(const std::vector<Vec3>& points);

// The length of the polyline `points`, with the edge from the last point back to the first when
// `closed`. Zero for fewer than two points. The same reversed, moved or rotated.
double polylineLength(const std::vector<Vec3>& points, bool closed);

// The volume (mm³) of a ROI drawn as slices: the sum of its closed contours' areas (mm²), each
// taken as a slab `sliceSpacingMm` thick. Zero without contours. Contours of one slice add up:
// a hole drawn as a contour of its own counts as area, not as a gap.
double stackedVolume(const std::vector<double>& areasMm2, double sliceSpacingMm);

// A contour's measures for the page: {"areaMm2", "perimeterMm"}, the area null for an open
// contour or one of fewer than three points.
nlohmann::ordered_json contourMeasure(const std::vector<Vec3>& pathWorld, bool closed);

// An area for a person: "84.2 mm²" under 100 mm², else in cm² ("12.35 cm²").
std::string areaText(double areaMm2);

// The history's words for `step` when it redraws one closed contour: "contour 3 redrawn (12 to
// 30 seeds; area 5.20 cm² to 4.81 cm²)", or "contour 3 replaced whole by the stroke (...)" when
// `wholeContour`; the areas are those of the seed polygons (polygonArea of each side's seeds),
// given as `areas` (before, after) when the caller has them. Any other step keeps step.what.
std::string editWords(const ViewEditStep& step, bool wholeContour,
                      const std::array<std::optional<double>, 2>& areas = {});

// The ROIs of the page's `contours` (as the state lists them, with "roi", "label", "color",
// "closed", "measure"), in the order they first appear: {"number", "name", "color", "contours",
// "volumeMm3"}. Contours of one ROI Number form one ROI, even when two ROIs share a name;
// contours without a number are grouped by label (a scene file's contours: one group per label).
// Each contour gets "roiIndex", its ROI's place in the list. The volume is stackedVolume with
// `sliceSpacingMm`, null when the ROI has no closed contour.
nlohmann::ordered_json roiSummaries(nlohmann::ordered_json& contours, double sliceSpacingMm);

// Patient direction letters of a world direction in DICOM patient axes (x to the patient's left,
// y to the back, z to the head): "L"/"R", "P"/"A", "H"/"F" for each component of at least a third
// of the direction's length, largest first ("LA" for a direction between left and front). "" for
// a zero or non-finite direction.
std::string patientDirectionLetters(const Vec3& direction);

// What the page shows about the shown slice: {"index", "count", "number" (its place from 1 in the
// series' own order, null for a scene file or a view across the series), "positionMm" (the slice
// plane's offset along the world axis nearest its normal), "axis" ("x", "y" or "z"),
// "obliqueDegrees" (the angle between the normal and that axis, null when under a hundredth of a
// degree), "instanceNumber" (null: the series reader does not keep it yet)}.
nlohmann::ordered_json sliceFacts(const Session& session);

// The patient directions at the view's edges, {"left", "right", "top", "bottom"}, for an image
// read from DICOM files (their world is the patient's); null for a scene file.
nlohmann::ordered_json edgeLetters(const Session& session);

}  // namespace braxcso
