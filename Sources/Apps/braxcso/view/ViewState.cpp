// The state the page draws, made from the document: the view, the image, the contours of the
// shown slice as device point lists, the stroke, the history and the last outcome. Each contour's
// entry is kept as text and made again only when the contour or the view changes; answers are
// put together from those texts, so that their cost follows what changed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "scene/Limits.h"
#include "scene/SceneWriter.h"
#include "view/ViewDocument.h"
#include "view/ViewRois.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

// A contour lies on the shown slice when every seed is within half a slice thickness of the
// slice plane; this much more (mm) allows for rounding in the seeds' positions.
constexpr double kOnSliceToleranceMm = 1e-6;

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
  // Pixel data decoded after the server started, and found damaged then.
  const std::string problem = pendingValuesProblem(scene);
  state["valuesProblem"] = problem.empty() ? json(nullptr) : json(problem);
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

namespace {}  // namespace

std::string ViewDocument::viewKey() const {
  const ml::View2DSliceList& view = _session->sliceList();
  return json::array({orientationName(_session->scene().view.orientation), view.getZoom(),
                      view.getPan()[0], view.getPan()[1], view.getViewportWidth(),
                      view.getViewportHeight()})
      .dump();
}

// The fields of a contour's entry, its path aside: the one place to add what the page shows of a
// contour.
json ViewDocument::contourFields(const ContourSnapshot& s, const ContourPlacement& placed,
                                 const json& measure, const bool* knownEdited) const {
  const auto label = _labels.find(s.id);
  const auto loaded = _loadedSeedsOfEdited.find(s.id);
  const bool edited =
      knownEdited ? *knownEdited
                  : label == _labels.end() ||
                        (loaded != _loadedSeedsOfEdited.end() && loaded->second != s.seeds());
  return {{"id", s.id},
          {"label", label == _labels.end() ? std::string() : label->second},
          {"roi", roiOf(s.id)},
          {"measure", measure},
          {"closed", s.closed},
          {"editable", s.editable},
          {"lockReason", lockReasonOf(s.id)},
          {"selected", s.selected},
          {"color", toJson(s.color)},
          {"seeds", s.seedCount},
          {"pathPoints", s.pathPointCount},
          {"edited", edited},
          {"onSlice", placed.onSlice},
          {"flat", placed.flat},
          {"slices", s.seedCount == 0 ? json(nullptr)
                                      : json::array({placed.lowestSlice, placed.highestSlice})}};
}

json ViewDocument::roiOf(int id) const {
  const auto roi = _rois.find(id);
  return roi != _rois.end() && roi->second ? json(*roi->second) : json(nullptr);
}

std::string ViewDocument::lockReasonOf(int id) const {
  const auto reason = _lockReasons.find(id);
  return reason == _lockReasons.end() ? std::string() : reason->second;
}

