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
#include "scene/SceneWriter.h"
#include "view/ViewDocument.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

// Device positions go to the page rounded to this many pixels: far finer than a screen pixel,
// and it keeps the state small.
constexpr double kDeviceRoundingPixels = 0.001;
constexpr int kDevicePathDecimals = 3;
// A contour lies on the shown slice when every seed is within half a slice thickness of the
// slice plane; this much more (mm) allows for rounding in the seeds' positions.
constexpr double kOnSliceToleranceMm = 1e-6;

double rounded(double v) {
  return std::round(v / kDeviceRoundingPixels) * kDeviceRoundingPixels;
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

json ViewDocument::outcomeOrNull(const std::string& outcome) {
  return outcome.empty() ? json(nullptr) : json(outcome);
}

namespace {

// x, y of each point, written straight into `out` as numbers rounded to kDeviceRoundingPixels
// (null for a coordinate that is not finite).
void appendDeviceNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                       kDevicePathDecimals);
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  char* last = end;
  while (last[-1] == '0') --last;
  if (last[-1] == '.') --last;
  std::string_view text(buffer, static_cast<std::size_t>(last - buffer));
  if (text == "-0") text = "0";
  out += text;
}

void appendFlatPath(std::string& out, const std::vector<double>& flat) {
  out += '[';
  for (std::size_t k = 0; k < flat.size(); ++k) {
    if (k) out += ',';
    appendDeviceNumber(out, flat[k]);
  }
  out += ']';
}

bool sameGeometry(const ContourVersion& a, const ContourVersion& b) {
  return a.listId == b.listId && a.pathChanges == b.pathChanges && a.closed == b.closed &&
         a.seedCount == b.seedCount;
}

}  // namespace

std::string ViewDocument::viewKey() const {
  const ml::View2DSliceList& view = _session->sliceList();
  return json::array({orientationName(_session->scene().view.orientation), view.getSlice(),
                      view.getZoom(), view.getPan()[0], view.getPan()[1], view.getViewportWidth(),
                      view.getViewportHeight()})
      .dump();
}

// The fields of a contour's entry, its path aside: the one place to add what the page shows of a
// contour.
json ViewDocument::contourFields(const ContourSnapshot& s, const ContourPlacement& placed) const {
  const auto label = _labels.find(s.id);
  const auto loaded = _loadedSeedsOfEdited.find(s.id);
  const bool edited = label == _labels.end() ||
                      (loaded != _loadedSeedsOfEdited.end() && loaded->second != s.seedsWorld);
  return {
      {"id", s.id},
      {"label", label == _labels.end() ? std::string() : label->second},
      {"closed", s.closed},
      {"editable", s.editable},
      {"selected", s.selected},
      {"color", toJson(s.color)},
      {"seeds", s.seedsWorld.size()},
      {"pathPoints", s.pathPointsWorld.size()},
      {"edited", edited},
      {"onSlice", placed.onSlice},
      {"flat", placed.flat},
      {"slices", s.seedsWorld.empty() ? json(nullptr)
                                      : json::array({placed.lowestSlice, placed.highestSlice})}};
}

