/*
 * Turns page requests into calls on one session and answers them as JSON text, keeping beside the
 * session what it does not hold: labels, ROIs, lock reasons, the undo history and what the page
 * was last shown. A press records the contours' versions and the selected contour; drags then
 * answer with the open stroke and a preview, and the release compares the versions again to turn a
 * change into an undo step. Changes to the document raise the revision before the state is
 * written, so that entries are marked with the revision they changed in. Edit, undo and redo also
 * leave hints (the path before, a fresh reading, the side of the step left behind) which spare the
 * following state from making everything again.
 */
#include "view/ViewDocument.h"

#include <algorithm>
#include <array>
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

// The scene contour a snapshot stands for, with `seeds` (the snapshot's, copied or moved out).
SceneContour toSceneContour(const ContourSnapshot& s, std::vector<Vec3> seeds) {
  // The seeds come in as their own argument because the snapshot's may already have been moved
  // from. Label, ROI and lock reason are not set here: the document keeps them by contour id.
  SceneContour c;
  c.id = s.id;
  c.seedsWorld = std::move(seeds);
  c.closed = s.closed;
  c.editable = s.editable;
  c.selected = s.selected;
  c.color = s.color;
  c.path = s.path;
  return c;
}

SceneContour toSceneContour(const ContourSnapshot& s) {
  return toSceneContour(s, s.seedsWorld);
}

// The seeds leave the snapshot first; what the other overload then reads from it (id, flags,
// colour, path) is still intact.
SceneContour toSceneContour(ContourSnapshot&& s) {
  std::vector<Vec3> seeds = std::move(s.seedsWorld);
  return toSceneContour(s, std::move(seeds));
}

// The area among a contour's measures (contourMeasure), when it has one.
std::optional<double> measuredArea(const json& measure) {
  // A null area, or any value not stored as a floating-point number, counts as no area.
  const json& area = measure.at("areaMm2");
  return area.is_number_float() ? std::optional<double>(area.get<double>()) : std::nullopt;
}

}  // namespace

std::string refusalReason(const CallRecord& release) {
  return refusalText(release.outcome);
}

namespace {

// What a document's session keeps of `scene`: everything but the contours, which the list holds
// from then on and the document reads from it.
Scene sceneWithoutContours(const Scene& scene) {
  // The events are left out as well as the contours, so the session starts with neither.
  Scene shell;
  shell.image = scene.image;
  shell.view = scene.view;
  shell.fields = scene.fields;
  shell.dicom = scene.dicom;
  shell.dicomLink = scene.dicomLink;
  return shell;
}

}  // namespace

ViewDocument::ViewDocument(std::shared_ptr<Plugin> plugin, const Scene& scene) : _plugin(plugin) {
  // The plug-in pointer is copied into the member first, as the session takes the parameter
  // itself.
  takeContourFacts(scene.contours);
  _session =
      std::make_unique<Session>(std::move(plugin), sceneWithoutContours(scene), scene.contours);
  finishSetUp(scene);
}

ViewDocument::ViewDocument(std::shared_ptr<Plugin> plugin, const Scene& scene,
                           std::vector<SceneContour>&& contours)
    : _plugin(plugin) {
  // Must come before the session is made: the contours are moved into it, and their labels and
  // ROIs could not be read here afterwards.
  takeContourFacts(contours);
  _session = std::make_unique<Session>(std::move(plugin), sceneWithoutContours(scene),
                                       std::move(contours));
  finishSetUp(scene);
}

void ViewDocument::takeContourFacts(const std::vector<SceneContour>& contours) {
  // Shared by all documents of the program and atomic, so two documents never get the same serial.
  // The first one gets 1.
  static std::atomic<long long> documentsMade{0};
  _serial = ++documentsMade;
  for (const SceneContour& c : contours) {
    _labels[c.id] = c.label;
    _rois[c.id] = c.roi;
    _lockReasons[c.id] = c.lockReason;
  }
}