ShownContour ViewDocument::shownContour(const ContourSnapshot& s, const json* measure,
                                        const std::vector<Vec3>* before,
                                        const std::vector<double>* beforeDevice,
                                        ShownContour* kept) const {
  const ml::View2DSliceList& view = _session->sliceList();
  ShownContour shown;
  if (kept) {
    shown.lowestSlice = kept->lowestSlice;
    shown.highestSlice = kept->highestSlice;
    shown.onSlice = kept->onSlice;
    shown.flat = kept->flat;
    shown.devicePath = std::move(kept->devicePath);
  } else {
    const ml::SoSFMLImage& image = _session->image();
    const auto sliceAxis = static_cast<std::size_t>(view.getSliceAxis());
    const double halfThickness = 0.5 * image.getVoxelSize()[sliceAxis];
    const SlicePlane plane(view);
    const VoxelCoordinate sliceVoxel(image, sliceAxis);
    const std::vector<Vec3>& seeds = s.seeds();
    bool onSlice = !seeds.empty();
    // The slices the seeds lie in: slice k holds voxel coordinates k .. k + 1 along its axis.
    int lowestSlice = std::numeric_limits<int>::max();
    int highestSlice = std::numeric_limits<int>::min();
    for (const Vec3& seed : seeds) {
      const ml::Tvec3<double> world(seed[0], seed[1], seed[2]);
      const double d = plane.distanceTo(world);
      onSlice = onSlice && d <= halfThickness + kOnSliceToleranceMm;
      const double voxel = sliceVoxel(world);
      const int k = static_cast<int>(std::clamp(std::floor(voxel), -1.0e9, 1.0e9));
      lowestSlice = std::min(lowestSlice, k);
      highestSlice = std::max(highestSlice, k);
    }
    shown.lowestSlice = lowestSlice;
    shown.highestSlice = highestSlice;
    shown.onSlice = onSlice;
    // A contour whose seeds are not on one slice is drawn, marked, on every slice it spans.
    shown.flat = seeds.empty() || onSlice || lowestSlice == highestSlice;
    const bool drawn = onSlice || (!shown.flat && lowestSlice <= view.getSlice() &&
                                   view.getSlice() <= highestSlice);
    if (drawn)
      shown.devicePath = before && beforeDevice ? devicePointsAfter(*_session, s.pathPointsWorld,
                                                                    *before, *beforeDevice)
                                                : devicePoints(*_session, s.pathPointsWorld);
  }
  ContourPlacement placed;
  placed.onSlice = shown.onSlice;
  placed.flat = shown.flat;
  placed.lowestSlice = shown.lowestSlice;
  placed.highestSlice = shown.highestSlice;
  const json* known = kept ? &kept->roiFacts.at("measure") : measure;
  // Whether the seeds differ from the scene's follows from the seeds alone, and those of the
  // scene are kept from the first edit on: what was worked out for these seeds holds.
  const json fields =
      contourFields(s, placed, known ? *known : contourMeasure(s.pathPointsWorld, s.closed),
                    kept ? &kept->edited : nullptr);
  shown.edited = fields["edited"].get<bool>();
  shown.roiFacts = {{"roi", fields["roi"]},
                    {"label", fields["label"]},
                    {"color", fields["color"]},
                    {"closed", s.closed},
                    {"measure", fields["measure"]}};
  shown.fields = fields.dump();
  shown.fields.pop_back();
  return shown;
}

const std::string& ViewDocument::entryText(ShownContour& shown) {
  if (!shown.text) {
    std::string text;
    text.reserve(shown.fields.size() + 10 * shown.devicePath.size() + 16);
    text += shown.fields;
    text += ",\"path\":";
    appendNumbers(text, shown.devicePath);
    text += '}';
    shown.text = std::make_shared<const std::string>(std::move(text));
  }
  return *shown.text;
}