ShownContour ViewDocument::shownContour(const ContourSnapshot& s) const {
  const ml::View2DSliceList& view = _session->sliceList();
  const ml::SoSFMLImage& image = _session->image();
  const auto sliceAxis = static_cast<std::size_t>(view.getSliceAxis());
  const double halfThickness = 0.5 * image.getVoxelSize()[sliceAxis];
  ContourPlacement placed;
  placed.onSlice = !s.seedsWorld.empty();
  // The slices the seeds lie in: slice k holds voxel coordinates k .. k + 1 along its axis.
  int lowestSlice = std::numeric_limits<int>::max();
  int highestSlice = std::numeric_limits<int>::min();
  for (const Vec3& seed : s.seedsWorld) {
    const ml::Tvec3<double> world(seed[0], seed[1], seed[2]);
    const double d = view.getDistanceToSlicePlane(world);
    placed.onSlice = placed.onSlice && d <= halfThickness + kOnSliceToleranceMm;
    const double voxel = image.mapWorldToVoxel(world)[sliceAxis];
    const int k = static_cast<int>(std::clamp(std::floor(voxel), -1.0e9, 1.0e9));
    lowestSlice = std::min(lowestSlice, k);
    highestSlice = std::max(highestSlice, k);
  }
  placed.lowestSlice = lowestSlice;
  placed.highestSlice = highestSlice;
  // A contour whose seeds are not on one slice is drawn, marked, on every slice it spans.
  placed.flat = s.seedsWorld.empty() || placed.onSlice || lowestSlice == highestSlice;
  const bool drawn = placed.onSlice || (!placed.flat && lowestSlice <= view.getSlice() &&
                                        view.getSlice() <= highestSlice);
  ShownContour shown;
  shown.lowestSlice = lowestSlice;
  shown.highestSlice = highestSlice;
  if (drawn) {
    shown.devicePath.reserve(2 * s.pathPointsWorld.size());
    for (const Vec3& p : s.pathPointsWorld) {
      const ml::Tvec2<double> d = _session->devicePositionOf(ml::Tvec3<double>(p[0], p[1], p[2]));
      shown.devicePath.push_back(rounded(d[0]));
      shown.devicePath.push_back(rounded(d[1]));
    }
  }
  std::string text = contourFields(s, placed).dump();
  text.pop_back();
  text.reserve(text.size() + 12 * shown.devicePath.size() + 16);
  text += ",\"path\":";
  appendFlatPath(text, shown.devicePath);
  text += '}';
  shown.text = std::make_shared<const std::string>(std::move(text));
  return shown;
}

void ViewDocument::refreshShown() {
  const std::string key = viewKey();
  const bool everyContour = key != _shownViewKey;
  _shownViewKey = key;
  const std::vector<ContourVersion> versions = _session->versions();
  std::vector<int> order;
  order.reserve(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const ContourVersion& v = versions[i];
    if (v.created) continue;
    order.push_back(v.id);
    const auto known = _shown.find(v.id);
    if (known != _shown.end() && !everyContour && known->second.version == v) continue;
    ShownContour shown = shownContour(_session->snapshotAt(i));
    shown.version = v;
    shown.revision = _revision;
    shown.geometryRevision = known != _shown.end() && sameGeometry(known->second.version, v)
                                 ? known->second.geometryRevision
                                 : _revision;
    _shown[v.id] = std::move(shown);
    _removed.erase(v.id);
  }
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

std::string ViewDocument::stateText(const ViewClient& client) {
  refreshShown();
  const ml::View2DSliceList& view = _session->sliceList();
  const ml::SoSFMLImage& image = _session->image();
  const Scene& scene = _session->scene();
  const bool whole = !client.since || *client.since < 0 || *client.since > _revision ||
                     (client.document && *client.document != _serial);
  const long long since = whole ? -1 : *client.since;

  json stroke = nullptr;
  if (_session->isDrawing()) {
    const std::vector<ContourVersion> versions = _session->versions();
    for (std::size_t i = 0; i < versions.size(); ++i)
      if (versions[i].created)
        stroke = devicePath(*_session, _session->snapshotAt(i).pathPointsWorld);
  }
  json removed = json::array();
  for (const auto& [id, at] : _removed)
    if (!whole && at > since) removed.push_back(id);
  json order = nullptr;
  if (!whole && _orderRevision > since) order = _order;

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
      {"stroke", stroke},
      {"history", history()},
      {"outcome", outcomeOrNull(_lastOutcome)},
      {"reason", outcomeOrNull(_lastReason)},
      {"removed", removed},
      {"order", order}};
  std::string text = head.dump();
  text.pop_back();
  std::size_t size = text.size() + 16;
  std::vector<const std::string*> entries;
  for (int id : _order) {
    const ShownContour& shown = _shown.at(id);
    if (!whole && shown.revision <= since) continue;
    entries.push_back(shown.text.get());
    size += shown.text->size() + 1;
  }
  text.reserve(size);
  text += ",\"contours\":[";
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k) text += ',';
    text += *entries[k];
  }
  text += "]}";
  return text;
}

json ViewDocument::devicePath(const Session& session, const std::vector<Vec3>& world) const {
  json path = json::array();
  for (const Vec3& p : world) {
    const ml::Tvec2<double> d = session.devicePositionOf(ml::Tvec3<double>(p[0], p[1], p[2]));
    path.push_back(rounded(d[0]));
    path.push_back(rounded(d[1]));
  }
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