void ViewDocument::finishSetUp(const Scene& scene) {
  _window = scene.image.window;
  refreshShown();
}

ViewDocument::~ViewDocument() = default;

std::vector<SceneContour> ViewDocument::currentContours() {
  std::vector<SceneContour> contours;
  // The stroke in progress is in the session's list as a created contour; it is not one of the
  // scene's contours and is left out.
  for (const ContourSnapshot& s : _session->snapshot())
    if (!s.created) contours.push_back(toSceneContour(s));
  return contours;
}

void ViewDocument::requireIdle(const char* what) const {
  if (_session->isDrawing())
    throw ViewConflict(std::string("cannot ") + what + " while a stroke is being drawn");
}

void ViewDocument::requireCurrent(const ViewClient& client, const char* what) {
  // A client that names no revision passes. Otherwise the revisions must be equal: a page at 7 is
  // refused once the document is at 8, whatever the change was, and the exception carries the
  // state since 7.
  if (!client.since || *client.since == _revision) return;
  throw ViewStale(std::string("cannot ") + what +
                      ": the contours changed since this page last heard (revision " +
                      std::to_string(*client.since) + ", now " + std::to_string(_revision) + ")",
                  stateText(client));
}

// Feeds the events one by one to the session and follows the interaction from press to release.
// Both refusals come before the first event is applied, so a refused request changes nothing. The
// revision rises once for the whole batch, even an empty one, and the full state is added only
// when no stroke is left open.
std::string ViewDocument::applyEvents(const std::vector<SceneEvent>& events,
                                      const ViewClient& client) {
  if (_session->isDrawing() && client.page != _strokePage)
    throw ViewConflict("another page is drawing a stroke");
  // Only the start of a new stroke needs a current revision. Drags and releases of an open stroke
  // pass, since each earlier batch has already raised the revision.
  if (!events.empty() && events.front().phase == kPhasePress && !_session->isDrawing())
    requireCurrent(client, "start a stroke");
  std::string outcome;
  std::string reason;
  bool ended = false;
  for (const SceneEvent& event : events) {
    if (event.phase == kPhasePress) {
      // A second press means the release got lost. The old stroke must be gone before the versions
      // are taken, or they would include its contour.
      if (_session->isDrawing()) _session->abandonStroke();
      // Versions and target are read before the press reaches the session, so they describe the
      // list as the edit will find it.
      _versionsAtPress = _session->versions();
      _targetAtPress.reset();
      if (const std::optional<int> target = _session->firstSelectedId())
        _targetAtPress = _session->snapshotOf(*target);
      _pressOutcome.clear();
      _strokeEvents.clear();
      _strokePage = client.page;
    }
    const CallRecord call = _session->applyEvent(event);
    // The press is kept only if it opened a stroke, and a release is never kept, so the count is
    // one for the press plus one for each drag.
    if (event.phase != kPhaseRelease && _session->isDrawing()) _strokeEvents.push_back(event);
    if (event.phase == kPhasePress && !_session->isDrawing()) {
      // The processor edits the first selected contour and only an editable one.
      _pressOutcome = !_targetAtPress             ? "no-selection"
                      : !_targetAtPress->editable ? "not-editable"
                                                  : "";
    }
    if (event.phase == kPhaseRelease) {
      ended = true;
      // When no stroke was ended, the press's own outcome stands. It has to be read here, before
      // finishInteraction clears it.
      outcome = call.endedStroke ? (call.editApplied ? "applied" : "refused") : _pressOutcome;
      reason = outcome == "refused" ? refusalReason(call) : "";
      finishInteraction(call.editApplied && call.foreseen.replacesWholeContour);
      _lastOutcome = outcome;
      _lastReason = reason;
    }
  }
  // Raised before stateText, which marks the entries that changed with the current revision; a
  // page that names the previous one then receives them.
  ++_revision;

  const bool drawing = _session->isDrawing();
  std::string text = "{\"drawing\":" + std::string(drawing ? "true" : "false") +
                     ",\"stroke\":" + (drawing ? strokeText() : "null");
  // Two kept events mean a press and at least one drag. After the press alone the preview is null.
  if (drawing) text += ",\"preview\":" + (_strokeEvents.size() >= 2 ? preview() : "null");
  if (ended)
    text += ",\"outcome\":" + outcomeOrNull(outcome).dump() +
            ",\"reason\":" + outcomeOrNull(reason).dump();
  if (!drawing) text += ",\"state\":" + stateText(client);
  return text + "}";
}