void ViewDocument::refreshShown() {
  // A contour's entry depends on the view: on its placement for every contour, on the slice for
  // those whose slices lie next to the old or the new one (a seed on a slice's edge is on both).
  const std::string key = viewKey();
  const int slice = _session->sliceList().getSlice();
  const bool everyContour = key != _shownViewKey;
  const bool sliceMoved = slice != _shownSlice;
  const int low = std::min(slice, _shownSlice) - 1;
  const int high = std::max(slice, _shownSlice) + 1;
  // What every entry shown so far was made in.
  const std::string shownKey = std::move(_shownViewKey);
  const int shownSlice = _shownSlice;
  _shownViewKey = key;
  _shownSlice = slice;
  // The contour a step just changed, and the entry kept for the side it came to when that was made
  // in this view.
  std::optional<SteppedContour> stepped = std::move(_stepped);
  _stepped.reset();
  ShownContour* coming = stepped && stepped->coming && stepped->coming->viewKey == key &&
                                 stepped->coming->slice == slice
                             ? &stepped->coming->shown
                             : nullptr;
  const std::vector<ContourVersion> versions = _session->versions();
  std::vector<int> order;
  order.reserve(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const ContourVersion& v = versions[i];
    if (v.created) continue;
    order.push_back(v.id);
    const auto known = _shown.find(v.id);
    if (known != _shown.end() && !everyContour && known->second.version == v &&
        (!sliceMoved || known->second.highestSlice < low || known->second.lowestSlice > high))
      continue;
    // A view change remakes the entry, but the measures follow the points alone.
    const bool samePoints = known != _shown.end() && known->second.version == v;
    const bool fresh = _freshSnapshot && _freshSnapshot->version == v;
    // The path shown is the one the contour had before its change, in the same view: the points
    // the two share keep their device positions.
    const bool shownBefore = _pathBefore && known != _shown.end() && !everyContour &&
                             _pathBefore->version.id == v.id &&
                             _pathBefore->version.sameGeometry(known->second.version);
    const bool isStepped = stepped && stepped->id == v.id;
    std::optional<ContourSnapshot> read;
    // A kept entry needs none of the points: what the fields count is read without them.
    if (!fresh) read = _session->snapshotAt(i, !(isStepped && coming));
    const json* measure = samePoints                         ? &known->second.roiFacts.at("measure")
                          : fresh && _freshSnapshot->measure ? &*_freshSnapshot->measure
                                                             : nullptr;
    ShownContour shown = shownContour(fresh ? _freshSnapshot->snapshot : *read, measure,
                                      shownBefore ? &_pathBefore->world : nullptr,
                                      shownBefore ? &known->second.devicePath : nullptr,
                                      isStepped ? coming : nullptr);
    shown.version = v;
    shown.revision = _revision;
    if (known != _shown.end()) {
      ShownContour& was = known->second;
      if (was.fields == shown.fields && was.devicePath == shown.devicePath) {
        // Made again (the view moved, say) and the same as before: not sent again.
        shown.revision = was.revision;
        shown.previousRevision = was.previousRevision;
        shown.edit = std::move(was.edit);
        shown.text = std::move(was.text);
      } else {
        shown.previousRevision = was.revision;
        PathEdit edit = pathEditBetween(was.devicePath, shown.devicePath);
        if (edit.insert.size() < shown.devicePath.size()) shown.edit = std::move(edit);
      }
      // The entry of the side the step left goes with the step, for going back to it: not its
      // text and edit, since the history holds only what is costly to make again.
      if (isStepped && was.version.sameGeometry(stepped->leaving)) {
        was.text.reset();
        was.edit.reset();
        keepLeftSide(stepped->stepOnRedoSide, v.id,
                     KeptShown{shownKey, shownSlice, std::move(was)});
      }
    }
    _shown[v.id] = std::move(shown);
    _removed.erase(v.id);
  }
  _freshSnapshot.reset();
  _pathBefore.reset();
  if (order != _order) {
    const std::set<int> present(order.begin(), order.end());
    for (auto it = _shown.begin(); it != _shown.end();) {
      if (present.count(it->first)) {
        ++it;
        continue;
      }
      _removed[it->first] = _revision;
      it = _shown.erase(it);
    }
    _order = std::move(order);
    _orderRevision = _revision;
  }
}

std::string ViewDocument::state(const ViewClient& client) {
  return stateText(client);
}

void ViewDocument::state(const ViewClient& client, const TextSink& sink) {
  stateText(client, &sink);
}

