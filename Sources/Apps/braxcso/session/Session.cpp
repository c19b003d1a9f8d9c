/*
 * Replays pointer events through a contour-drawing processor made by the plug-in and records, for
 * each stroke, whether its release was applied or why it was refused. Setup builds image, slice
 * view, contours and processor in that order; each event is then mapped to a position, checked if
 * it ends a stroke, given to process() and judged by the list's notifications. A list contour
 * without a scene id is taken for the new stroke, so every event ends by giving out the ids still
 * lacking. Checks are kept between events, and changes to view, fields, selection or list contours
 * drop them first.
 */
#include "session/Session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOProcessor.h"
#include "Framework/mlFields.h"
#include "Viewer/View2DEvent.h"
#include "scene/SyntheticImage.h"
#include "session/ReleaseCheck.h"

namespace braxcso {

namespace {

// Curve points between two seeds of a scene contour drawn as a spline: enough for a smooth
// outline at the zoom a person uses, few enough to keep the splice's search small.
constexpr int kSplineInteriorPointsPerSegment = 4;
constexpr int kLinearPartsPerSegment = 1;
// The viewer hands every event of a replay to the tool as a left-button event without modifiers.
constexpr int kLeftMouseButton = 1;
constexpr bool kShiftPressed = false;

ml::Tvec3<double> toTvec(const Vec3& v) {
  return ml::Tvec3<double>(v[0], v[1], v[2]);
}

ml::View2DSliceList::SliceOrientation toSliceOrientation(ViewOrientation orientation) {
  switch (orientation) {
    case ViewOrientation::Coronal:
      return ml::View2DSliceList::CORONAL;
    case ViewOrientation::Sagittal:
      return ml::View2DSliceList::SAGITTAL;
    case ViewOrientation::Axial:
      break;
  }
  return ml::View2DSliceList::AXIAL;
}

// The scene's fields go to the processor's fields of the same name; a processor of another tool
// may have none of them, and those it lacks are left out. A field of the name but of another kind
// is an error.
void setBoolField(ml::FieldContainer& fields, const char* name, bool value) {
  ml::Field* any = fields.getField(std::string(name));
  // A missing field is skipped silently, so a processor without these settings still runs; only a
  // field of the wrong kind throws.
  if (!any) return;
  auto* field = dynamic_cast<ml::BoolField*>(any);
  if (!field) throw SessionError(std::string("the processor has no boolean field '") + name + "'");
  field->setBoolValue(value);
}

void setEnumField(ml::FieldContainer& fields, const char* name, const std::string& item) {
  ml::Field* any = fields.getField(std::string(name));
  if (!any) return;
  auto* field = dynamic_cast<ml::EnumField*>(any);
  if (!field)
    throw SessionError(std::string("the processor has no enumeration field '") + name + "'");
  // An item name the field does not take ends in an exception, so a misspelt filter mode cannot
  // pass unnoticed at this point.
  if (!field->setStringValue(item))
    throw SessionError(std::string("the processor's field '") + name + "' has no item '" + item +
                       "'");
}

}  // namespace

// Turns a flag mask into names in table order, followed by the decimal value of each bit the table
// lacks, in ascending order. A mask of 0 gives an empty list.
std::vector<std::string> notificationFlagNames(int flags) {
  static const std::pair<int, const char*> kNames[] = {
      {ml::CSOList::NOTIFICATION_REPAINT, "REPAINT"},
      {ml::CSOList::NOTIFICATION_SELECTION, "SELECTION"},
      {ml::CSOList::NOTIFICATION_CSO_FINISHED, "CSO_FINISHED"},
      {ml::CSOList::NOTIFICATION_GROUP_FINISHED, "GROUP_FINISHED"},
      {ml::CSOList::NOTIFICATION_CSO_REMOVED, "CSO_REMOVED"},
  };
  std::vector<std::string> names;
  int known = 0;
  for (const auto& [flag, name] : kNames) {
    known |= flag;
    if (flags & flag) names.emplace_back(name);
  }
  // Unsigned, so that the top bit can be tested and printed like the others: an unknown bit 10
  // becomes "1024" and an unknown bit 31 "2147483648", not a negative number.
  const unsigned int unknown = static_cast<unsigned int>(flags) & ~static_cast<unsigned int>(known);
  for (unsigned int bit = 0; bit < 32; ++bit) {
    if (unknown & (1u << bit)) names.push_back(std::to_string(1u << bit));
  }
  return names;
}

Session::Session(std::shared_ptr<Plugin> plugin, Scene sceneGiven)
    : _plugin(std::move(plugin)), _scene(std::move(sceneGiven)) {
  setUp(_scene.contours);
}

Session::Session(std::shared_ptr<Plugin> plugin, Scene sceneWithoutContours,
                 const std::vector<SceneContour>& contours)
    : _plugin(std::move(plugin)), _scene(std::move(sceneWithoutContours)) {
  // The contours come only from the second argument; emptying the scene's own keeps one set from
  // being held beside the other.
  _scene.contours.clear();
  setUp(contours);
}

Session::Session(std::shared_ptr<Plugin> plugin, Scene sceneWithoutContours,
                 std::vector<SceneContour>&& contours)
    : _plugin(std::move(plugin)), _scene(std::move(sceneWithoutContours)) {
  _scene.contours.clear();
  // A named rvalue reference binds to setUp's const parameter, so the flag is what tells it that
  // the caller gave the contours up and their seeds may be freed on the way.
  setUp(contours, true);
}

// Builds the session in an order the steps depend on: the slice list needs the image, the slice
// axis needs the orientation, the voxel box needs the slice, and the processor's fields need the
// processor. Throws SessionError when the host refuses the image or a field does not fit.
// letGoOfSeeds may be true only when the caller's contours are not const and no longer needed.
void Session::setUp(const std::vector<SceneContour>& contours, bool letGoOfSeeds) {
  const Scene& scene = _scene;
  const SceneImage& img = scene.image;
  const ml::Tvec3<int> size(img.size[0], img.size[1], img.size[2]);
  // The geometry is set once without values, so that a refusal here is told apart from a refusal
  // of the values below.
  if (!_image.setImage(size, toTvec(img.voxelSize), toTvec(img.origin), img.orientation))
    throw SessionError("the host refused the scene's image geometry");
  // Values read from a file are shared with the scene, not copied: a series is held once. A
  // synthetic image's are made where a picture of it is drawn (voxelValue), since the processor
  // never reads them.
  if (img.storedValues) {
    if (!_image.setImage(size, toTvec(img.voxelSize), toTvec(img.origin), img.orientation,
                         img.storedValues))
      throw SessionError("the host refused the scene's image values");
  } else if (img.values) {
    if (!_image.setImage(size, toTvec(img.voxelSize), toTvec(img.origin), img.orientation,
                         img.values))
      throw SessionError("the host refused the scene's image values");
  }

  _sliceList.setInputImage(&_image);
  _sliceList.setSliceOrientation(toSliceOrientation(scene.view.orientation));
  const int sliceAxis = _sliceList.getSliceAxis();
  const int numSlices = img.size[static_cast<std::size_t>(sliceAxis)];
  // Without a slice in the scene the middle one is shown, by integer division: 5 slices give index
  // 2, a single slice gives 0.
  _sliceList.setSlice(scene.view.slice ? *scene.view.slice : numSlices / 2);
  _sliceList.setZoom(scene.view.zoom);
  _sliceList.setPan(ml::Tvec2<double>(scene.view.pan[0], scene.view.pan[1]));
  _sliceList.setViewport(scene.view.viewport[0], scene.view.viewport[1]);
  _view2D.setSliceList(&_sliceList);
  _view2D.setAction(&_action);

  updateSliceVoxelBox();

  // As a viewer does: the list knows the plane it is shown in.
  _list.setViewNormal(_sliceList.getWorldPlaneNormal());

  addSceneContours(contours, letGoOfSeeds);

  // Added after the scene's contours, so that building them does not count as notifications. The
  // callback holds this session's address, which is why the destructor has to remove it.
  _observerHandle = _list.addObserver([this](int flags) {
    _observedFlags |= flags;
    ++_observedCount;
  });

  _processor = _plugin->createProcessor();
  ml::FieldContainer* fields = _processor->getFieldContainer();
  if (!fields) throw SessionError("the processor has no fields");
  setBoolField(*fields, "filteringOn", scene.fields.filteringOn);
  setEnumField(*fields, "filterMode", scene.fields.filterMode);
  setBoolField(*fields, "discardIntersectingContours", scene.fields.discardIntersectingContours);
}

// Must run again after each change of slice or orientation, since process() is handed the stored
// box. For a 256 x 256 x 40 image with slice axis 2 and slice 7, the box runs from (0, 0, 7) to
// (256, 256, 8).
void Session::updateSliceVoxelBox() {
  // The voxel box of the visible slice: the whole image across, one voxel along the slice axis.
  const SceneImage& img = _scene.image;
  const int sliceAxis = _sliceList.getSliceAxis();
  ml::Tvec3<double> low(0.0, 0.0, 0.0);
  ml::Tvec3<double> high(img.size[0], img.size[1], img.size[2]);
  low[static_cast<std::size_t>(sliceAxis)] = _sliceList.getSlice();
  high[static_cast<std::size_t>(sliceAxis)] = _sliceList.getSlice() + 1;
  _sliceVoxelBox = ml::CSOBoundingBox(low, high);
}

// Appends to `cso`, so a contour that already has points must be emptied first, as rewriteContours
// does. Selection and scene id are left to the callers.
void Session::fillContour(ml::CSO& cso, const SceneContour& contour) {
  cso.reserveSeedPoints(static_cast<unsigned int>(contour.seedsWorld.size()));
  const std::vector<Vec3>& seeds = contour.seedsWorld;
  cso.appendSeedAndPathPoints(seeds.size(), [&](std::size_t i) { return toTvec(seeds[i]); });
  // Set before the path is generated, so that the generator sees the contour in its final form. A
  // contour of fewer than two seeds is not closed, whatever the scene says.
  if (contour.closed && contour.seedsWorld.size() >= 2) cso.setIsClosed(true);
  if (contour.path == PathKind::Spline)
    ml::CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(
        &cso, kSplineInteriorPointsPerSegment);
  else
    ml::CSOGeneratePathPoints::fillAllPathPointsLinear(&cso, kLinearPartsPerSegment);
  cso.setEditableState(contour.editable);
  cso.setColor(toTvec(contour.color));
  _pathOfListId[cso.getId()] = contour.path;
  // Taken after the path is generated, so that the changes made while filling are part of the
  // starting count and only later ones differ from it.
  _initialChangeCountOfListId[cso.getId()] = cso.getPathChangeCount();
}

void Session::addSceneContours(const std::vector<SceneContour>& contours, bool letGoOfSeeds) {
  int maxSceneId = 0;
  for (const SceneContour& contour : contours) {
    ml::CSO* cso = _list.addCSO();
    fillContour(*cso, contour);
    // Swapping with an empty vector gives the memory back at once, which clear() would not, so the
    // seeds of a large scene are held twice for one contour at a time. The cast is valid only
    // because the one caller that asks for this owns a non-const vector.
    if (letGoOfSeeds) std::vector<Vec3>().swap(const_cast<SceneContour&>(contour).seedsWorld);
    if (contour.selected) _list.selectCSO(cso, true);
    _idOfListId[cso->getId()] = contour.id;
    maxSceneId = std::max(maxSceneId, contour.id);
  }
  // Widened before the addition, so that a scene id equal to the largest int does not overflow.
  // Scene ids 4 and 9 make 10 the first created id; an empty scene makes it 1.
  _nextCreatedId = static_cast<long long>(maxSceneId) + 1;
}

// Rebuilds contours in place, keeping their list ids, scene ids and selection. Contours of the
// list that `contours` does not name stay as they are.
bool Session::rewriteContours(const std::vector<SceneContour>& contours) {
  forgetStrokeChecks();
  std::map<int, ml::CSO*> byId;
  for (unsigned int i = 0; i < _list.numCSO(); ++i) {
    ml::CSO* cso = _list.getCSOAt(i);
    const auto known = _idOfListId.find(cso->getId());
    if (known != _idOfListId.end()) byId[known->second] = cso;
  }
  std::set<int> seen;
  // The whole input is looked through before the first contour is touched: an id unknown to the
  // list, or one given twice, returns false with every contour unchanged.
  for (const SceneContour& contour : contours)
    if (!byId.count(contour.id) || !seen.insert(contour.id).second) return false;
  for (const SceneContour& contour : contours) {
    ml::CSO& cso = *byId[contour.id];
    cso.removeAllSeedAndPathPoints();
    // The rebuild is a new path: its change count moves, so versions() tells it apart.
    cso.pathChanged();
    fillContour(cso, contour);
  }
  return true;
}

void Session::setViewPlacement(double zoom, const Vec2& panDevice) {
  forgetStrokeChecks();
  // A zoom that is not finite and positive, or a pan that is not finite, leaves the placement as
  // it was. The kept checks are dropped even then, which only costs a new check.
  if (!std::isfinite(zoom) || !(zoom > 0.0) || !std::isfinite(panDevice[0]) ||
      !std::isfinite(panDevice[1]))
    return;
  _sliceList.setZoom(zoom);
  _sliceList.setPan(ml::Tvec2<double>(panDevice[0], panDevice[1]));
  _scene.view.zoom = zoom;
  _scene.view.pan = panDevice;
}

void Session::setViewport(int width, int height) {
  forgetStrokeChecks();
  // Accepts 1 up to and including kMaxViewportPixels on each side; anything else keeps the old
  // viewport.
  if (width < 1 || height < 1 || width > kMaxViewportPixels || height > kMaxViewportPixels) return;
  _sliceList.setViewport(width, height);
  _scene.view.viewport = {width, height};
}

void Session::setSlice(int slice) {
  forgetStrokeChecks();
  _sliceList.setSlice(slice);
  _scene.view.slice = slice;
  // After the slice list has moved, because the box is read from its current slice.
  updateSliceVoxelBox();
}

// Selects the contour with scene id `id` in the list and marks it in the scene; nullopt, or an id
// that no contour has, leaves nothing selected.
void Session::selectOnly(std::optional<int> id) {
  forgetStrokeChecks();
  _list.clearSelection();
  for (unsigned int i = 0; id && i < _list.numCSO(); ++i) {
    ml::CSO* cso = _list.getCSOAt(i);
    const auto known = _idOfListId.find(cso->getId());
    if (known != _idOfListId.end() && known->second == *id) _list.selectCSO(cso, false);
  }
  for (SceneContour& contour : _scene.contours) contour.selected = id && contour.id == *id;
}

void Session::setFields(const SceneFields& sceneFields) {
  forgetStrokeChecks();
  ml::FieldContainer* fields = _processor->getFieldContainer();
  if (!fields) throw SessionError("the processor has no fields");
  setBoolField(*fields, "filteringOn", sceneFields.filteringOn);
  setEnumField(*fields, "filterMode", sceneFields.filterMode);
  setBoolField(*fields, "discardIntersectingContours", sceneFields.discardIntersectingContours);
  // Stored last, after the setters that can throw. checkPendingRelease judges a release by this
  // copy, so it has to agree with what the processor was given.
  _scene.fields = sceneFields;
}

void Session::abandonStroke() {
  forgetStrokeChecks();
  _processor->resetInteractionState();
  _strokeListId = 0;
  _targetListId = 0;
  // A stroke that the reset leaves in the list gets an id here; without one, the next press could
  // take it for its own new stroke.
  assignIdsToNewContours();
}

void Session::replaceContours(const std::vector<SceneContour>& contours) {
  forgetStrokeChecks();
  _list.removeAllCSOs();
  // The three maps are keyed by list ids of contours just removed, so they are emptied before
  // addSceneContours fills them and restarts the created ids after the largest new one.
  _idOfListId.clear();
  _pathOfListId.clear();
  _initialChangeCountOfListId.clear();
  addSceneContours(contours);
  _scene.contours = contours;
}

// Empties only the scene's description; the list, its selection and the id maps stay.
void Session::dropSceneContours() {
  _scene.contours = {};
}

Session::~Session() {
  // The processor goes first (its code lives in the plug-in); the list keeps the contours.
  _processor.reset();
  // Removed after the processor, so that a notification sent while it is destroyed would still
  // reach a whole session.
  _list.removeObserver(_observerHandle);
}

bool Session::isDrawing() const {
  return _processor->isCurrentlyEditing();
}

// A world position given by the event wins over its device position. An event without one must
// have a device position, which is read unchecked.
ml::Tvec3<double> Session::worldPositionOf(const SceneEvent& event) const {
  if (event.worldPos) return toTvec(*event.worldPos);
  ml::Tvec3<double> worldPos;
  const Vec2& d = *event.devicePos;
  _sliceList.mapDeviceToWorld(ml::Tvec2<double>(d[0], d[1]), worldPos);
  return worldPos;
}

ml::Tvec2<double> Session::devicePositionOf(const ml::Tvec3<double>& worldPos) const {
  ml::Tvec2<double> devicePos;
  _sliceList.mapWorldToDevice(worldPos, devicePos);
  return devicePos;
}

// Carries one event to the processor and returns what it did. What depends on the state before the
// event (the position, the drawing flag, the selection, the release check) is gathered before
// process(), and the outcome is read from the notifications and the drawing state after it.
CallRecord Session::applyEvent(const SceneEvent& sceneEvent) {
  CallRecord record;
  record.eventIndex = _eventsApplied;
  record.phase = sceneEvent.phase;
  record.worldPos = worldPositionOf(sceneEvent);
  if (sceneEvent.devicePos) {
    // The plane is found at the press and reused by the stroke's later events, so a whole stroke
    // stays in one plane. Events given in world coordinates alone are passed on as they are, and
    // moves outside a stroke ignore a plane left from an earlier one.
    if (sceneEvent.phase == kPhasePress) _strokePlane = selectedContourPlane();
    if (_strokePlane && (sceneEvent.phase == kPhasePress || isDrawing()))
      record.worldPos = ontoStrokePlane(record.worldPos, *_strokePlane);
  }
  // A given device position is kept even when the world position was moved onto the stroke's
  // plane; only a missing one is computed from the world position.
  record.devicePos = sceneEvent.devicePos
                         ? ml::Tvec2<double>((*sceneEvent.devicePos)[0], (*sceneEvent.devicePos)[1])
                         : devicePositionOf(record.worldPos);
  record.wasDrawing = isDrawing();
  // Only a press starts a new interaction, so a stroke's press, drags and release share one id,
  // which is also part of what a kept check is matched by.
  if (sceneEvent.phase == kPhasePress) ++_interactionId;

  ml::View2DEvent event;
  event.devicePosition = ml::Tvec2<float>(static_cast<float>(record.devicePos[0]),
                                          static_cast<float>(record.devicePos[1]));
  // The phase type holds any int, so values other than press, drag and release pass unchanged.
  const auto phase = static_cast<ml::_View2DEventPhase>(sceneEvent.phase);
  event.phase = phase;
  event.mouseButton = kLeftMouseButton;

  const ml::CSO* pressed = sceneEvent.phase == kPhasePress ? _list.getSelectedCSOAt(0) : nullptr;
  const bool endsStroke = record.wasDrawing && sceneEvent.phase == kPhaseRelease;
  std::optional<ReleaseCheck> check;
  // Has to come before process(), after which the stroke is gone from the list. The crossing guard
  // and the splice are run here only when every guard is to be foreseen; otherwise they wait until
  // the processor has refused.
  if (endsStroke) check = checkPendingRelease();
  if (check) {
    record.foreseen = _foreseeEveryGuard ? finishPendingRelease(*check, true) : check->outcome;
  }

  // Cleared right before the call, so that the flags and the count belong to this event alone.
  _observedFlags = ml::CSOList::NOTIFICATION_NONE;
  _observedCount = 0;
  record.result = _processor->process(&_list, record.worldPos, _interactionId, nullptr, nullptr,
                                      nullptr, &_view2D, &_sliceList, &event, phase, _sliceVoxelBox,
                                      kLeftMouseButton, kShiftPressed);
  record.notifiedFlags = _observedFlags;
  record.notificationCount = _observedCount;
  record.endedStroke = endsStroke;
  record.editApplied =
      record.endedStroke && (record.notifiedFlags & ml::CSOList::NOTIFICATION_CSO_FINISHED) != 0;
  if (sceneEvent.phase == kPhasePress) {
    noteNewStroke(pressed);
    // After a press that starts no stroke, NotEditable is given only when a contour was selected
    // and is locked; every other case reads NoSelection.
    record.outcome.result = isDrawing()                               ? EditResult::InProgress
                            : pressed && !pressed->getEditableState() ? EditResult::NotEditable
                                                                      : EditResult::NoSelection;
  } else if (endsStroke) {
    // The processor's notification decides: a release that raised CSO_FINISHED is Applied whatever
    // the check foresaw. The check is asked only for the reason of a refusal, without the stroke,
    // which is no longer in the list.
    if (record.editApplied) {
      record.outcome.result = EditResult::Applied;
    } else if (const EditOutcome reason = !check ? EditOutcome{}
                                          : _foreseeEveryGuard
                                              ? record.foreseen
                                              : finishPendingRelease(*check, false);
               reason.result == EditResult::Refused) {
      record.outcome = reason;
    } else {
      // Reached when there was no check or it names no refusal, although the processor did not
      // finish a contour; NumbersOverflow is the reason recorded for all such cases.
      record.outcome.result = EditResult::Refused;
      record.outcome.refusal = Refusal::NumbersOverflow;
    }
    _strokeListId = 0;
    _targetListId = 0;
    forgetStrokeChecks();
  }
  ++_eventsApplied;
  // Must follow noteNewStroke, which knows the stroke by its missing id.
  assignIdsToNewContours();
  return record;
}

// The plane for strokes on the first selected contour, or nullopt when nothing is selected, the
// contour is locked or its points do not lie in a plane.
std::optional<StrokePlane> Session::selectedContourPlane() const {
  const ml::CSO* selected = _list.getSelectedCSOAt(0);
  if (selected == nullptr || !selected->getEditableState()) return std::nullopt;
  ml::Tvec3<double> contourNormal;
  if (!selected->isInPlane(contourNormal)) return std::nullopt;
  std::vector<ml::Tvec3<double>> points;
  selected->fillPathPointCoordinatesFlattened(points);
  const ml::Tvec3<double> normal = _sliceList.getWorldPlaneNormal();
  const int axis = _sliceList.getSliceAxis();
  ml::Tvec3<double> onSlice;
  ml::Tvec2<double> centre(0.0, 0.0);
  _sliceList.mapDeviceToWorld(centre, onSlice);
  // The last argument is half the voxel size along the slice axis, so 3 mm slices give 1.5 mm.
  return strokePlaneFor(points, contourNormal, normal, onSlice, 0.5 * _image.getVoxelSize()[axis]);
}

// Tells what a release at this moment would do, without sending an event. Gives nullopt when no
// stroke is running or its stroke or target cannot be found; a splice is included only when the
// outcome is Applied.
std::optional<Session::ForeseenRelease> Session::foreseeRelease() {
  if (!isDrawing()) return std::nullopt;
  const std::optional<ReleaseCheck> check = checkPendingRelease();
  if (!check) return std::nullopt;
  ForeseenRelease foreseen;
  // The stroke is still in the list here and has to be named, or the guard would test it against
  // itself. The section's verdict avoids a full splice on each drag.
  foreseen.outcome = finishPendingRelease(*check, true, SpliceVerdict::Section);
  if (foreseen.outcome.result != EditResult::Applied) return foreseen;
  foreseen.splice = findReleaseSplice(*check);
  // The splice found nowhere to go: the plug-in refuses such a release as overflowing numbers.
  if (!foreseen.splice) {
    foreseen.outcome.result = EditResult::Refused;
    foreseen.outcome.refusal = Refusal::NumbersOverflow;
  }
  return foreseen;
}

void Session::noteNewStroke(const ml::CSO* pressed) {
  _strokeListId = 0;
  _targetListId = 0;
  // Both ids stay 0, meaning no stroke, when the press began none or nothing was selected;
  // checkPendingRelease then gives nullopt.
  if (!isDrawing() || !pressed) return;
  _targetListId = pressed->getId();
  // The stroke is the one contour of the list that has no id yet.
  for (unsigned int i = 0; i < _list.numCSO(); ++i) {
    const ml::CSO* cso = _list.getCSOAt(i);
    if (_idOfListId.find(cso->getId()) == _idOfListId.end()) _strokeListId = cso->getId();
  }
}

// Returns the check for the stroke as it stands, running checkRelease only when the stroke or
// target differs from the kept one. The key has no fields, slice or view in it, so code that
// changes those must call forgetStrokeChecks.
std::optional<ReleaseCheck> Session::checkPendingRelease() {
  ml::CSO* stroke = _strokeListId ? _list.getCSOById(_strokeListId) : nullptr;
  ml::CSO* target = _targetListId ? _list.getCSOById(_targetListId) : nullptr;
  if (!stroke || !target) return std::nullopt;
  KeptCheck source;
  source.interactionId = _interactionId;
  source.strokeListId = _strokeListId;
  source.strokeSeeds = stroke->numSeedPoints();
  // The points themselves are part of the key, since a path can move while its number of seeds
  // stays the same.
  stroke->fillPathPointCoordinatesFlattened(source.strokePath);
  source.targetListId = _targetListId;
  source.targetChanges = target->getPathChangeCount();
  source.targetSeeds = target->numSeedPoints();
  if (!_keptCheck || !_keptCheck->sameSource(source)) {
    // The target in the plane is passed on even when the stroke has changed: it depends only on
    // the target and the stroke's frame, so a drag usually reuses it.
    source.check = checkRelease(*stroke, *target, _sliceList, _scene.fields, &_targetInPlane);
    _keptCheck = std::move(source);
  }
  return _keptCheck->check;
}

// Runs the rest of the decision, by default with the full splice. Pass strokeInList as false once
// process() has ended the stroke, so that its old list id is not looked up.
EditOutcome Session::finishPendingRelease(const ReleaseCheck& check, bool strokeInList,
                                          SpliceVerdict verdict) {
  const ml::CSO* target = _list.getCSOById(_targetListId);
  if (!target) return EditOutcome{};
  return finishRelease(
      check, _list, *target, strokeInList ? _list.getCSOById(_strokeListId) : nullptr,
      [this](const ml::CSO& cso) {
        const auto known = _idOfListId.find(cso.getId());
        // A crossed contour that has no scene id yet is reported as 0.
        return known == _idOfListId.end() ? 0 : known->second;
      },
      verdict);
}

void Session::forgetStrokeChecks() {
  _keptCheck.reset();
  _targetInPlane = {};
}

int Session::takeCreatedId() {
  // The counter is wider than int, so it can step past the largest id and stay there; from then on
  // each call takes the search below.
  if (_nextCreatedId <= std::numeric_limits<int>::max()) return static_cast<int>(_nextCreatedId++);
  // Past the largest id: the lowest one that no contour of the list has now.
  std::set<int> used;
  // The map may still hold ids of contours removed from the list; those are skipped, which makes
  // them free again. With 1, 2 and 4 in use, the result is 3.
  for (const auto& [listId, id] : _idOfListId)
    if (_list.getCSOById(listId)) used.insert(id);
  int id = 1;
  while (used.count(id)) ++id;
  return id;
}

// Contours that have an id keep it, so calling this again changes nothing.
void Session::assignIdsToNewContours() {
  for (unsigned int i = 0; i < _list.numCSO(); ++i) {
    const ml::CSO* cso = _list.getCSOAt(i);
    if (_idOfListId.find(cso->getId()) == _idOfListId.end())
      _idOfListId.emplace(cso->getId(), takeCreatedId());
  }
}

}  // namespace braxcso
