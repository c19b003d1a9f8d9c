#include "Framework/mlBase.h"

#include "Framework/mlRuntime.h"

namespace ml {

Base::~Base() = default;

std::string Base::getPersistentState() const {
  return std::string();
}

void Base::setPersistentState(const std::string& /*state*/) {}

void Base::clearPersistentState() {}

void Base::addStateToTree(TreeNode* /*parent*/) const {}

void Base::readStateFromTree(TreeNode* /*parent*/) {}

Base* Base::deepCopy() const {
  return nullptr;
}

const RuntimeType* Base::getTypeId() const {
  return getClassTypeId();
}

// Goes through the virtual getTypeId, so a class that only overrides getTypeId reads right; a
// class whose type is not registered reads "BadType", like a record without a name.
const char* Base::getTypeIdName() const {
  const RuntimeType* type = getTypeId();
  return type ? type->getName() : "BadType";
}

const RuntimeType* Base::getClassTypeId() {
  return Runtime::getTypeFromName("Base");
}

}  // namespace ml
