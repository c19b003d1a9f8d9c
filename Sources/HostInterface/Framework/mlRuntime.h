// Runtime type registry: named class types with a parent, a creation callback and the library
// that registered them. The registry takes a lock on every call, so it may be used from any
// thread; the host loads and unloads libraries (which register and remove types) on one thread.
// A RuntimeType pointer stays valid until that type is destroyed (destroyType, or
// destroyRuntimeTypesOfDll when its library unloads); a library keeps its own types' pointers
// until then.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ml {

// Creates a new instance of a registered class and returns it as a pointer to its Base (cast to
// void*), owned by the caller; null when no instance can be made.
using MLCreateCallback = void* (*)();

class RuntimeType {
 public:
  // The type's name; "BadType" for a record without one.
  const char* getName() const;
  // The parent type, or null for a root type.
  const RuntimeType* getParent() const { return _parent; }
  // The description text handed to Runtime::initType ("" when none was given).
  const std::string& getText() const { return _text; }
  // The library that registered the type ("MLHost" for the host's own types).
  const std::string& getDllName() const { return _dllName; }
  MLCreateCallback getCallback() const { return _callback; }
  bool canCreateInstance() const { return _callback != nullptr; }
  // A new instance through the creation callback; null when there is none.
  void* createInstance() const;
  // True when this type is `other` or derives from it.
  bool isDerivedFrom(const RuntimeType* other) const;
  bool isDerivedFrom(const char* otherName) const;

 private:
  friend class Runtime;
  friend class RuntimeRegistry;
  RuntimeType() = default;

  std::string _name;
  const RuntimeType* _parent = nullptr;
  std::string _text;
  std::string _dllName;
  MLCreateCallback _callback = nullptr;
};

class Runtime {
 public:
  // Registers the host's own types ("Base", "Module", "CSOBaseModule", "CSOGenerator",
  // "CSOProcessor", "CSOProcessorData"). Runs by itself on first use; calling it again does
  // nothing.
  static void init();

  // Names the library whose types register next (a library's entry calls this first).
  static void setRecentlyLoadedDllName(const char* dllName);
  // The reference stays valid; the text changes with the next setRecentlyLoadedDllName.
  static const std::string& getRecentlyLoadedDllName();

  // Registers `typeName` (derived from `parentName`) with the creation callback and the library
  // named last by setRecentlyLoadedDllName, and returns the record. `text` is a free description
  // kept with the type (may be null). `previousType` is the record a class got from an earlier
  // call (may be null): when it is the record now registered under `typeName`, that record is
  // updated in place and returned. Fails with a report through the error output, returning null,
  // when the parent is unknown, the name is null or empty, or another record holds the name.
  static RuntimeType* initType(const RuntimeType* previousType, const char* parentName,
                               const char* text, const char* typeName, MLCreateCallback callback);

  // Removes the type of that name. A type from which others still derive is kept (reported).
  // Unknown names are ignored. Pointers to a removed record must not be used.
  static void destroyType(const char* typeName);
  // Removes every type that the named library registered, derived types first.
  static void destroyRuntimeTypesOfDll(const char* dllName);

  // The registered type of that name, or null.
  static const RuntimeType* getTypeFromName(const char* typeName);
  // All registered types, in registration order.
  static std::vector<const RuntimeType*> getTypes();

  // A record that belongs to no registry and has no name (it reads "BadType"), for code that has
  // to cope with such a record.
  static std::unique_ptr<RuntimeType> createUnregisteredType();
};

}  // namespace ml
