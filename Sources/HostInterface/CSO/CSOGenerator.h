// Base of contour modules that create CSOs.
#pragma once

#include <string>

#include "CSO/CSOBaseModule.h"

namespace ml {

class CSO;
class CSOList;

class CSOGenerator : public CSOBaseModule {
 public:
  CSOGenerator(int numInputs, int numOutputs);
  ~CSOGenerator() override;

 protected:
  // Creates a new empty CSO in `list` (which owns it), labelled `label`. With `selectNewCSO` the
  // new CSO becomes the list's only selected CSO; otherwise the selection is left alone. Null for a
  // null list.
  CSO* _addCSO(CSOList* list, const std::string& label, bool selectNewCSO);
};

}  // namespace ml
