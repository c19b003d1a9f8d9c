#include "view/ViewDocument.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "scene/SceneWriter.h"
#include "view/ViewPicking.h"
#include "view/ViewRois.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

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
        step->what = editWords(*step, call.editApplied && call.foreseen.replacesWholeContour);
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
          {"wholeContour", call.editApplied && call.foreseen.replacesWholeContour},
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
  return [image, view, window = _window, inverted = _session->scene().image.inverted] {
    return rasterizeSlice(*image, view, window, inverted);
  };
}

std::string ViewDocument::sliceKey() const {
  std::string key = std::to_string(_serial) + "/" +
                    orientationName(_session->scene().view.orientation) + "/" +
                    std::to_string(_session->sliceList().getSlice());
  if (_window) key += "/" + json::array({(*_window)[0], (*_window)[1]}).dump();
  return key;
}

SavedStructureSet ViewDocument::structureSetFile(const std::string& label) {
  requireIdle("save the structure set");
  const std::shared_ptr<const DicomLink>& link = _session->scene().dicomLink;
  if (!link) throw SceneError("this scene was not made from a structure set");
  std::map<int, std::vector<Vec3>> seeds;
  for (SceneContour& c : currentContours()) seeds[c.id] = std::move(c.seedsWorld);
  return saveStructureSet(*link, seeds, label);
}

std::string ViewDocument::structureSetFileName() const {
  const std::shared_ptr<const DicomLink>& link = _session->scene().dicomLink;
  return link && link->structureSet ? editedFileName(link->structureSet->file) : std::string();
}

}  // namespace braxcso
