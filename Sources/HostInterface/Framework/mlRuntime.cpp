/*
 * Keeps the process-wide table of named types, each linked to its parent and tagged with the
 * library that was named last when it was registered. Runtime's static calls lock the registry's
 * one mutex and then work on its list of records; RuntimeType's own methods read a record and its
 * parent chain without that lock. A library is expected to set its name first, then register
 * parents before children. At unload its types are removed by that same name, children before
 * parents. Failures are reported only after the lock is released.
 */
#include "Framework/mlRuntime.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "Framework/mlErrorOutput.h"

namespace ml {

namespace {

constexpr const char* kBadTypeName = "BadType";
constexpr const char* kHostDllName = "MLHost";

// The host's own types, parents before children.
struct HostTypeEntry {
  const char* name;
  const char* parentName;
};
constexpr HostTypeEntry kHostTypes[] = {
    {"Base", nullptr},
    {"Module", "Base"},
    {"CSOBaseModule", "Module"},
    {"CSOGenerator", "CSOBaseModule"},
    {"CSOProcessor", "CSOGenerator"},
    {"CSOProcessorData", "Base"},
};

// Callers release the registry mutex first: it is not recursive, so anything that reacts to the
// report by calling Runtime on the same thread would otherwise block on it.
void reportRuntimeError(const char* function, const std::string& reason, int line) {
  MLErrorOutput.printAndNotify(ML_ERROR_MESSAGE, "ML", "Function=", function, 0, reason.c_str(),
                               __FILE__, line, nullptr, nullptr);
}

}  // namespace

// The registry behind Runtime. It lives in a function-local static that is never destroyed, so
// that libraries may register and remove types from their static initialisers and finalisers,
// whatever order the loader runs them in.
class RuntimeRegistry {
 public:
  // The first call builds the registry, and its constructor adds the host types without taking the
  // mutex. That is enough because C++ makes other threads wait until a function-local static is
  // initialised.
  static RuntimeRegistry& instance() {
    static RuntimeRegistry* const registry = new RuntimeRegistry();
    return *registry;
  }

  std::mutex mutex;
  // Owned through pointers so that a record keeps its address when the vector grows or closes a
  // gap; parent links and the pointers handed out rely on this.
  std::vector<std::unique_ptr<RuntimeType>> records;
  std::string recentlyLoadedDllName;

  // Linear search by exact name; the caller holds the mutex. A null name finds nothing, which
  // registerHostTypes relies on to give "Base" a null parent.
  RuntimeType* find(const char* name) const {
    if (!name) return nullptr;
    for (const auto& record : records) {
      if (record->_name == name) return record.get();
    }
    return nullptr;
  }

  // Looks at direct children only, which is enough: a deeper descendant implies a direct child in
  // between.
  bool hasChildren(const RuntimeType* type) const {
    return std::any_of(records.begin(), records.end(),
                       [type](const auto& record) { return record->_parent == type; });
  }

  void erase(const RuntimeType* type) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [type](const auto& record) { return record.get() == type; }),
                  records.end());
  }

  // Adds every host type that is missing (all of them on first use).
  void registerHostTypes() {
    for (const HostTypeEntry& entry : kHostTypes) {
      // A host type removed earlier comes back as a new record at the end of the list, so pointers
      // to the old record do not become valid again.
      if (find(entry.name)) continue;
      auto record = std::unique_ptr<RuntimeType>(new RuntimeType());
      record->_name = entry.name;
      record->_parent = find(entry.parentName);
      record->_dllName = kHostDllName;
      records.push_back(std::move(record));
    }
  }

 private:
  RuntimeRegistry() { registerHostTypes(); }
};

const char* RuntimeType::getName() const {
  // Only the returned text is substituted. The stored name stays empty, so
  // isDerivedFrom("BadType") is false for such a record.
  return _name.empty() ? kBadTypeName : _name.c_str();
}

void* RuntimeType::createInstance() const {
  // No registry lock is held while the callback runs, so the callback may itself call Runtime.
  return _callback ? _callback() : nullptr;
}

bool RuntimeType::isDerivedFrom(const RuntimeType* other) const {
  if (!other) return false;
  // The walk starts at this type itself, so a type counts as derived from itself. It ends at a
  // root because initType refuses a parent that would close a loop.
  for (const RuntimeType* type = this; type; type = type->_parent) {
    if (type == other) return true;
  }
  return false;
}

bool RuntimeType::isDerivedFrom(const char* otherName) const {
  if (!otherName) return false;
  for (const RuntimeType* type = this; type; type = type->_parent) {
    if (type->_name == otherName) return true;
  }
  return false;
}

void Runtime::init() {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.registerHostTypes();
}

void Runtime::setRecentlyLoadedDllName(const char* dllName) {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // The name stays in force for every later registration until the next call; null clears it to
  // "".
  registry.recentlyLoadedDllName = dllName ? dllName : "";
}

const std::string& Runtime::getRecentlyLoadedDllName() {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.recentlyLoadedDllName;
}

