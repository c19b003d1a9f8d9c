// The unit tests' one way into the state of BRAXCSOProcessor: its fields, the list and position
// of the last call, and the stroke and target it keeps between calls. The geometry it computes is
// tested through the plain functions it forwards to.
#pragma once

#include "mlBRAXCSOProcessor.h"

namespace ml {

class BRAXCSOProcessorTestAccess {
 public:
  static BoolField* discardIntersectingContoursFld(BRAXCSOProcessor& p) {
    return p._discardIntersectingContoursFld;
  }
  static BoolField* filteringOnFld(BRAXCSOProcessor& p) { return p._filteringOnFld; }
  static EnumField* filterModeFld(BRAXCSOProcessor& p) { return p._filterModeFld; }
  static CSOList*& csoList(BRAXCSOProcessor& p) { return p._csoList; }
  static Tvec3<double>& currentPosition(BRAXCSOProcessor& p) { return p._currentPosition; }
  static bool& isEditing(BRAXCSOProcessor& p) { return p._isEditing; }
  static CSO* strokeCSO(const BRAXCSOProcessor& p) { return p._strokeCSO.cso; }
  static CSO* targetCSO(const BRAXCSOProcessor& p) { return p._targetCSO.cso; }
  // Remembers `cso` (null: none) as the stroke or the target, with its current id, as a press does.
  static void setStrokeCSO(BRAXCSOProcessor& p, CSO* cso) { p._strokeCSO.remember(cso); }
  static void setTargetCSO(BRAXCSOProcessor& p, CSO* cso) { p._targetCSO.remember(cso); }
  static RuntimeType*& classType() { return BRAXCSOProcessor::_classType; }
};

}  // namespace ml
