#include "view/ViewDocument.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "scene/SceneWriter.h"
#include "view/ViewPicking.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"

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

SceneContour toSceneContour(const ContourSnapshot& s) {
  SceneContour c;
  c.id = s.id;
  c.seedsWorld = s.seedsWorld;
  c.closed = s.closed;
  c.editable = s.editable;
  c.selected = s.selected;
  c.color = s.color;
  c.path = s.path;
  return c;
}

json outcomeOrNull(const std::string& outcome) {
  return outcome.empty() ? json(nullptr) : json(outcome);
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
  json state = {{"structureSet", nullptr}, {"saveName", nullptr}};
  if (link.structureSet) {
    state["structureSet"] = link.structureSet->file.filename().string();
    state["saveName"] = editedFileName(link.structureSet->file);
  }
  return state;
}

}  // namespace

std::string refusalReason(const CallRecord& release) {
  return refusalText(release.outcome);
}

ViewDocument::ViewDocument(std::shared_ptr<Plugin> plugin, const Scene& scene) : _plugin(plugin) {
  static std::atomic<long long> documentsMade{0};
  _serial = ++documentsMade;
  Scene withoutEvents = scene;
  withoutEvents.events.clear();
  _session = std::make_unique<Session>(std::move(plugin), std::move(withoutEvents));
  _loadedContours = scene.contours;
  _beforeInteraction = currentContours();
  _window = scene.image.window;
}

ViewDocument::~ViewDocument() = default;

std::vector<SceneContour> ViewDocument::currentContours() {
  std::vector<SceneContour> contours;
  for (const ContourSnapshot& s : _session->snapshot())
    if (!s.created) contours.push_back(toSceneContour(s));
  return contours;
}