// Finds what the interaction changed by comparing the versions now with those at the press.
// Exactly one changed contour, the one pressed on, becomes an undo step; no change leaves the
// history as it is; anything else empties it. The session's readings are moved along rather than
// copied where possible, so the order of the steps below matters.
void ViewDocument::finishInteraction(bool replacedWhole) {
  _pressOutcome.clear();
  _strokeEvents.clear();
  _strokePage.clear();
  // Both lists are walked side by side, skipping created contours on either side. With ids 1, 2, 3
  // at the press and 1, 2, 3 now, where 2 has new geometry, changed holds just 2. With 1, 3 now,
  // the second comparison meets 3 against 2 and the lists count as different.
  const std::vector<ContourVersion> after = _session->versions();
  std::vector<int> changed;
  bool sameIds = true;
  std::size_t i = 0;
  for (const ContourVersion& v : after) {
    if (v.created) continue;
    while (i < _versionsAtPress.size() && _versionsAtPress[i].created) ++i;
    if (i == _versionsAtPress.size() || _versionsAtPress[i].id != v.id) {
      sameIds = false;
      break;
    }
    if (!v.sameGeometry(_versionsAtPress[i])) changed.push_back(v.id);
    ++i;
  }
  // Contours left over on the press's side were removed by the interaction, for example 3 when 1,
  // 2, 3 became 1, 2.
  for (; sameIds && i < _versionsAtPress.size(); ++i)
    if (!_versionsAtPress[i].created) sameIds = false;
  // A refused or empty interaction returns here, so the steps waiting for redo survive it.
  if (sameIds && changed.empty()) return;
  if (!sameIds || changed.size() != 1 || !_targetAtPress || changed[0] != _targetAtPress->id) {
    // The processor edits the contour it was pressed on; any other change cannot be taken back
    // from what was kept at the press, so the history starts again from here.
    _undo.clear();
    // Redo steps go too, as they were made for a list that no longer exists.
    _redo.clear();
    _stepped.reset();
    return;
  }
  // The contour as it was at the press is not needed past here: its points go into the step, and
  // its path tells the state which points kept their place.
  std::optional<ContourVersion> atPress;
  // Stays empty if the version is not found; the path, the area and the stepped entry are then not
  // reused.
  for (const ContourVersion& v : _versionsAtPress)
    if (v.id == _targetAtPress->id && !v.created) atPress = v;
  // The history's words give the seed polygons' areas: a side whose seeds were read from its path
  // has that area among its measures already (before the edit, in the entry shown for it).
  std::array<std::optional<double>, 2> areas;
  if (const auto shown = _shown.find(_targetAtPress->id);
      atPress && _targetAtPress->seedsArePath && shown != _shown.end() &&
      shown->second.version.sameGeometry(*atPress))
    areas[0] = measuredArea(shown->second.roiFacts.at("measure"));
  // The path is moved out of the target here, after its last use. The next lines move out the
  // seeds and then drop the target.
  if (atPress) _pathBefore = PathBefore{*atPress, std::move(_targetAtPress->pathPointsWorld)};
  std::vector<SceneContour> before;
  before.push_back(toSceneContour(std::move(*_targetAtPress)));
  _targetAtPress.reset();
  const int id = before[0].id;
  std::vector<SceneContour> now;
  {
    // The search finds an entry: the walk above took this id from the same list. Its index is also
    // the index the session reads the snapshot at.
    const auto at = std::find_if(after.begin(), after.end(),
                                 [&](const ContourVersion& v) { return v.id == id; });
    ContourSnapshot snapshot = _session->snapshotAt(static_cast<std::size_t>(at - after.begin()));
    // Measured before the snapshot is moved on. The area is reused for the history's words only
    // when the seeds are the path, since otherwise the two polygons differ.
    json measure = contourMeasure(snapshot.pathPointsWorld, snapshot.closed);
    if (snapshot.seedsArePath) areas[1] = measuredArea(measure);
    // The step takes the seeds; the reading keeps the path, which holds the same points when the
    // seeds were read from it.
    now.push_back(snapshot.seedsArePath ? toSceneContour(snapshot, std::move(snapshot.seedsWorld))
                                        : toSceneContour(snapshot));
    // The state that follows shows this contour as it is now: it takes this reading and measure.
    _freshSnapshot = FreshSnapshot{*at, std::move(snapshot), std::move(measure)};
  }
  // Kept at the first edit only (try_emplace copies nothing when it is there).
  if (_labels.count(id)) _loadedSeedsOfEdited.try_emplace(id, before[0].seedsWorld);
  // Both lists hold the one contour, before and after, so the step costs the points of that
  // contour and not those of the whole list.
  std::optional<ViewEditStep> step = diffContourLists(std::move(before), std::move(now));
  if (!step) return;
  step->what = editWords(*step, replacedWhole, areas);
  // Lists of one contour say nothing about the order or selection of the real list, and restore
  // uses only the two contour lists.
  step->orderBefore.clear();
  step->orderAfter.clear();
  step->selectedBefore.clear();
  step->selectedAfter.clear();
  ViewHistoryStep kept;
  static_cast<ViewEditStep&>(kept) = std::move(*step);
  // A new edit ends the redo branch. Past 200 steps the oldest is dropped, so the 201st edit can
  // no longer be followed by an undo of the first.
  _undo.push_back(std::move(kept));
  if (_undo.size() > kMaxUndoSteps) _undo.pop_front();
  _redo.clear();
  _stepped.reset();
  // The entry still shown for the version at the press belongs to the side just left. The step
  // lies on the undo side, hence false, and no kept entry exists yet for the new side.
  if (atPress) _stepped = SteppedContour{id, *atPress, false, std::nullopt};
}