RuntimeType* Runtime::initType(const RuntimeType* previousType, const char* parentName,
                               const char* text, const char* typeName, MLCreateCallback callback) {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  // A unique_lock, so that the failure paths can unlock before they report. All checks come before
  // the first change, so a refused registration leaves the registry as it was.
  std::unique_lock<std::mutex> lock(registry.mutex);

  if (!typeName || typeName[0] == '\0') {
    lock.unlock();
    reportRuntimeError("Runtime::initType", "Cannot register a type without a name.", __LINE__);
    return nullptr;
  }
  // A null or empty parent name registers a root type; a named parent must be registered.
  RuntimeType* parent = nullptr;
  if (parentName && parentName[0] != '\0') {
    parent = registry.find(parentName);
    if (!parent) {
      lock.unlock();
      reportRuntimeError("Runtime::initType",
                         std::string("Cannot register type '") + typeName + "': its parent type '" +
                             parentName + "' is not registered.",
                         __LINE__);
      return nullptr;
    }
  }

  RuntimeType* record = registry.find(typeName);
  if (record) {
    // Only the class that owns the record may update it; previousType is compared, never read,
    // since it may be left over from a record that has been removed since.
    if (record != previousType) {
      lock.unlock();
      reportRuntimeError("Runtime::initType",
                         std::string("Cannot register type '") + typeName +
                             "': another type of that name is registered already.",
                         __LINE__);
      return nullptr;
    }
    // Re-parenting a type under itself or one of its descendants would make its ancestry a loop.
    if (parent && parent->isDerivedFrom(record)) {
      lock.unlock();
      reportRuntimeError("Runtime::initType",
                         std::string("Cannot register type '") + typeName + "' under '" +
                             parentName + "', which derives from it.",
                         __LINE__);
      return nullptr;
    }
  } else {
    registry.records.push_back(std::unique_ptr<RuntimeType>(new RuntimeType()));
    record = registry.records.back().get();
    record->_name = typeName;
  }
  // Shared by new and updated records. An update overwrites parent, text, library and callback but
  // keeps the address, so children and held pointers stay linked. It also moves the type to the
  // library named last, which decides whose unload removes it.
  record->_parent = parent;
  record->_text = text ? text : "";
  record->_dllName = registry.recentlyLoadedDllName;
  record->_callback = callback;
  return record;
}

void Runtime::destroyType(const char* typeName) {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::unique_lock<std::mutex> lock(registry.mutex);
  RuntimeType* record = registry.find(typeName);
  if (!record) return;
  // Removing a parent would leave its children with a dangling parent pointer, which isDerivedFrom
  // would then follow.
  if (registry.hasChildren(record)) {
    lock.unlock();
    reportRuntimeError(
        "Runtime::destroyType",
        std::string("Type '") + typeName + "' is kept: other registered types derive from it.",
        __LINE__);
    return;
  }
  registry.erase(record);
}

void Runtime::destroyRuntimeTypesOfDll(const char* dllName) {
  if (!dllName) return;
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::unique_lock<std::mutex> lock(registry.mutex);
  // Leaves first: each pass removes the library's types that nothing derives from any more, until
  // a pass removes nothing. What is left is a parent of some other library's type.
  bool removedAny = true;
  while (removedAny) {
    removedAny = false;
    // Runs backwards because erasing entry i shifts only entries already visited, and because
    // children usually stand after their parents. With A at 0 and its child B at 1, one pass
    // removes B and then A, and a second finds nothing and ends the loop. A child that stands
    // before its parent, possible after re-parenting, costs one more pass.
    for (std::size_t i = registry.records.size(); i-- > 0;) {
      const RuntimeType* record = registry.records[i].get();
      if (record->_dllName == dllName && !registry.hasChildren(record)) {
        registry.records.erase(registry.records.begin() + static_cast<std::ptrdiff_t>(i));
        removedAny = true;
      }
    }
  }
  // Names are copied rather than record pointers, since another thread may remove the records once
  // the lock is released.
  std::vector<std::string> kept;
  for (const auto& record : registry.records) {
    if (record->_dllName == dllName) kept.push_back(record->_name);
  }
  lock.unlock();
  for (const std::string& name : kept) {
    reportRuntimeError("Runtime::destroyRuntimeTypesOfDll",
                       "Type '" + name + "' of library '" + dllName +
                           "' is kept: types of other libraries derive from it.",
                       __LINE__);
  }
}

const RuntimeType* Runtime::getTypeFromName(const char* typeName) {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.find(typeName);
}

std::vector<const RuntimeType*> Runtime::getTypes() {
  RuntimeRegistry& registry = RuntimeRegistry::instance();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<const RuntimeType*> types;
  types.reserve(registry.records.size());
  // The caller gets its own list and can walk it without the lock; the records it points to still
  // belong to the registry.
  for (const auto& record : registry.records) types.push_back(record.get());
  return types;
}

std::unique_ptr<RuntimeType> Runtime::createUnregisteredType() {
  // Uses new directly because the constructor is private: Runtime is a friend of RuntimeType, but
  // std::make_unique is not.
  return std::unique_ptr<RuntimeType>(new RuntimeType());
}

}  // namespace ml
