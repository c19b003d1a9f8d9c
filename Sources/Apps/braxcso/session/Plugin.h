// The plug-in library, opened the way the platform opens it: through the host's loader, with the
// processor created through a runtime type the library registered.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ml {
class CSOProcessor;
class LoadedLibrary;
class RuntimeType;
}  // namespace ml

#include "scene/Error.h"

namespace braxcso {

constexpr const char* kPluginFileName = "libBRAXCSO.so";
constexpr const char* kProcessorBaseTypeName = "CSOProcessor";

// Where the program looks for the plug-in when none is named: the plug-in folder of the install
// (decided when the program is configured, relative to the program's folder) and, in the build
// tree, <bin>/../lib. Only these folders are searched, never the current folder or the loader's
// search path, so that the program cannot pick up a stray library of that name.
std::vector<std::string> defaultPluginCandidates(const std::string& executableDir);
// The folder of the running program ("" when it cannot be found).
std::string executableDirectory();

// A processor made by the plug-in, destroyed through its virtual destructor.
using ProcessorPtr = std::unique_ptr<ml::CSOProcessor>;

class Plugin {
 public:
  // Opens the library at `path` and picks the processor type it registered: a type derived from
  // CSOProcessor with a creation callback, the one named `processorType` when that is not empty,
  // else the library's only one. Throws PluginError with the reason otherwise (the loader's, or
  // which types the library registers).
  static std::shared_ptr<Plugin> load(const std::string& path,
                                      const std::string& processorType = "");
  // Loads `explicitPath` when it is not empty, else the first default candidate that exists.
  static std::shared_ptr<Plugin> find(const std::string& explicitPath,
                                      const std::string& processorType = "");

  // Unloads the library; every processor it made must be gone by then.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& path() const { return _path; }
  // A new processor through the runtime type's creation callback. Throws PluginError when the
  // callback gives nothing or an object that is not a CSOProcessor.
  ProcessorPtr createProcessor() const;

 private:
  Plugin() = default;

  std::string _path;
  std::unique_ptr<ml::LoadedLibrary> _library;
  const ml::RuntimeType* _processorType = nullptr;
};

}  // namespace braxcso
