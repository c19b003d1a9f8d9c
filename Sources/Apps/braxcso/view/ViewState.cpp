// The state the page draws, made from the document: the view, the image, the contours of the
// shown slice as device point lists, the stroke, the history and the last outcome.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "scene/SceneWriter.h"
#include "view/ViewDocument.h"
#include "view/ViewRois.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

// Device positions go to the page rounded to this many pixels: far finer than a screen pixel,
// and it keeps the state small.
constexpr double kDeviceRoundingPixels = 0.001;
// A contour lies on the shown slice when every seed is within half a slice thickness of the
// slice plane; this much more (mm) allows for rounding in the seeds' positions.
constexpr double kOnSliceToleranceMm = 1e-6;

double rounded(double v) {
  return std::round(v / kDeviceRoundingPixels) * kDeviceRoundingPixels;
}

json devicePoint(const ml::Tvec2<double>& p) {
  return json::array({rounded(p[0]), rounded(p[1])});
}

// CT windows (centre, width in Hounsfield units) every CT reader knows.
struct WindowPreset {
  const char* name;
  double center;
  double width;
};
constexpr WindowPreset kCtWindowPresets[] = {
    {"soft tissue", 40, 400}, {"lung", -600, 1500}, {"bone", 400, 1800}};

// The windows the page offers: the file's own, and for CT the usual presets.
json windowPresets(const SceneImage& image) {
  json presets = json::array();
  if (image.window)
    presets.push_back(
        {{"name", "file"}, {"center", (*image.window)[0]}, {"width", (*image.window)[1]}});
  if (image.modality == "CT") {
    for (const WindowPreset& p : kCtWindowPresets)
      presets.push_back({{"name", p.name}, {"center", p.center}, {"width", p.width}});
  }
  return presets;
}

// What the page says about the DICOM files the scene comes from; null for a scene file.
json dicomState(const Scene& scene) {
  if (!scene.dicomLink) return nullptr;
  const DicomLink& link = *scene.dicomLink;
  json state = {{"structureSet", nullptr}, {"saveName", nullptr}, {"label", nullptr}};
  if (link.structureSet) {
    state["structureSet"] = link.structureSet->file.filename().string();
    state["saveName"] = editedFileName(link.structureSet->file);
    // The Structure Set Label a save gives unless the page asks for another.
    state["label"] =
        link.structureSetLabel.empty() ? link.structureSet->label : link.structureSetLabel;
  }
  return state;
}

}  // namespace

json ViewDocument::outcomeOrNull(const std::string& outcome) {
  return outcome.empty() ? json(nullptr) : json(outcome);
}

