/*
 * Gives derived contour modules one step that creates, labels and optionally selects a contour in
 * a given list.
 */
#include "CSO/CSOGenerator.h"

#include "CSO/CSO.h"
#include "CSO/CSOList.h"

namespace ml {

CSOGenerator::CSOGenerator(int numInputs, int numOutputs) : CSOBaseModule(numInputs, numOutputs) {}

CSOGenerator::~CSOGenerator() = default;

CSO* CSOGenerator::_addCSO(CSOList* list, const std::string& label, bool selectNewCSO) {
  if (!list) return nullptr;
  CSO* cso = list->addCSO();
  cso->setLabel(label);
  // Runs after setLabel, so the contour already carries its label when it is selected.
  if (selectNewCSO) list->selectCSO(cso, false);
  return cso;
}

}  // namespace ml
