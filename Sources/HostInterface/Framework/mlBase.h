// Root of the host's object hierarchy: persistence hooks and runtime type queries.
#pragma once

#include <string>

namespace ml {

class RuntimeType;
class TreeNode;

class Base {
 public:
  Base() = default;
  virtual ~Base();

  // Persistent state as text; the plain Base has none ("" / ignored).
  virtual std::string getPersistentState() const;
  virtual void setPersistentState(const std::string& state);
  virtual void clearPersistentState();
  // State as a tree of the host's persistence format; the plain Base writes and reads nothing.
  virtual void addStateToTree(TreeNode* parent) const;
  virtual void readStateFromTree(TreeNode* parent);
  // A new copy of this object, owned by the caller, or null when the class cannot be copied.
  virtual Base* deepCopy() const;

  // The registered runtime type of the object's class ("Base" here).
  virtual const RuntimeType* getTypeId() const;
  virtual const char* getTypeIdName() const;
  static const RuntimeType* getClassTypeId();
};

}  // namespace ml