void ViewDocument::keepLeftSide(bool onRedoSide, int id, KeptShown kept) {
  // Only the top step of the side is considered, and only if it changes this one contour on both
  // sides; otherwise the entry is dropped.
  ViewHistoryStep* step = onRedoSide ? (_redo.empty() ? nullptr : &_redo.back())
                                     : (_undo.empty() ? nullptr : &_undo.back());
  if (step && step->before.size() == 1 && step->after.size() == 1 && step->before[0].id == id &&
      step->after[0].id == id)
    step->left = std::move(kept);
}

std::string ViewDocument::preview() {
  // Without a foreseen release the press's outcome is shown, which is null in the JSON when it is
  // empty.
  const std::optional<Session::ForeseenRelease> foreseen = _session->foreseeRelease();
  const std::string outcome = !foreseen                                         ? _pressOutcome
                              : foreseen->outcome.result == EditResult::Applied ? "applied"
                                                                                : "refused";
  std::string text =
      "{\"outcome\":" + outcomeOrNull(outcome).dump() + ",\"reason\":" +
      (outcome == "refused" && foreseen ? json(refusalText(foreseen->outcome)) : json(nullptr))
          .dump() +
      // The release would put the stroke in place of the whole contour: the page says so plainly.
      ",\"wholeContour\":" +
      (outcome == "applied" && foreseen->outcome.replacesWholeContour ? "true" : "false") +
      ",\"contours\":[";
  // The splice's indices count points of the target's path, so they are used only when the path
  // read at the press has the length the splice was worked out for.
  if (outcome == "applied" && foreseen->splice && _targetAtPress &&
      foreseen->splice->targetPoints == _targetAtPress->pathPointsWorld.size()) {
    const ReleaseSplice& splice = *foreseen->splice;
    text += json{{"id", _targetAtPress->id},
                 {"start", splice.start},
                 {"end", splice.end},
                 {"wraps", splice.wraps}}
                .dump();
    // Takes off the closing brace of the dumped object so that the long point lists can be written
    // straight into the text; the brace is put back after the last run.
    text.pop_back();
    text += ",\"inserted\":" + numbersText(devicePoints(*_session, splice.insertedWorld)) +
            ",\"replaced\":[";
    const PreviewOutline& outline = previewOutline();
    const std::vector<double>& device = outline.device ? *outline.device : outline.ownDevice;
    bool first = true;
    for (const PathRun& run : replacedRuns(splice, _targetAtPress->closed)) {
      if (!first) text += ',';
      first = false;
      // Drawn only: as many points as the screen shows.
      appendNumbers(text, thinnedRunFrom(device, outline.thinned, run.first, run.count));
    }
    text += "]}";
  }
  return text + "]}";
}

