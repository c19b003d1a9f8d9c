/*
 * Finds the plug-in library, loads it, picks the processor type it registered and makes processors
 * from that type. Plugin::find settles on a path and hands it to Plugin::load, which opens the
 * library first, because its types are looked up in the runtime by the library's name.
 * createProcessor then uses the chosen type, and the destructor unloads the library. Failures are
 * thrown as PluginError, with names from outside passed through printable.
 */
#include "session/Plugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "CSO/CSOProcessor.h"
#include "Framework/mlBase.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"
#include "scene/SceneReader.h"

#ifndef BRAXCSO_PLUGIN_DIR_FROM_BIN
#error "BRAXCSO_PLUGIN_DIR_FROM_BIN: the plug-in folder relative to the program's, set by CMake"
#endif

namespace braxcso {

namespace {

// The build tree keeps every library in <build>/lib beside <build>/bin.
constexpr const char* kBuildTreePluginDirFromBin = "../lib";

// stat follows symbolic links, so a link to a regular file counts, while a folder or a path that
// cannot be examined does not.
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A processor type the library can make: derived from CSOProcessor, with a creation callback.
bool isProcessorType(const ml::RuntimeType& type) {
  return type.isDerivedFrom(kProcessorBaseTypeName) && type.canCreateInstance();
}

std::string joinedNames(const std::vector<const ml::RuntimeType*>& types) {
  std::string names;
  for (const ml::RuntimeType* type : types)
    names += (names.empty() ? "" : ", ") + printable(type->getName(), 80);
  return names;
}

// The processor type of the library `dllName` named `wanted`, or its only one when `wanted` is
// empty.
const ml::RuntimeType* chooseProcessorType(const std::string& dllName, const std::string& wanted,
                                           const std::string& pluginName) {
  // The runtime lists types of other libraries as well, so the library name is compared before a
  // type counts as offered.
  std::vector<const ml::RuntimeType*> offered;
  for (const ml::RuntimeType* type : ml::Runtime::getTypes())
    if (type->getDllName() == dllName && isProcessorType(*type)) offered.push_back(type);
  if (!wanted.empty()) {
    for (const ml::RuntimeType* type : offered)
      if (wanted == type->getName()) return type;
    // This wider lookup only words the message: the name is unknown, belongs to another library,
    // or belongs to this one without being a processor type.
    const ml::RuntimeType* other = ml::Runtime::getTypeFromName(wanted.c_str());
    const std::string why = !other                           ? " registered no runtime type "
                            : other->getDllName() != dllName ? " did not register the type "
                                                             : " has no processor type ";
    throw PluginError("plug-in " + pluginName + why + printable(wanted, 80) +
                      (offered.empty() ? std::string(" (it registers no processor type)")
                                       : " (its processor types: " + joinedNames(offered) + ")"));
  }
  // Without a wanted name the choice must be unambiguous: none or several offered types are
  // errors, and the message for several lists them.
  if (offered.size() == 1) return offered.front();
  if (offered.empty())
    throw PluginError("plug-in " + pluginName + " registered no runtime type derived from " +
                      kProcessorBaseTypeName + " with a creation callback");
  throw PluginError("plug-in " + pluginName + " registers several processor types (" +
                    joinedNames(offered) + "); choose one with --processor TYPE");
}

}  // namespace

std::string executableDirectory() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives -1 and ends in an empty result.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  const std::string path(buffer, static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::vector<std::string> defaultPluginCandidates(const std::string& executableDir) {
  // An empty folder would turn the candidates into paths from the file system root, such as
  // "/../lib/...".
  if (executableDir.empty()) return {};
  std::vector<std::string> candidates{executableDir + "/" + BRAXCSO_PLUGIN_DIR_FROM_BIN + "/" +
                                      kPluginFileName};
  const std::string buildTree =
      executableDir + "/" + kBuildTreePluginDirFromBin + "/" + kPluginFileName;
  // When the configured folder is itself "../lib", both paths are equal, and the second is dropped
  // so that it is neither tried nor reported twice.
  if (buildTree != candidates.front()) candidates.push_back(buildTree);
  return candidates;
}

std::shared_ptr<Plugin> Plugin::find(const std::string& explicitPath,
                                     const std::string& processorType) {
  // An explicit path is final: if it fails to load, the default places are not tried.
  if (!explicitPath.empty()) return load(explicitPath, processorType);
  const std::vector<std::string> candidates = defaultPluginCandidates(executableDirectory());
  for (const std::string& candidate : candidates) {
    // The first candidate that exists decides. If it cannot be loaded, the exception leaves find
    // and the later candidates are not tried.
    if (isRegularFile(candidate)) return load(candidate, processorType);
  }
  std::string looked;
  for (const std::string& candidate : candidates)
    looked += (looked.empty() ? "" : ", ") + printable(candidate, 200);
  throw PluginError(
      std::string("cannot find ") + kPluginFileName + " beside the program (looked at " +
      (looked.empty() ? std::string("nothing") : looked) + "); name it with --plugin PATH");
}

std::shared_ptr<Plugin> Plugin::load(const std::string& path, const std::string& processorType) {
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
  // The library is already held by `plugin` here, so if no type can be chosen, the exception
  // destroys `plugin` and its destructor unloads the library.
  plugin->_processorType = chooseProcessorType(plugin->_library->getDllName(), processorType, name);
  return plugin;
}

// _library is null when opening failed in load. Processors run code from the library, so they must
// be destroyed before the last owner of the Plugin lets go.
Plugin::~Plugin() {
  if (_library) _library->unload();
}

ProcessorPtr Plugin::createProcessor() const {
  // The creation callback hands out the new object as a Base* passed through void*.
  ml::Base* base = static_cast<ml::Base*>(_processorType->createInstance());
  const std::string typeName = printable(_processorType->getName(), 80);
  if (!base) throw PluginError("runtime type " + typeName + " made no object");
  // The type's declared base was checked when it was chosen; this checks the object the callback
  // really made.
  auto* processor = dynamic_cast<ml::CSOProcessor*>(base);
  if (!processor) {
    // Nothing else owns the object yet, so it is deleted before throwing. On success ProcessorPtr
    // takes it over.
    delete base;
    throw PluginError("runtime type " + typeName + " made an object that is not a " +
                      kProcessorBaseTypeName);
  }
  return ProcessorPtr(processor);
}

}  // namespace braxcso
