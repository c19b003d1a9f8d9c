// BRAXCSOProcessor: the interactive contour-correction tool. The user selects an editable contour,
// presses and drags a freehand stroke along the part that is wrong, and on release the stroke
// replaces the section of the contour between the contour points nearest to the stroke's ends.
#pragma once

#include <optional>

#include "CSO/CSOProcessor.h"
#include "Framework/mlRuntime.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "LinearAlgebra/mlRotation.h"
#include "mlBRAXCSOChainCrossing.h"
#include "mlBRAXCSOPointSequence.h"
#include "mlBRAXCSOSpliceGeometry.h"
#include "mlBRAXCSOSpliceOutcome.h"

namespace ml {

class BoolField;
class EnumField;
class CSO;
class CSOList;
class View2DSliceList;

// Gives the unit tests access to the processor's state.
class BRAXCSOProcessorTestAccess;

class BRAXCSOProcessor : public CSOProcessor {
 public:
  // Screen axis along which the monotonic filter thins a stroke; the value is the component index
  // of a device position.
  enum MonotonicFilterModes { FILTER_MODE_X = 0, FILTER_MODE_Y = 1 };

  BRAXCSOProcessor();
  ~BRAXCSOProcessor() override;

  // Class-wide runtime type operations.
  static void initClass(const char* text, const char* typeName);
  static void destroyClass();
  static RuntimeType* getClassTypeId();
  // A new processor, owned by the caller (destroyed through the virtual destructor); null when no
  // storage could be had.
  static void* createCB();

  const RuntimeType* getTypeId() const override;
  const char* getTypeIdName() const override;

  void handleNotification(Field* field) override;
  void activateAttachments() override;

  bool process(CSOList* csoList, const Tvec3<double>& worldPosition, int interactionId, CSO* hitCSO,
               CSOSeedPoint* hitSeedPoint, CSOPathPoints* hitPathPoints, SoView2D* view2D,
               View2DSliceList* sliceList, View2DEvent* event, _View2DEventPhase phase,
               CSOBoundingBox sliceVoxelBox, int mouseButton, bool shiftPressed) override;
  bool needsMemoryImage() const override;
  bool isCurrentlyGenerating() const override;
  bool isCurrentlyEditing() const override;
  bool couldCloseCSO() const override;
  void resetInteractionState() override;
  void triggerSetMouseCursor(SoView2D* view2D, bool flag) override;

 private:
  friend class BRAXCSOProcessorTestAccess;

  // A CSO of the list that the processor keeps between calls, with the id it had when it was
  // remembered (0: none; list ids start at 1). Someone else may remove the CSO from the list
  // between two calls, leaving the pointer dangling: it is only followed while the list still holds
  // that very CSO under that id.
  struct RememberedCSO {
    CSO* cso = nullptr;
    int id = 0;

    void remember(CSO* c);
    void forget() { *this = RememberedCSO(); }
    bool isIn(const CSOList* list) const;
  };

  // Release: tests the stroke against the target and, when it fits, splices it in.
  bool SpliceStrokeIntoTarget(View2DSliceList* sliceList);
  // Does the stroke fit the target (checkStrokeFit)?
  StrokeFit _checkStrokeFit(const Tmat4<double>& worldToVoxel);
  // The stroke's path, filtered when the option is on, in the plane of `strokeNormal`
  // (strokeInPlane).
  std::optional<StrokeInPlane> _strokeInPlane(View2DSliceList* sliceList,
                                              const Tvec3<double>& strokeNormal);
  // Does the stroke cross another contour of the list (findCrossedContour)?
  CSO* _findCrossedContour(const StrokeInPlane& stroke, const CSOBoundingBox& strokeBox,
                           const Tmat4<double>& worldToVoxel);
  // Rebuilds the target with the stroke in place of the section it replaces (spliceIntoTarget);
  // false, target untouched, when that refuses.
  bool _rebuildTarget(const StrokeInPlane& stroke);
  // Replaces all points of the target by `worldPoints` (each a seed, joined straight), keeping
  // whether it is closed.
  void _rewriteTarget(const PointSequence& worldPoints);

  // The contour geometry, by its names in the tool's design; each forwards to the plain function
  // named in its comment. The release reaches the same plain functions through the decision
  // functions above (mlBRAXCSOSpliceOutcome.h), which the host program calls too.
  // screenPosition
  void _getScreenPosition(View2DSliceList* sliceList, const Tvec3<double>& worldPos,
                          Tvec2<float>& devicePos);
  // squaredScreenDistance
  float _getScreenDistance(View2DSliceList* sliceList, const Tvec3<double>& worldPosA,
                           const Tvec3<double>& worldPosB);
  // worldToVoxelMatrix
  void FillWorldToVoxelMatrixFromSliceList(View2DSliceList* sliceList, Tmat4<double>& worldToVoxel);
  // projectPointsForward, in place
  void ProjectPointsForward(PointSequence& points, const Tvec3<double>& reference,
                            Rotation& rotation);
  // projectPointsBackwards, in place
  void ProjectPointsBackwards(PointSequence& points, float z, const Tvec3<double>& reference,
                              Rotation& rotation);
  // monotonicFilter along the mode's screen axis, in place
  void MonotonicFilter(View2DSliceList* sliceList, PointSequence& points,
                       MonotonicFilterModes mode);
  // findSpliceRange
  SpliceRange FindClosestStartEndIndices(const PointSequence& stroke, const PointSequence& contour);
  // chainsMeet(first, second), with `second` indexed once for every contour it is tested against
  bool ContoursIntersect(const PointSequence& first, const SegmentIndex& second);

  // Event phases of process(); each returns the notification flags it adds.
  void _handlePress();
  int _handleDrag(View2DSliceList* sliceList);
  int _handleRelease(View2DSliceList* sliceList);

  // Field values; a module built without fields reads the defaults (off, FILTER_MODE_X).
  bool _getFilteringOn() const;
  MonotonicFilterModes _getFilterMode() const;
  bool _getDiscardIntersectingContours() const;

  static RuntimeType* _classType;

  BoolField* _discardIntersectingContoursFld = nullptr;
  BoolField* _filteringOnFld = nullptr;
  EnumField* _filterModeFld = nullptr;
  CSOList* _csoList = nullptr;
  Tvec3<double> _currentPosition;
  // The stroke being drawn and the contour it will edit, as of the press.
  RememberedCSO _strokeCSO;
  bool _isEditing = false;
  RememberedCSO _targetCSO;
  // The storage of the last release's spliced sequence (its points are stale), handed to the next
  // splice: a release into a large target then works in memory it already holds.
  PointSequence _spliceStorage;
};

}  // namespace ml