json ViewDocument::state() {
  const ml::View2DSliceList& view = _session->sliceList();
  const ml::SoSFMLImage& image = _session->image();
  const Scene& scene = _session->scene();
  const double halfThickness =
      0.5 * image.getVoxelSize()[static_cast<std::size_t>(view.getSliceAxis())];

  const auto sliceAxis = static_cast<std::size_t>(view.getSliceAxis());
  json contours = json::array();
  json stroke = nullptr;
  for (const ContourSnapshot& s : _session->snapshot()) {
    bool onSlice = !s.seedsWorld.empty();
    // The slices the seeds lie in: slice k holds voxel coordinates k .. k + 1 along its axis.
    int lowestSlice = std::numeric_limits<int>::max();
    int highestSlice = std::numeric_limits<int>::min();
    for (const Vec3& seed : s.seedsWorld) {
      const ml::Tvec3<double> world(seed[0], seed[1], seed[2]);
      const double d = view.getDistanceToSlicePlane(world);
      onSlice = onSlice && d <= halfThickness + kOnSliceToleranceMm;
      const double voxel = image.mapWorldToVoxel(world)[sliceAxis];
      const int k = static_cast<int>(std::clamp(std::floor(voxel), -1.0e9, 1.0e9));
      lowestSlice = std::min(lowestSlice, k);
      highestSlice = std::max(highestSlice, k);
    }
    // A contour whose seeds are not on one slice is drawn, marked, on every slice it spans.
    const bool flat = s.seedsWorld.empty() || onSlice || lowestSlice == highestSlice;
    const bool drawn = onSlice || s.created ||
                       (!flat && lowestSlice <= view.getSlice() && view.getSlice() <= highestSlice);
    const json path = drawn ? devicePath(*_session, s.pathPointsWorld) : json::array();
    if (s.created) {
      // Only the processor makes contours of its own: the stroke it is building.
      stroke = path;
      continue;
    }
    bool edited = true;
    std::string label, lockReason;
    std::optional<long> roi;
    for (const SceneContour& loaded : _loadedContours) {
      if (loaded.id != s.id) continue;
      edited = loaded.seedsWorld != s.seedsWorld;
      label = loaded.label;
      roi = loaded.roi;
      lockReason = loaded.lockReason;
    }
    contours.push_back({{"id", s.id},
                        {"label", label},
                        {"roi", roi ? json(*roi) : json(nullptr)},
                        {"measure", contourMeasure(s.pathPointsWorld, s.closed)},
                        {"closed", s.closed},
                        {"editable", s.editable},
                        {"lockReason", lockReason},
                        {"selected", s.selected},
                        {"color", toJson(s.color)},
                        {"seeds", s.seedsWorld.size()},
                        {"pathPoints", s.pathPointsWorld.size()},
                        {"edited", edited},
                        {"onSlice", onSlice},
                        {"flat", flat},
                        {"slices", s.seedsWorld.empty() ? json(nullptr)
                                                        : json::array({lowestSlice, highestSlice})},
                        {"path", path}});
  }

  const json rois = roiSummaries(contours, image.getVoxelSize()[2]);
  const SliceRaster raster = sliceRectangle(*_session);
  return {{"document", _serial},
          {"revision", _revision},
          {"drawing", _session->isDrawing()},
          {"view",
           {{"orientation", orientationName(scene.view.orientation)},
            {"slice", view.getSlice()},
            {"slices", view.getNumSlices()},
            {"zoom", view.getZoom()},
            {"pan", json::array({view.getPan()[0], view.getPan()[1]})},
            {"viewport", json::array({view.getViewportWidth(), view.getViewportHeight()})},
            {"pixelsPerMm", view.getDevicePixelsPerWorldUnitX()}}},
          {"image",
           {{"values", image.hasVoxelValues()},
            {"modality", scene.image.modality},
            {"window", _window ? json::array({(*_window)[0], (*_window)[1]}) : json(nullptr)},
            {"windows", windowPresets(scene.image)},
            {"rect", json::array({rounded(raster.leftDevice), rounded(raster.bottomDevice),
                                  rounded(raster.widthDevice), rounded(raster.heightDevice)})}}},
          {"dicom", dicomState(scene)},
          {"fields",
           {{"filteringOn", scene.fields.filteringOn},
            {"filterMode", scene.fields.filterMode},
            {"discardIntersectingContours", scene.fields.discardIntersectingContours}}},
          {"contours", contours},
          {"rois", rois},
          {"slice", sliceFacts(*_session)},
          {"edges", edgeLetters(*_session)},
          {"stroke", stroke},
          {"history", history()},
          {"outcome", outcomeOrNull(_lastOutcome)},
          {"reason", outcomeOrNull(_lastReason)}};
}

json ViewDocument::devicePath(const Session& session, const std::vector<Vec3>& world) const {
  json path = json::array();
  for (const Vec3& p : world)
    path.push_back(devicePoint(session.devicePositionOf(ml::Tvec3<double>(p[0], p[1], p[2]))));
  return path;
}

json ViewDocument::history() const {
  json done = json::array();
  for (const ViewEditStep& step : _undo) done.push_back(step.what);
  json undone = json::array();
  for (auto step = _redo.rbegin(); step != _redo.rend(); ++step) undone.push_back(step->what);
  return {{"undo", _undo.size()}, {"redo", _redo.size()}, {"done", done}, {"undone", undone}};
}

std::size_t ViewDocument::historySeedCount() const {
  std::size_t count = 0;
  auto add = [&](const ViewEditStep& step) {
    for (const auto* side : {&step.before, &step.after})
      for (const SceneContour& c : *side) count += c.seedsWorld.size();
  };
  for (const ViewEditStep& step : _undo) add(step);
  for (const ViewEditStep& step : _redo) add(step);
  return count;
}

}  // namespace braxcso