void ViewDocument::requireIdle(const char* what) const {
  if (_session->isDrawing())
    throw ViewConflict(std::string("cannot ") + what + " while a stroke is being drawn");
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
    std::string label;
    for (const SceneContour& loaded : _loadedContours) {
      if (loaded.id != s.id) continue;
      edited = loaded.seedsWorld != s.seedsWorld;
      label = loaded.label;
    }
    contours.push_back({{"id", s.id},
                        {"label", label},
                        {"closed", s.closed},
                        {"editable", s.editable},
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

json ViewDocument::applyEvents(const std::vector<SceneEvent>& events) {
  std::string outcome;
  std::string reason;
  bool ended = false;
  for (const SceneEvent& event : events) {
    if (event.phase == kPhasePress) {
      if (_session->isDrawing()) _session->abandonStroke();
      _beforeInteraction = currentContours();
      _pressOutcome.clear();
      _strokeEvents.clear();
    }
    const CallRecord call = _session->applyEvent(event);
    if (event.phase != kPhaseRelease && _session->isDrawing()) _strokeEvents.push_back(event);
    if (event.phase == kPhasePress && !_session->isDrawing()) {
      // The processor edits the first selected contour and only an editable one.
      _pressOutcome = "no-selection";
      for (const SceneContour& c : _beforeInteraction) {
        if (!c.selected) continue;
        _pressOutcome = c.editable ? "" : "not-editable";
        break;
      }
    }
    if (event.phase == kPhaseRelease) {
      ended = true;
      outcome = call.endedStroke ? (call.editApplied ? "applied" : "refused") : _pressOutcome;
      reason = outcome == "refused" ? refusalReason(call) : "";
      _pressOutcome.clear();
      _strokeEvents.clear();
      std::vector<SceneContour> after = currentContours();
      if (std::optional<ViewEditStep> step = diffContourLists(_beforeInteraction, after)) {
        _undo.push_back(std::move(*step));
        if (_undo.size() > kMaxUndoSteps) _undo.pop_front();
        _redo.clear();
      }
      _beforeInteraction = after;
      _lastOutcome = outcome;
      _lastReason = reason;
    }
  }
  ++_revision;

  json stroke = nullptr;
  if (_session->isDrawing()) {
    stroke = json::array();
    for (const ContourSnapshot& s : _session->snapshot())
      if (s.created) stroke = devicePath(*_session, s.pathPointsWorld);
  }
  json reply = {{"drawing", _session->isDrawing()}, {"stroke", stroke}};
  if (_session->isDrawing()) reply["preview"] = _strokeEvents.size() >= 2 ? preview() : nullptr;
  if (ended) {
    reply["outcome"] = outcomeOrNull(outcome);
    reply["reason"] = outcomeOrNull(reason);
  }
  if (!_session->isDrawing()) reply["state"] = state();
  return reply;
}

json ViewDocument::preview() {
  const ml::View2DSliceList& view = _session->sliceList();
  if (!_preview) {
    Scene scratch = _session->scene();
    scratch.contours = _beforeInteraction;
    scratch.events.clear();
    _preview = std::make_unique<Session>(_plugin, std::move(scratch));
  } else {
    _preview->setViewport(view.getViewportWidth(), view.getViewportHeight());
    _preview->setViewPlacement(view.getZoom(), {view.getPan()[0], view.getPan()[1]});
    _preview->setSlice(view.getSlice());
    _preview->setFields(fields());
    _preview->replaceContours(_beforeInteraction);
  }
  for (const SceneEvent& event : _strokeEvents) _preview->applyEvent(event);
  SceneEvent release;
  release.phase = kPhaseRelease;
  release.devicePos = _strokeEvents.back().devicePos;
  const CallRecord call = _preview->applyEvent(release);
  // A stroke left open (a plug-in that ignored the release) must not stay for the next preview.
  if (_preview->isDrawing()) _preview->abandonStroke();

  const std::string outcome =
      call.endedStroke ? (call.editApplied ? "applied" : "refused") : _pressOutcome;
  json changed = json::array();
  for (const ContourSnapshot& s : _preview->snapshot()) {
    if (s.created) continue;
    const auto was = std::find_if(_beforeInteraction.begin(), _beforeInteraction.end(),
                                  [&](const SceneContour& c) { return c.id == s.id; });
    if (was != _beforeInteraction.end() && was->seedsWorld == s.seedsWorld &&
        was->closed == s.closed)
      continue;
    json replaced = json::array();
    if (was != _beforeInteraction.end())
      for (const std::vector<Vec3>& section : replacedSections(*was, s.seedsWorld, s.closed))
        replaced.push_back(devicePath(*_preview, section));
    changed.push_back({{"id", s.id},
                       {"closed", s.closed},
                       {"path", devicePath(*_preview, s.pathPointsWorld)},
                       {"replaced", replaced}});
  }
  return {{"outcome", outcomeOrNull(outcome)},
          {"reason", outcome == "refused" ? json(refusalReason(call)) : json(nullptr)},
          {"contours", changed}};
}

json ViewDocument::cancelStroke() {
  if (_session->isDrawing()) {
    _session->abandonStroke();
    _lastOutcome = "cancelled";
    _lastReason.clear();
    ++_revision;
  }
  _strokeEvents.clear();
  _pressOutcome.clear();
  return state();
}

json ViewDocument::probe(const Vec2& devicePos) {
  SceneEvent at;
  at.devicePos = devicePos;
  const ml::Tvec3<double> world = _session->worldPositionOf(at);
  const ml::SoSFMLImage& image = _session->image();
  const ml::Tvec3<double> voxel = image.mapWorldToVoxel(world);
  const auto size = image.getImageSize();
  int index[3] = {0, 0, 0};
  bool inside = true;
  for (std::size_t k = 0; k < 3; ++k) {
    const double v = std::floor(voxel[k]);
    inside = inside && v >= 0.0 && v < size[k];
    index[k] = inside ? static_cast<int>(v) : 0;
  }
  json value = nullptr;
  if (inside && image.hasVoxelValues()) value = image.getVoxelValue(index[0], index[1], index[2]);
  return {{"world", json::array({world[0], world[1], world[2]})},
          {"voxel", inside ? json::array({index[0], index[1], index[2]}) : json(nullptr)},
          {"value", value}};
}

json ViewDocument::select(const SelectRequest& request) {
  requireIdle("select a contour");
  std::optional<int> id = request.id;
  if (request.devicePos) {
    std::vector<PickableContour> pickable;
    const json current = state();
    for (const auto& c : current["contours"]) {
      if (c["path"].empty()) continue;
      PickableContour p;
      p.id = c["id"].get<int>();
      p.closed = c["closed"].get<bool>();
      for (const auto& point : c["path"]) p.pathDevice.push_back({point[0], point[1]});
      pickable.push_back(std::move(p));
    }
    id = pickContour(pickable, *request.devicePos);
  }
  if (request.id) {
    const std::vector<SceneContour> contours = currentContours();
    if (std::none_of(contours.begin(), contours.end(),
                     [&](const SceneContour& c) { return c.id == *request.id; }))
      throw RequestError("/id: there is no contour " + std::to_string(*request.id));
  }
  _session->selectOnly(id);
  _lastOutcome.clear();
  _lastReason.clear();
  ++_revision;
  return state();
}

json ViewDocument::setFields(const SceneFields& fields) {
  requireIdle("change the settings");
  _session->setFields(fields);
  ++_revision;
  return state();
}

json ViewDocument::setView(const ViewRequest& request) {
  requireIdle("move the view");
  if (request.slice) {
    const int slices = _session->sliceList().getNumSlices();
    if (*request.slice < 0 || *request.slice >= slices)
      throw RequestError("/slice: slice " + std::to_string(*request.slice) +
                         " is outside the image's slices 0.." + std::to_string(slices - 1));
  }
  const ml::View2DSliceList& view = _session->sliceList();
  const double zoom = request.zoom ? *request.zoom : view.getZoom();
  const Vec2 pan =
      request.panDevice ? *request.panDevice : Vec2{view.getPan()[0], view.getPan()[1]};
  if (request.viewport) _session->setViewport((*request.viewport)[0], (*request.viewport)[1]);
  _session->setViewPlacement(zoom, pan);
  if (request.slice) _session->setSlice(*request.slice);
  if (request.setWindow) _window = request.window;
  ++_revision;
  return state();
}

void ViewDocument::restore(std::vector<SceneContour> contours) {
  _session->replaceContours(contours);
  _beforeInteraction = std::move(contours);
  _lastOutcome.clear();
  _lastReason.clear();
  ++_revision;
}

json ViewDocument::undo() {
  requireIdle("undo");
  if (_undo.empty()) throw ViewConflict("there is no edit to undo");
  restore(applyEditStep(currentContours(), _undo.back(), true));
  _redo.push_back(std::move(_undo.back()));
  _undo.pop_back();
  return state();
}

json ViewDocument::redo() {
  requireIdle("redo");
  if (_redo.empty()) throw ViewConflict("there is no edit to redo");
  restore(applyEditStep(currentContours(), _redo.back(), false));
  _undo.push_back(std::move(_redo.back()));
  _redo.pop_back();
  return state();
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

std::string ViewDocument::sceneFileText() {
  Scene scene = _session->scene();
  scene.contours = currentContours();
  scene.events.clear();
  scene.view.slice = _session->sliceList().getSlice();
  json file = sceneToJson(scene);
  // A series' values are not written into a scene: the scene names the series instead, so that
  // it replays on the same image. Its contours are the ones shown now.
  const std::shared_ptr<const DicomLink>& link = scene.dicomLink;
  if (link && !link->series.empty()) {
    file.erase("image");
    json dicom = {{"series", link->series.string()},
                  {"seriesInstanceUid", link->seriesInstanceUid}};
    json reordered;
    reordered["dicom"] = dicom;
    for (auto& [key, value] : file.items()) reordered[key] = value;
    file = reordered;
  }
  return dumpReadable(file);
}

std::function<SliceRaster()> ViewDocument::sliceRasterJob() const {
  const ml::SoSFMLImage* image = &_session->image();
  const ml::View2DSliceList view = _session->sliceList();
  return [image, view, window = _window] { return rasterizeSlice(*image, view, window); };
}

std::string ViewDocument::sliceKey() const {
  std::string key = std::to_string(_serial) + "/" +
                    orientationName(_session->scene().view.orientation) + "/" +
                    std::to_string(_session->sliceList().getSlice());
  if (_window) key += "/" + json::array({(*_window)[0], (*_window)[1]}).dump();
  return key;
}

SavedStructureSet ViewDocument::structureSetFile() {
  requireIdle("save the structure set");
  const std::shared_ptr<const DicomLink>& link = _session->scene().dicomLink;
  if (!link) throw SceneError("this scene was not made from a structure set");
  std::map<int, std::vector<Vec3>> seeds;
  for (SceneContour& c : currentContours()) seeds[c.id] = std::move(c.seedsWorld);
  return saveStructureSet(*link, seeds);
}

std::string ViewDocument::structureSetFileName() const {
  const std::shared_ptr<const DicomLink>& link = _session->scene().dicomLink;
  return link && link->structureSet ? editedFileName(link->structureSet->file) : std::string();
}

}  // namespace braxcso
