/*
 * Answers runtime type queries for the data object by looking the type up by name on each call.
 */
#include "CSO/CSOProcessorData.h"

#include "Framework/mlRuntime.h"

namespace ml {

namespace {
constexpr const char* kTypeName = "CSOProcessorData";
}  // namespace

CSOProcessorData::~CSOProcessorData() = default;

const RuntimeType* CSOProcessorData::getTypeId() const {
  return Runtime::getTypeFromName(kTypeName);
}

const char* CSOProcessorData::getTypeIdName() const {
  const RuntimeType* type = getTypeId();
  // The lookup can yield null, so callers then get "BadType" instead of a null dereference.
  return type ? type->getName() : "BadType";
}

}  // namespace ml