// Thinning the whole outline is the costly part, so it is kept between drags and made again only
// when the target's version, its point count, the view or the slice differs. The device path is
// chosen anew on every call. Needs a target from the press.
const ViewDocument::PreviewOutline& ViewDocument::previewOutline() {
  const int id = _targetAtPress->id;
  const auto atPress =
      std::find_if(_versionsAtPress.begin(), _versionsAtPress.end(),
                   [&](const ContourVersion& v) { return v.id == id && !v.created; });
  const std::size_t n = _targetAtPress->pathPointsWorld.size();
  const std::string key = viewKey();
  const int slice = _session->sliceList().getSlice();
  // The shown path is the target's device path when it was made from the same points in this
  // view; only then is it taken, each time, as the state may have made the entry again since.
  const auto shown = _shown.find(id);
  // The device path holds x and y for each point, so n path points need 2n numbers; a contour that
  // is not drawn has none and fails this test.
  const std::vector<double>* shownDevice =
      atPress != _versionsAtPress.end() && shown != _shown.end() &&
              shown->second.version.sameGeometry(*atPress) && _shownViewKey == key &&
              _shownSlice == slice && shown->second.devicePath.size() == 2 * n
          ? &shown->second.devicePath
          : nullptr;
  const bool same = _previewOutline && atPress != _versionsAtPress.end() &&
                    _previewOutline->version.sameGeometry(*atPress) &&
                    _previewOutline->viewKey == key && _previewOutline->slice == slice &&
                    _previewOutline->points == n;
  if (!same) {
    PreviewOutline outline;
    if (atPress != _versionsAtPress.end()) outline.version = *atPress;
    outline.viewKey = key;
    outline.slice = slice;
    outline.points = n;
    if (!shownDevice) outline.ownDevice = devicePoints(*_session, _targetAtPress->pathPointsWorld);
    outline.thinned = thinnedPath(shownDevice ? *shownDevice : outline.ownDevice,
                                  _targetAtPress->closed, kDrawnPixels);
    _previewOutline = std::move(outline);
  } else if (!shownDevice && _previewOutline->ownDevice.size() != 2 * n) {
    // The thinning was made while the shown path served, so no own copy was kept. It is still
    // valid; only the points it refers to have to be made.
    _previewOutline->ownDevice = devicePoints(*_session, _targetAtPress->pathPointsWorld);
  }
  // Points into _shown or is null, and may dangle once that entry is made again, which is why it
  // is set on each call.
  _previewOutline->device = shownDevice;
  return *_previewOutline;
}

std::string ViewDocument::strokeText() {
  const std::vector<ContourVersion> versions = _session->versions();
  for (std::size_t i = 0; i < versions.size(); ++i)
    if (versions[i].created)
      // Its path alone: reading its seeds would make the host fill the stroke's whole spline
      // again at the next drag.
      return numbersText(devicePoints(*_session, _session->pathPointsAt(i)));
  return "null";
}

