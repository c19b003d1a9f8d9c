#include "session/Plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "CSO/CSOProcessor.h"
#include "Framework/mlBase.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"
#include "scene/SceneReader.h"

namespace braxcso {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string executableDirectory() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  const std::string path(buffer, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::vector<std::string> defaultPluginCandidates(const std::string& executableDir) {
  if (executableDir.empty()) return {};
  return {executableDir + "/../lib/" + kPluginFileName,
          executableDir + "/../lib/braxcso/" + kPluginFileName};
}

std::shared_ptr<Plugin> Plugin::find(const std::string& explicitPath) {
  if (!explicitPath.empty()) return load(explicitPath);
  const std::vector<std::string> candidates = defaultPluginCandidates(executableDirectory());
  for (const std::string& candidate : candidates) {
    if (isRegularFile(candidate)) return load(candidate);
  }
  std::string looked;
  for (const std::string& candidate : candidates)
    looked += (looked.empty() ? "" : ", ") + printable(candidate, 200);
  throw PluginError(
      std::string("cannot find ") + kPluginFileName + " beside the program (looked at " +
      (looked.empty() ? std::string("nothing") : looked) + "); name it with --plugin PATH");
}

std::shared_ptr<Plugin> Plugin::load(const std::string& path) {
  const std::string name = printable(path, 200);
  if (!isRegularFile(path)) throw PluginError("plug-in " + name + ": no such file");
  std::shared_ptr<Plugin> plugin(new Plugin());
  plugin->_path = path;
  std::string reason;
  plugin->_library = ml::LoadedLibrary::open(path, &reason);
  if (!plugin->_library) {
    throw PluginError("plug-in " + name + ": cannot load it: " +
                      printable(reason.empty() ? std::string("unknown reason") : reason, 300));
  }
  plugin->_processorType = ml::Runtime::getTypeFromName(kProcessorTypeName);
  if (!plugin->_processorType) {
    throw PluginError("plug-in " + name + " registered no runtime type " + kProcessorTypeName);
  }
  if (!plugin->_processorType->isDerivedFrom(kProcessorBaseTypeName)) {
    throw PluginError("plug-in " + name + ": runtime type " + kProcessorTypeName +
                      " does not derive from " + kProcessorBaseTypeName);
  }
  if (!plugin->_processorType->canCreateInstance()) {
    throw PluginError("plug-in " + name + ": runtime type " + kProcessorTypeName +
                      " has no creation callback");
  }
  return plugin;
}

Plugin::~Plugin() {
  if (_library) _library->unload();
}

ProcessorPtr Plugin::createProcessor() const {
  // The creation callback hands out the new object as a Base* passed through void*.
  ml::Base* base = static_cast<ml::Base*>(_processorType->createInstance());
  if (!base)
    throw PluginError(std::string("runtime type ") + kProcessorTypeName + " made no object");
  auto* processor = dynamic_cast<ml::CSOProcessor*>(base);
  if (!processor) {
    delete base;
    throw PluginError(std::string("runtime type ") + kProcessorTypeName +
                      " made an object that is not a " + kProcessorBaseTypeName);
  }
  return ProcessorPtr(processor);
}

}  // namespace braxcso