std::string ViewDocument::stateText(const ViewClient& client, const TextSink* sink) {
  refreshShown();
  const ml::View2DSliceList& view = _session->sliceList();
  const ml::SoSFMLImage& image = _session->image();
  const Scene& scene = _session->scene();
  const bool whole = !client.since || *client.since < 0 || *client.since > _revision ||
                     (client.document && *client.document != _serial);
  const long long since = whole ? -1 : *client.since;

  json removed = json::array();
  for (const auto& [id, at] : _removed)
    if (!whole && at > since) removed.push_back(id);
  json order = nullptr;
  if (!whole && _orderRevision > since) order = _order;

  // The ROI list changes only with the contours: it comes whole with them, and not with a drag.
  bool contoursChanged = whole || !removed.empty() || !order.is_null();
  for (int id : _order) contoursChanged = contoursChanged || _shown.at(id).revision > since;
  json rois = nullptr;
  if (contoursChanged) {
    json facts = json::array();
    for (int id : _order) facts.push_back(_shown.at(id).roiFacts);
    rois = roiSummaries(facts, image.getVoxelSize()[2]);
  }
  const SliceRaster raster = sliceRectangle(*_session);
  const json head = {
      {"document", _serial},
      {"revision", _revision},
      {"since", whole ? json(nullptr) : json(since)},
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
       {{"values", hasImageValues(image, scene.image)},
        {"modality", scene.image.modality},
        {"window", _window ? json::array({(*_window)[0], (*_window)[1]}) : json(nullptr)},
        {"windows", windowPresets(scene.image)},
        {"rect", json::array({roundedToDevicePath(raster.leftDevice),
                              roundedToDevicePath(raster.bottomDevice),
                              roundedToDevicePath(raster.widthDevice),
                              roundedToDevicePath(raster.heightDevice)})}}},
      {"dicom", dicomState(scene)},
      {"fields",
       {{"filteringOn", scene.fields.filteringOn},
        {"filterMode", scene.fields.filterMode},
        {"discardIntersectingContours", scene.fields.discardIntersectingContours}}},
      {"history", history()},
      {"outcome", outcomeOrNull(_lastOutcome)},
      {"reason", outcomeOrNull(_lastReason)},
      {"rois", rois},
      {"slice", sliceFacts(*_session)},
      {"edges", edgeLetters(*_session)},
      // What the page checks before it sends, from the one place the server's limits live.
      {"limits", whole ? json(limitsToJson()) : json(nullptr)},
      {"removed", removed},
      {"order", order}};
  std::string text = head.dump();
  text.pop_back();
  text += ",\"stroke\":" + (_session->isDrawing() ? strokeText() : std::string("null"));
  // A contour whose previous entry the page holds gets what changed of its path; the others
  // their whole entry.
  std::vector<std::string> edits;
  std::vector<const std::string*> entries;
  std::size_t size = text.size() + 16;
  for (int id : _order) {
    ShownContour& shown = _shown.at(id);
    if (!whole && shown.revision <= since) continue;
    if (!whole && shown.edit && shown.previousRevision >= 0 && since >= shown.previousRevision) {
      std::string entry = shown.fields;
      entry += ",\"pathEdit\":{\"shift\":" + std::to_string(shown.edit->shift) +
               ",\"unshift\":" + std::to_string(shown.edit->unshift) +
               ",\"at\":" + std::to_string(shown.edit->at) +
               ",\"remove\":" + std::to_string(shown.edit->remove) + ",\"insert\":";
      appendNumbers(entry, shown.edit->insert);
      entry += "}}";
      edits.push_back(std::move(entry));
      entries.push_back(nullptr);
      size += edits.back().size() + 1;
      continue;
    }
    entries.push_back(&entryText(shown));
    size += entries.back()->size() + 1;
  }
  text += ",\"contours\":[";
  // Streamed, the part before the contours goes at once, and each piece once it is large enough.
  constexpr std::size_t kStatePieceBytes = 64 * 1024;
  auto handOver = [&] {
    (*sink)(std::move(text));
    text.clear();
    text.reserve(kStatePieceBytes + kStatePieceBytes / 4);
  };
  if (sink)
    handOver();
  else
    text.reserve(size);
  std::size_t nextEdit = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k) text += ',';
    text += entries[k] ? *entries[k] : edits[nextEdit++];
    if (sink && text.size() >= kStatePieceBytes) handOver();
  }
  text += "]}";
  if (!sink) return text;
  (*sink)(std::move(text));
  return {};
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