std::string ViewDocument::cancelStroke(const ViewClient& client) {
  // Another page's request falls through to the plain state, without touching the stroke or the
  // revision.
  if (_session->isDrawing() && client.page == _strokePage) {
    _session->abandonStroke();
    _lastOutcome = "cancelled";
    _lastReason.clear();
    ++_revision;
    _strokeEvents.clear();
    _pressOutcome.clear();
    _strokePage.clear();
  }
  return stateText(client);
}

// Works on the shown slice through the session's own mapping and changes nothing, so it needs no
// idle check and no new revision.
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
    // Rounded down rather than cut off: -0.2 gives -1 and lies outside, where a cast alone would
    // give voxel 0. With a size of 512, 511.9 gives 511 and is inside, 512.0 is outside.
    const double v = std::floor(voxel[k]);
    inside = inside && v >= 0.0 && v < size[k];
    index[k] = inside ? static_cast<int>(v) : 0;
  }
  json value = nullptr;
  const SceneImage& values = _session->scene().image;
  if (inside && hasImageValues(image, values))
    value = imageValue(image, values, index[0], index[1], index[2]);
  return {{"world", json::array({world[0], world[1], world[2]})},
          {"voxel", inside ? json::array({index[0], index[1], index[2]}) : json(nullptr)},
          {"value", value}};
}

// A device position takes precedence over an id and is matched against the paths as the page sees
// them, so the shown entries are brought up to date first. An id that no shown contour has is
// refused before the selection changes.
std::string ViewDocument::select(const SelectRequest& request, const ViewClient& client) {
  requireIdle("select a contour");
  std::optional<int> id = request.id;
  if (request.devicePos) {
    refreshShown();
    std::vector<PickableContour> pickable;
    for (int shownId : _order) {
      const ShownContour& shown = _shown.at(shownId);
      // Contours without a device path are not drawn and so cannot be picked.
      if (shown.devicePath.empty()) continue;
      PickableContour p;
      p.id = shownId;
      p.closed = shown.version.closed;
      for (std::size_t k = 0; k + 1 < shown.devicePath.size(); k += 2)
        p.pathDevice.push_back({shown.devicePath[k], shown.devicePath[k + 1]});
      pickable.push_back(std::move(p));
    }
    id = pickContour(pickable, *request.devicePos);
  }
  if (request.id && !_shown.count(*request.id))
    throw RequestError("/id: there is no contour " + std::to_string(*request.id));
  _session->selectOnly(id);
  _lastOutcome.clear();
  _lastReason.clear();
  ++_revision;
  return stateText(client);
}

std::string ViewDocument::setFields(const SceneFields& fields, const ViewClient& client) {
  requireIdle("change the settings");
  _session->setFields(fields);
  ++_revision;
  return stateText(client);
}

std::string ViewDocument::setView(const ViewRequest& request, const ViewClient& client) {
  requireIdle("move the view");
  // Checked before anything is set, so a refused slice leaves viewport, zoom and pan as they were.
  // With 40 slices, 0 to 39 are accepted.
  if (request.slice) {
    const int slices = _session->sliceList().getNumSlices();
    if (*request.slice < 0 || *request.slice >= slices)
      throw RequestError("/slice: slice " + std::to_string(*request.slice) +
                         " is outside the image's slices 0.." + std::to_string(slices - 1));
  }
  const ml::View2DSliceList& view = _session->sliceList();
  // Zoom and pan are set together; the one the request leaves out keeps its present value, read
  // before the viewport is set.
  const double zoom = request.zoom ? *request.zoom : view.getZoom();
  const Vec2 pan =
      request.panDevice ? *request.panDevice : Vec2{view.getPan()[0], view.getPan()[1]};
  if (request.viewport) _session->setViewport((*request.viewport)[0], (*request.viewport)[1]);
  _session->setViewPlacement(zoom, pan);
  if (request.slice) _session->setSlice(*request.slice);
  // An empty window is a request of its own, for the slice's whole range, so a separate flag tells
  // it from no change.
  if (request.setWindow) _window = request.window;
  ++_revision;
  return stateText(client);
}

