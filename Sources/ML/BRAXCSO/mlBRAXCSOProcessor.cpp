// BRAXCSOProcessor: module set-up, runtime type, event handling and the splice of a finished
// stroke into its target contour. The geometry helpers live in mlBRAXCSOProcessorGeometry.cpp.
#include "mlBRAXCSOProcessor.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOProcessorData.h"
#include "CSO/CSOSeedPoint.h"
#include "Framework/mlErrorOutput.h"
#include "Framework/mlFields.h"
#include "Framework/mlLibrary.h"
#include "Viewer/SoView2D.h"
#include "mlBRAXCSOChainCrossing.h"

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

  _strokeCSO.forget();
  _csoList = nullptr;
  _isEditing = false;
  _targetCSO.forget();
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
  if (_strokeCSO.isIn(_csoList)) _csoList->removeCSO(_strokeCSO.cso, false);
  _strokeCSO.forget();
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

void BRAXCSOProcessor::RememberedCSO::remember(CSO* c) {
  cso = c;
  id = c ? c->getId() : 0;
}

// Compares the pointer with the list's CSO of the remembered id, so a CSO that someone removed
// since (its pointer may dangle) is never dereferenced.
bool BRAXCSOProcessor::RememberedCSO::isIn(const CSOList* list) const {
  return cso != nullptr && list != nullptr && list->getCSOById(id) == cso;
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
  if (_strokeCSO.cso || _isEditing) resetInteractionState();

  CSO* selected = _csoList->getSelectedCSOAt(0);
  if (!selected) {
    _isEditing = false;
    _targetCSO.forget();
    return;
  }
  if (!selected->getEditableState()) {
    _targetCSO.forget();
    return;
  }
  _targetCSO.remember(selected);
  _isEditing = true;

  CSO* stroke = _addCSO(_csoList, "", false);
  if (!stroke) {
    _isEditing = false;
    return;
  }
  _strokeCSO.remember(stroke);
  stroke->setMarkerMode(0);
  stroke->setColor(selected->getColor());
  // Two seeds at the press position: the stroke is a line from the first seed to the moving last
  // one from the start.
  for (int seed = 0; seed < 2; ++seed) stroke->appendSeedPoint()->worldPosition = _currentPosition;
  stroke->insertPathPointsEndStart();
}

int BRAXCSOProcessor::_handleDrag(View2DSliceList* sliceList) {
  if (!_isEditing) return CSOList::NOTIFICATION_NONE;
  CSO* stroke = _strokeCSO.isIn(_csoList) ? _strokeCSO.cso : nullptr;
  const CSOSeedPoint* lastSeed = stroke ? stroke->getLastSeedPoint() : nullptr;
  if (lastSeed) {
    const float distanceSquared =
        _getScreenDistance(sliceList, lastSeed->worldPosition, _currentPosition);
    if (distanceSquared >= kMinDragDistanceSquaredPixels) {  // NaN fails
      stroke->appendSeedAndPathPoint(_currentPosition);
      CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, 1);
    }
  }
  return CSOList::NOTIFICATION_REPAINT;
}

int BRAXCSOProcessor::_handleRelease(View2DSliceList* sliceList) {
  int mask = CSOList::NOTIFICATION_NONE;
  const bool strokeInList = _strokeCSO.isIn(_csoList);
  if (_isEditing && _targetCSO.isIn(_csoList) && strokeInList &&
      _strokeCSO.cso->numSeedPoints() >= kMinStrokeSeedPoints) {
    if (SpliceStrokeIntoTarget(sliceList)) {
      mask |= CSOList::NOTIFICATION_CSO_FINISHED;
      mask |= CSOList::NOTIFICATION_GROUP_FINISHED;
    }
  }
  if (strokeInList) _csoList->removeCSO(_strokeCSO.cso, false);
  _strokeCSO.forget();
  _isEditing = false;
  mask |= CSOList::NOTIFICATION_REPAINT;
  return mask;
}

// ---------------------------------------------------------------------------------------------
// Splice

bool BRAXCSOProcessor::SpliceStrokeIntoTarget(View2DSliceList* sliceList) {
  if (!_strokeCSO.cso || !_targetCSO.cso || !_csoList) return false;
  Tmat4<double> worldToVoxel;
  FillWorldToVoxelMatrixFromSliceList(sliceList, worldToVoxel);

  const StrokeFit fit = _checkStrokeFit(worldToVoxel);
  if (!fit.fits()) return false;
  const std::optional<StrokeInPlane> stroke = _strokeInPlane(sliceList, fit.strokeNormal);
  if (!stroke) return false;
  if (_getDiscardIntersectingContours() &&
      _findCrossedContour(*stroke, fit.strokeBox, worldToVoxel) != nullptr)
    return false;
  return _rebuildTarget(*stroke);
}

StrokeFit BRAXCSOProcessor::_checkStrokeFit(const Tmat4<double>& worldToVoxel) {
  return checkStrokeFit(*_strokeCSO.cso, *_targetCSO.cso, worldToVoxel);
}

std::optional<StrokeInPlane> BRAXCSOProcessor::_strokeInPlane(View2DSliceList* sliceList,
                                                              const Tvec3<double>& strokeNormal) {
  std::optional<std::size_t> filterAxis;
  if (_getFilteringOn()) filterAxis = static_cast<std::size_t>(_getFilterMode());
  return strokeInPlane(*_strokeCSO.cso, sliceList, strokeNormal, filterAxis);
}

CSO* BRAXCSOProcessor::_findCrossedContour(const StrokeInPlane& stroke,
                                           const CSOBoundingBox& strokeBox,
                                           const Tmat4<double>& worldToVoxel) {
  return findCrossedContour(*_csoList, _targetCSO.cso, _strokeCSO.cso, stroke, strokeBox,
                            worldToVoxel);
}

bool BRAXCSOProcessor::_rebuildTarget(const StrokeInPlane& stroke) {
  SplicedTarget spliced = spliceIntoTarget(stroke, *_targetCSO.cso, std::move(_spliceStorage));
  const bool applied = spliced.refusal == SpliceRefusal::None;
  if (applied) _rewriteTarget(spliced.worldPoints);
  _spliceStorage = std::move(spliced.worldPoints);
  return applied;
}

// Every point becomes a seed, joined by straight path points; a closed target is closed again.
void BRAXCSOProcessor::_rewriteTarget(const PointSequence& worldPoints) {
  CSO* target = _targetCSO.cso;
  const bool closed = target->isClosed();
  target->setInsertRemoveSeedPoint();
  target->removeAllSeedAndPathPoints();
  for (const Tvec3<double>& worldPos : worldPoints) target->appendSeedAndPathPoint(worldPos);
  if (closed) target->setIsClosed(true);
  CSOGeneratePathPoints::fillAllPathPointsLinear(target, 1);
  target->pathChanged();
}

}  // namespace ml
