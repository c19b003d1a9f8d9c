// BRAXCSOProcessor: the interactive contour-correction tool. The user selects an editable contour,
// presses and drags a freehand stroke along the part that is wrong, and on release the stroke
// replaces the section of the contour between the contour points nearest to the stroke's ends.
#pragma once

#include <set>
#include <vector>

#include "CSO/CSOProcessor.h"
#include "Framework/mlRuntime.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "LinearAlgebra/mlRotation.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {

class BoolField;
class EnumField;
class CSO;
class CSOList;
class View2DSliceList;

// Gives the unit tests access to the private operations of the processor.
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

  using PointSequence = std::vector<Tvec3<double>>;

  // Release: tests the stroke against the target and, when it fits, splices it in.
  bool SpliceStrokeIntoTarget(View2DSliceList* sliceList);

  // Screen mapping.
  void _getScreenPosition(View2DSliceList* sliceList, const Tvec3<double>& worldPos,
                          Tvec2<float>& devicePos);
  float _getScreenDistance(View2DSliceList* sliceList, const Tvec3<double>& worldPosA,
                           const Tvec3<double>& worldPosB);
  void FillWorldToVoxelMatrixFromSliceList(View2DSliceList* sliceList, Tmat4<double>& worldToVoxel);

  // Plane projection about a reference point.
  void ProjectPointsForward(PointSequence& points, const Tvec3<double>& reference,
                            Rotation& rotation);
  void ProjectPointsBackwards(PointSequence& points, float z, const Tvec3<double>& reference,
                              Rotation& rotation);

  // Thins a stroke so it runs monotonically along one screen axis.
  void MonotonicFilter(View2DSliceList* sliceList, PointSequence& points,
                       MonotonicFilterModes mode);

  // The section of `contour` that `stroke` replaces (findSpliceRange).
  SpliceRange FindClosestStartEndIndices(const PointSequence& stroke, const PointSequence& contour);

  // True when the two open chains of segments touch or cross.
  bool ContoursIntersect(const PointSequence& first, const PointSequence& second);

  // Event phases of process(); each returns the notification flags it adds.
  void _handlePress();
  int _handleDrag(View2DSliceList* sliceList);
  int _handleRelease(View2DSliceList* sliceList);

  // The new point sequence of the target: its points outside `removalSet`, with the stroke in
  // place of the removed section. All three sequences are in the stroke's plane frame.
  static PointSequence _buildSplicedSequence(const PointSequence& target,
                                             const std::set<int>& removalSet,
                                             const PointSequence& stroke);
  // Replaces all points of the target by `worldPoints` (each a seed, joined straight), keeping
  // whether it is closed.
  void _rewriteTarget(const PointSequence& worldPoints);

  // Field values; a module built without fields reads the defaults (off, FILTER_MODE_X).
  bool _getFilteringOn() const;
  MonotonicFilterModes _getFilterMode() const;
  bool _getDiscardIntersectingContours() const;

  // Whether the stroke (target) is still the CSO of its remembered id in _csoList. Someone else
  // may have removed it since the press, leaving the pointer dangling; it is then never touched.
  bool _isInCurrentList(const CSO* cso, int csoId) const;
  bool _isStrokeInList() const;
  bool _isTargetInList() const;

  static RuntimeType* _classType;

  BoolField* _discardIntersectingContoursFld = nullptr;
  BoolField* _filteringOnFld = nullptr;
  EnumField* _filterModeFld = nullptr;
  CSOList* _csoList = nullptr;
  Tvec3<double> _currentPosition;
  CSO* _strokeCSO = nullptr;
  bool _isEditing = false;
  CSO* _targetCSO = nullptr;
  // Ids of the stroke and the target at the press (0: none; list ids start at 1).
  int _strokeCSOId = 0;
  int _targetCSOId = 0;
};

}  // namespace ml