// Puts one side of a step into the session's list and prepares the hints for the next state. The
// caller moves the step to the other history only afterwards, so a throw leaves it where it was.
void ViewDocument::restore(ViewHistoryStep& step, bool undo) {
  // A step holds the one contour an edit changed, put back in its place in the list.
  const std::vector<SceneContour>& coming = undo ? step.before : step.after;
  std::optional<PathBefore> pathBefore;
  std::optional<SteppedContour> stepped;
  if (coming.size() == 1) {
    // What the page was shown of the side the list comes to, when it was made in this view, is
    // taken whole; else the path shown now tells which points keep their place.
    const bool keptHere = step.left && step.left->viewKey == viewKey() &&
                          step.left->slice == _session->sliceList().getSlice();
    // Version and path are read before the list is rewritten, as they describe the side being
    // left. After an undo the step will lie on the redo side, which is what the undo flag records.
    const std::vector<ContourVersion> versions = _session->versions();
    for (std::size_t i = 0; i < versions.size(); ++i)
      if (versions[i].id == coming[0].id && !versions[i].created) {
        stepped = SteppedContour{coming[0].id, versions[i], undo, std::move(step.left)};
        if (!keptHere) pathBefore = PathBefore{versions[i], _session->pathPointsAt(i)};
      }
  }
  step.left.reset();
  if (!_session->rewriteContours(coming))
    throw ViewConflict("the contour of this step is no longer in the list");
  _pathBefore = std::move(pathBefore);
  _stepped = std::move(stepped);
  _lastOutcome.clear();
  _lastReason.clear();
  ++_revision;
}

std::string ViewDocument::undo(const ViewClient& client) {
  requireIdle("undo");
  requireCurrent(client, "undo");
  if (_undo.empty()) throw ViewConflict("there is no edit to undo");
  // The reference into the history must stay valid during restore, so the step is moved over only
  // once it has succeeded.
  restore(_undo.back(), true);
  _redo.push_back(std::move(_undo.back()));
  _undo.pop_back();
  return stateText(client);
}

std::string ViewDocument::redo(const ViewClient& client) {
  requireIdle("redo");
  requireCurrent(client, "redo");
  if (_redo.empty()) throw ViewConflict("there is no edit to redo");
  restore(_redo.back(), false);
  _undo.push_back(std::move(_redo.back()));
  _redo.pop_back();
  return stateText(client);
}

std::string ViewDocument::sceneFileText() {
  Scene scene = _session->scene();
  // The session's scene holds no contours, so the present ones are filled in; the slice is
  // likewise read from the view, which may have moved.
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
    // The JSON object keeps insertion order, so it is built again to put the series first; adding
    // the key to the old object would place it last.
    json reordered;
    reordered["dicom"] = dicom;
    for (auto& [key, value] : file.items()) reordered[key] = value;
    file = reordered;
  }
  return dumpReadable(file);
}

// Holds pointers to the image and its description but the slice list and window by value, so later
// view changes do not reach a source already handed out.
SliceSource ViewDocument::sliceSource() const {
  // The scene's image description is never changed after the session is made.
  return {&_session->image(), &_session->scene().image, _session->sliceList(), _window};
}

std::string ViewDocument::sliceKey() const {
  // The serial sets documents apart. Document 3 on slice 42 gives 3, the orientation's name and
  // 42, joined by slashes; the window follows only when one is set.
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
  // The contours are temporary copies, so their seeds can be moved into the map. It holds every
  // contour of the list by id, edited or not.
  for (SceneContour& c : currentContours()) seeds[c.id] = std::move(c.seedsWorld);
  return saveStructureSet(*link, seeds, label);
}

std::string ViewDocument::structureSetFileName() const {
  const std::shared_ptr<const DicomLink>& link = _session->scene().dicomLink;
  return link && link->structureSet ? editedFileName(link->structureSet->file) : std::string();
}

}  // namespace braxcso
