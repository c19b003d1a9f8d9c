// BRAXCSOProcessor: module set-up, runtime type, event handling and the splice of a finished
// stroke into its target contour. The geometry helpers live in mlBRAXCSOProcessorGeometry.cpp.
#include "mlBRAXCSOProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOMath.h"
#include "CSO/CSOProcessorData.h"
#include "CSO/CSOSeedPoint.h"
#include "Framework/mlErrorOutput.h"
#include "Framework/mlFields.h"
#include "Framework/mlLibrary.h"
#include "Viewer/SoView2D.h"

namespace ml {

namespace {

constexpr const char* kProcessorName = "CSOModifyProcessor";
constexpr const char* kParentTypeName = "CSOProcessor";
constexpr const char* kDefaultTypeName = "BRAXCSOProcessor";
constexpr const char* kUninitializedTypeName = "<Name of Uninitialized Type>";
constexpr const char* kUninitializedTypeReason =
    "Returning '<Name of Uninitialized Type>'instead of real type name since type is not "
    "initialized. Did you forget to call 'BRAXCSOProcessor::initClass' during library "
    "initialization?";

// Fixed identifiers of the two reports this file can raise; the host shows them as error code and
// line so that a report can be traced back to its cause.
constexpr int kUninitializedTypeErrorCode = 39;
constexpr int kUninitializedTypeReportLine = 25;
constexpr int kMissingFieldContainerReportLine = 42;
constexpr int kMissingFieldContainerErrorCode = 41;

const char* const kFilterModeItems[] = {"X", "Y"};

// Pen cursor of the viewer, shown while the tool is active.
constexpr int kDrawCursorShape = SoViewerElement::CURSOR_PEN;

// A drag point joins the stroke only once the pointer has moved at least 2 device pixels from the
// stroke's last seed point; closer points add noise to the freehand line without adding shape.
// Compared squared, so no square root is taken.
constexpr float kMinDragDistancePixels = 2.0f;
constexpr float kMinDragDistanceSquaredPixels = kMinDragDistancePixels * kMinDragDistancePixels;

// The stroke's voxel box is widened by half a voxel before it is compared with other boxes: a
// stroke drawn exactly on a slice plane and a contour on the same plane can otherwise miss each
// other by rounding.
constexpr float kStrokeBoxMarginVoxels = 0.5f;

// Stroke and target planes count as parallel when the absolute cosine of the angle between their
// normals exceeds this (about 2.56 degrees); a larger tilt means the stroke was drawn in another
// slice orientation than the contour.
constexpr double kMinParallelNormalDot = 0.999;

// A stroke needs more than its two press seeds: the press places two seeds at the same position,
// so only a stroke with at least one accepted drag point has a shape to splice.
constexpr unsigned int kMinSpliceSeedPoints = 3;

bool isFinitePoint(const Tvec3<double>& worldPos) {
  return std::isfinite(worldPos[0]) && std::isfinite(worldPos[1]) && std::isfinite(worldPos[2]);
}

bool allPointsFinite(const std::vector<Tvec3<double>>& worldPoints) {
  return std::all_of(worldPoints.begin(), worldPoints.end(), isFinitePoint);
}

}  // namespace

RuntimeType* BRAXCSOProcessor::_classType = nullptr;

// ---------------------------------------------------------------------------------------------
// Runtime type

void BRAXCSOProcessor::initClass(const char* text, const char* typeName) {
  _classType = Runtime::initType(_classType, kParentTypeName, text,
                                 typeName ? typeName : kDefaultTypeName, createCB);
}

// Always destroys the default name: the library registers under no other.
void BRAXCSOProcessor::destroyClass() {
  Runtime::destroyType(kDefaultTypeName);
}

RuntimeType* BRAXCSOProcessor::getClassTypeId() {
  return _classType;
}

// Nothrow allocation gives null instead of an exception when no storage can be had; should the
// constructor throw, the matching nothrow delete releases the storage and the exception passes on.
void* BRAXCSOProcessor::createCB() {
  Base* processor = new (std::nothrow) BRAXCSOProcessor();
  return static_cast<void*>(processor);
}

const RuntimeType* BRAXCSOProcessor::getTypeId() const {
  return _classType;
}

const char* BRAXCSOProcessor::getTypeIdName() const {
  if (_classType != nullptr && MLAlwaysFalse == 0) return _classType->getName();
  MLErrorOutput.printAndNotify(ML_ERROR_MESSAGE, "ML", "Function=", kDefaultTypeName,
                               kUninitializedTypeErrorCode, kUninitializedTypeReason, __FILE__,
                               kUninitializedTypeReportLine, nullptr, nullptr);
  return kUninitializedTypeName;
}

// ---------------------------------------------------------------------------------------------
// Module

BRAXCSOProcessor::BRAXCSOProcessor() : CSOProcessor(kProcessorName, 0, 0) {
  _currentPosition = Tvec3<double>(0.0, 0.0, 0.0);

  // The viewer finds the processor through the data object of the processor-data field. A module
  // without fields has no such field; its data object is still told, so it is never stale.
  CSOProcessorData* processorData =
      _processorDataFld ? dynamic_cast<CSOProcessorData*>(_processorDataFld->getBaseValue())
                        : getProcessorData();
  if (processorData) processorData->setProcessor(this);
  _interactionCount = 0;

  handleNotificationOff();
  FieldContainer* fields = getFieldContainer();
  if (!fields) {
    MLPrintAndNotifyFatal(__FILE__, kMissingFieldContainerReportLine,
                          kMissingFieldContainerErrorCode);
  } else {
    _filteringOnFld = fields->addBool("filteringOn");
    if (_filteringOnFld) _filteringOnFld->setBoolValue(false);
    _filterModeFld = fields->addEnum("filterMode", kFilterModeItems, std::size(kFilterModeItems));
    _discardIntersectingContoursFld = fields->addBool("discardIntersectingContours");
    if (_discardIntersectingContoursFld) _discardIntersectingContoursFld->setBoolValue(false);
  }

  _strokeCSO = nullptr;
  _csoList = nullptr;
  _isEditing = false;
  _targetCSO = nullptr;
  resetInteractionState();
  if (_interactionModeFld) _interactionModeFld->setEnumValue(INTERACTION_MODE_EDIT);
  handleNotificationOn();
}

// A stroke still in the list stays there: the list owns it.
BRAXCSOProcessor::~BRAXCSOProcessor() = default;

void BRAXCSOProcessor::handleNotification(Field* field) {
  CSOBaseModule::handleNotification(field);
}

void BRAXCSOProcessor::activateAttachments() {
  CSOBaseModule::activateAttachments();
}

bool BRAXCSOProcessor::needsMemoryImage() const {
  return false;
}

bool BRAXCSOProcessor::isCurrentlyGenerating() const {
  return false;
}

bool BRAXCSOProcessor::isCurrentlyEditing() const {
  return _isEditing;
}

bool BRAXCSOProcessor::couldCloseCSO() const {
  return true;
}

void BRAXCSOProcessor::resetInteractionState() {
  if (_isStrokeInList()) _csoList->removeCSO(_strokeCSO, false);
  _strokeCSO = nullptr;
  _strokeCSOId = 0;
  _isEditing = false;
}

// Outside a traversal the viewer has no action and so no state to set the cursor in.
void BRAXCSOProcessor::triggerSetMouseCursor(SoView2D* view2D, bool flag) {
  if (!flag || !view2D) return;
  SoAction* action = view2D->getAction();
  if (!action) return;
  SoViewerElement::setCursor(action->getState(), kDrawCursorShape);
}

bool BRAXCSOProcessor::_getFilteringOn() const {
  return _filteringOnFld ? _filteringOnFld->getBoolValue() : false;
}

BRAXCSOProcessor::MonotonicFilterModes BRAXCSOProcessor::_getFilterMode() const {
  return (_filterModeFld && _filterModeFld->getEnumValue() == FILTER_MODE_Y) ? FILTER_MODE_Y
                                                                             : FILTER_MODE_X;
}

bool BRAXCSOProcessor::_getDiscardIntersectingContours() const {
  return _discardIntersectingContoursFld ? _discardIntersectingContoursFld->getBoolValue() : false;
}

// Compares the pointer with the list's CSO of the remembered id, so a CSO that someone removed
// since the press (its pointer may dangle) is never dereferenced.
bool BRAXCSOProcessor::_isInCurrentList(const CSO* cso, int csoId) const {
  return cso != nullptr && _csoList != nullptr && _csoList->getCSOById(csoId) == cso;
}

bool BRAXCSOProcessor::_isStrokeInList() const {
  return _isInCurrentList(_strokeCSO, _strokeCSOId);
}

bool BRAXCSOProcessor::_isTargetInList() const {
  return _isInCurrentList(_targetCSO, _targetCSOId);
}

// ---------------------------------------------------------------------------------------------
// Interaction

bool BRAXCSOProcessor::process(CSOList* csoList, const Tvec3<double>& worldPosition,
                               int /*interactionId*/, CSO* /*hitCSO*/,
                               CSOSeedPoint* /*hitSeedPoint*/, CSOPathPoints* /*hitPathPoints*/,
                               SoView2D* /*view2D*/, View2DSliceList* sliceList,
                               View2DEvent* /*event*/, _View2DEventPhase phase,
                               CSOBoundingBox /*sliceVoxelBox*/, int /*mouseButton*/,
                               bool /*shiftPressed*/) {
  int mask = CSOList::NOTIFICATION_NONE;
  _csoList = csoList;
  _currentPosition = worldPosition;
  // Without a list there is nothing to draw into, splice into or notify.
  if (!_csoList) return false;

  switch (phase) {
    case EVENT_PRESS:
      _handlePress();
      break;
    case EVENT_DRAG:
      mask |= _handleDrag(sliceList);
      break;
    case EVENT_RELEASE:
      mask |= _handleRelease(sliceList);
      break;
    default:
      break;
  }

  const bool notify = mask > CSOList::NOTIFICATION_NONE;
  if (notify) _csoList->notifyObservers(mask);
  return notify;
}

void BRAXCSOProcessor::_handlePress() {
  // A press while drawing means the release never came; drop that stroke so it cannot linger.
  if (_strokeCSO || _isEditing) resetInteractionState();

  CSO* selected = _csoList->getSelectedCSOAt(0);
  if (!selected) {
    _isEditing = false;
    _targetCSO = nullptr;
    _targetCSOId = 0;
    return;
  }
  if (!selected->getEditableState()) {
    _targetCSO = nullptr;
    _targetCSOId = 0;
    return;
  }
  _targetCSO = selected;
  _targetCSOId = selected->getId();
  _isEditing = true;

  _strokeCSO = _addCSO(_csoList, "", false);
  if (!_strokeCSO) {
    _isEditing = false;
    return;
  }
  _strokeCSOId = _strokeCSO->getId();
  _strokeCSO->setMarkerMode(0);
  _strokeCSO->setColor(_targetCSO->getColor());
  // Two seeds at the press position: the stroke is a line from the first seed to the moving last
  // one from the start.
  for (int seed = 0; seed < 2; ++seed)
    _strokeCSO->appendSeedPoint()->worldPosition = _currentPosition;
  _strokeCSO->insertPathPointsEndStart();
}

int BRAXCSOProcessor::_handleDrag(View2DSliceList* sliceList) {
  if (!_isEditing) return CSOList::NOTIFICATION_NONE;
  const CSOSeedPoint* lastSeed = _isStrokeInList() ? _strokeCSO->getLastSeedPoint() : nullptr;
  if (lastSeed) {
    const float distanceSquared =
        _getScreenDistance(sliceList, lastSeed->worldPosition, _currentPosition);
    if (distanceSquared >= kMinDragDistanceSquaredPixels) {  // NaN fails
      _strokeCSO->appendSeedAndPathPoint(_currentPosition);
      CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(_strokeCSO, 1);
    }
  }
  return CSOList::NOTIFICATION_REPAINT;
}

int BRAXCSOProcessor::_handleRelease(View2DSliceList* sliceList) {
  int mask = CSOList::NOTIFICATION_NONE;
  const bool strokeInList = _isStrokeInList();
  if (_isEditing && _isTargetInList() && strokeInList &&
      _strokeCSO->numSeedPoints() >= kMinSpliceSeedPoints) {
    if (SpliceStrokeIntoTarget(sliceList)) {
      mask |= CSOList::NOTIFICATION_CSO_FINISHED;
      mask |= CSOList::NOTIFICATION_GROUP_FINISHED;
    }
  }
  if (strokeInList) _csoList->removeCSO(_strokeCSO, false);
  _strokeCSO = nullptr;
  _strokeCSOId = 0;
  _isEditing = false;
  mask |= CSOList::NOTIFICATION_REPAINT;
  return mask;
}

// ---------------------------------------------------------------------------------------------
// Splice

bool BRAXCSOProcessor::SpliceStrokeIntoTarget(View2DSliceList* sliceList) {
  if (!_strokeCSO || !_targetCSO || !_csoList) return false;

  // Both must be planar, and the stroke must not cross itself.
  Tvec3<double> strokeNormal(0.0, 0.0, 0.0);
  Tvec3<double> targetNormal(0.0, 0.0, 0.0);
  if (!_strokeCSO->isInPlane(strokeNormal)) return false;
  if (CSOMath::isSelfIntersecting(_strokeCSO)) return false;
  if (!_targetCSO->isInPlane(targetNormal)) return false;

  Tmat4<double> worldToVoxel;
  FillWorldToVoxelMatrixFromSliceList(sliceList, worldToVoxel);

  CSOBoundingBox strokeVoxelBox(_strokeCSO->getVoxelBoundingBox(worldToVoxel));
  strokeVoxelBox.augment(kStrokeBoxMarginVoxels);
  bool accepted = false;
  if (strokeVoxelBox.intersects(_targetCSO->getVoxelBoundingBox(worldToVoxel))) {
    accepted = std::fabs(targetNormal.dot(strokeNormal)) > kMinParallelNormalDot;  // NaN fails
  }

  // The stroke in world coordinates; a non-finite point would find no nearest target point and
  // derail the section search, so such a stroke is refused here.
  PointSequence stroke;
  _strokeCSO->fillPathPointCoordinatesFlattened(stroke);
  if (stroke.empty() || !allPointsFinite(stroke)) return false;
  if (_getFilteringOn()) MonotonicFilter(sliceList, stroke, _getFilterMode());
  if (stroke.empty()) return false;

  // Everything is turned about the stroke's first point into the stroke's plane.
  const Tvec3<double> referenceWorldPos = stroke.front();
  const float referenceZ = static_cast<float>(referenceWorldPos[2]);
  Rotation toPlane(strokeNormal, Tvec3<double>(0.0, 0.0, 1.0));
  ProjectPointsForward(stroke, referenceWorldPos, toPlane);
  // Turning points about a far-away reference can overflow; a point lost to infinity here would
  // later be dropped from the rebuilt target, so such an edit is refused while nothing has changed.
  if (!allPointsFinite(stroke)) return false;

  if (accepted && _getDiscardIntersectingContours()) {
    const unsigned int numCSOs = _csoList->numCSO();
    for (unsigned int i = 0; i < numCSOs && accepted; ++i) {
      CSO* other = _csoList->getCSOAt(i);
      if (!other || other == _targetCSO || other == _strokeCSO) continue;
      if (!strokeVoxelBox.intersects(other->getVoxelBoundingBox(worldToVoxel))) continue;
      PointSequence otherPoints;
      other->fillPathPointCoordinatesFlattened(otherPoints);
      // A closed contour's path lists each point once; its edge from the last point back to the
      // first is as real as any other, so the chain gets the first point again at its end.
      if (other->isClosed() && otherPoints.size() >= 2) otherPoints.push_back(otherPoints.front());
      ProjectPointsForward(otherPoints, referenceWorldPos, toPlane);
      accepted = !ContoursIntersect(otherPoints, stroke);
    }
  }
  if (!accepted) return false;

  PointSequence target;
  _targetCSO->fillPathPointCoordinatesFlattened(target);
  if (!allPointsFinite(target)) return false;
  ProjectPointsForward(target, referenceWorldPos, toPlane);
  if (!allPointsFinite(target)) return false;

  const SpliceRange range = FindClosestStartEndIndices(stroke, target);
  // An end or the middle without a nearest target point (-1) would shift the walk below by one or
  // pick the wrong side of the contour; only an empty target may come without one (it becomes the
  // stroke alone).
  if (!target.empty() && (range.start < 0 || range.middle < 0 || range.end < 0)) return false;

  // Let the stroke run in the target's index order through the replaced section.
  if ((range.wraps && range.end > range.start) || (!range.wraps && range.start > range.end)) {
    std::reverse(stroke.begin(), stroke.end());
  }

  PointSequence spliced = _buildSplicedSequence(target, range.removalSet, stroke);
  toPlane.conjugate();
  ProjectPointsBackwards(spliced, referenceZ, referenceWorldPos, toPlane);
  // The target's rebuild takes only finite seed points: every point must survive the way back.
  if (!allPointsFinite(spliced)) return false;

  _rewriteTarget(spliced);
  return true;
}

// Walks the target and the ascending removal set together: target points before the first removed
// index, then the stroke, then the target points after the walk stopped. For a wrapping section
// this leaves the points strictly inside the kept range followed by the stroke.
BRAXCSOProcessor::PointSequence BRAXCSOProcessor::_buildSplicedSequence(
    const PointSequence& target, const std::set<int>& removalSet, const PointSequence& stroke) {
  PointSequence spliced;
  spliced.reserve(stroke.size() + target.size());
  auto removed = removalSet.begin();
  std::size_t i = 0;
  for (; i < target.size() && removed != removalSet.end(); ++i) {
    if (static_cast<int>(i) < *removed) {
      spliced.push_back(target[i]);
    } else {
      ++removed;  // index i is replaced by the stroke
    }
  }
  spliced.insert(spliced.end(), stroke.begin(), stroke.end());
  for (; i < target.size(); ++i) spliced.push_back(target[i]);
  return spliced;
}

// Every point becomes a seed, joined by straight path points; a closed target is closed again.
void BRAXCSOProcessor::_rewriteTarget(const PointSequence& worldPoints) {
  const bool closed = _targetCSO->isClosed();
  _targetCSO->setInsertRemoveSeedPoint();
  _targetCSO->removeAllSeedAndPathPoints();
  for (const Tvec3<double>& worldPos : worldPoints) _targetCSO->appendSeedAndPathPoint(worldPos);
  if (closed) _targetCSO->setIsClosed(true);
  CSOGeneratePathPoints::fillAllPathPointsLinear(_targetCSO, 1);
  _targetCSO->pathChanged();
}

}  // namespace ml
