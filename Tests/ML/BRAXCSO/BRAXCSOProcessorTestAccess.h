// The unit tests' one way into the private operations and members of BRAXCSOProcessor.
#pragma once

#include <set>
#include <vector>

#include "mlBRAXCSOProcessor.h"

namespace ml {

// Passes test calls straight through to the private operations and members of the processor given
// as the first argument, keeping no state and adding no checks of its own. It compiles only while
// BRAXCSOProcessor grants this class access, so the class name and namespace must match that
// grant. Operations hand back their results through the return value or the caller's reference
// arguments.
class BRAXCSOProcessorTestAccess {
 public:
  using PointSequence = BRAXCSOProcessor::PointSequence;

  // Private operations.
  static bool SpliceStrokeIntoTarget(BRAXCSOProcessor& p, View2DSliceList* sliceList) {
    return p.SpliceStrokeIntoTarget(sliceList);
  }
  static void getScreenPosition(BRAXCSOProcessor& p, View2DSliceList* sliceList,
                                const Tvec3<double>& worldPos, Tvec2<float>& devicePos) {
    p._getScreenPosition(sliceList, worldPos, devicePos);
  }
  static float getScreenDistance(BRAXCSOProcessor& p, View2DSliceList* sliceList,
                                 const Tvec3<double>& a, const Tvec3<double>& b) {
    return p._getScreenDistance(sliceList, a, b);
  }
  static void FillWorldToVoxelMatrixFromSliceList(BRAXCSOProcessor& p, View2DSliceList* sliceList,
                                                  Tmat4<double>& m) {
    p.FillWorldToVoxelMatrixFromSliceList(sliceList, m);
  }
  // Points and rotation are non-const references, so whatever the operation writes to them reaches
  // the test's own objects.
  static void ProjectPointsForward(BRAXCSOProcessor& p, PointSequence& points,
                                   const Tvec3<double>& reference, Rotation& rotation) {
    p.ProjectPointsForward(points, reference, rotation);
  }
  static void ProjectPointsBackwards(BRAXCSOProcessor& p, PointSequence& points, float z,
                                     const Tvec3<double>& reference, Rotation& rotation) {
    p.ProjectPointsBackwards(points, z, reference, rotation);
  }
  static void MonotonicFilter(BRAXCSOProcessor& p, View2DSliceList* sliceList,
                              PointSequence& points, BRAXCSOProcessor::MonotonicFilterModes mode) {
    p.MonotonicFilter(sliceList, points, mode);
  }
  static bool ContoursIntersect(BRAXCSOProcessor& p, const PointSequence& first,
                                const PointSequence& second) {
    return p.ContoursIntersect(first, second);
  }

  // Members.
  static BoolField* discardIntersectingContoursFld(BRAXCSOProcessor& p) {
    return p._discardIntersectingContoursFld;
  }
  // The field pointer is returned by value: a test can change the field's value but not which
  // field the processor holds.
  static BoolField* filteringOnFld(BRAXCSOProcessor& p) { return p._filteringOnFld; }
  static EnumField* filterModeFld(BRAXCSOProcessor& p) { return p._filterModeFld; }
  // A reference to the pointer itself, so assigning to the result replaces the processor's own
  // list pointer. Nothing here frees the old list or takes ownership of the new one.
  static CSOList*& csoList(BRAXCSOProcessor& p) { return p._csoList; }
  static Tvec3<double>& currentPosition(BRAXCSOProcessor& p) { return p._currentPosition; }
  static CSO*& strokeCSO(BRAXCSOProcessor& p) { return p._strokeCSO; }
  static bool& isEditing(BRAXCSOProcessor& p) { return p._isEditing; }
  static CSO*& targetCSO(BRAXCSOProcessor& p) { return p._targetCSO; }
  // Needs no processor because the member is static: a value assigned here is seen by all
  // processors and outlasts the test that set it.
  static RuntimeType*& classType() { return BRAXCSOProcessor::_classType; }
};

}  // namespace ml
