#include "Framework/mlLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "Framework/mlErrorOutput.h"
#include "Framework/mlRuntime.h"

namespace ml {

int MLAlwaysFalse = 0;

namespace {

// How many unloads are running; an entry may itself unload another library while detaching.
std::atomic<int> gUnloadingDepth{0};

struct UnloadingScope {
  UnloadingScope() { ++gUnloadingDepth; }
  ~UnloadingScope() { --gUnloadingDepth; }
  UnloadingScope(const UnloadingScope&) = delete;
  UnloadingScope& operator=(const UnloadingScope&) = delete;
};

// The loader's last error as one line (dlerror texts may hold newlines), or `fallback`.
std::string lastDlError(const char* fallback) {
  const char* text = dlerror();
  std::string result = text ? text : fallback;
  for (char& c : result) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return result;
}

bool hasElfMagic(const std::string& path) {
  constexpr char kElfMagic[] = {'\x7f', 'E', 'L', 'F'};
  char header[sizeof(kElfMagic)] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(header, sizeof(header))) return false;
  return std::memcmp(header, kElfMagic, sizeof(kElfMagic)) == 0;
}

void setError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
}

}  // namespace

int MLCheckCPPAPILinkCompatibility(int major, int minor, int patch, int build,
                                   const char* versionText, const char* initRoutineName) {
  const bool fits = major == ML_HOST_API_MAJOR && minor == ML_HOST_API_MINOR &&
                    patch == ML_HOST_API_PATCH && build == ML_HOST_API_BUILD && versionText &&
                    std::strcmp(versionText, ML_HOST_API_VERSION_TEXT) == 0;
  if (fits) return 1;
  const std::string reason =
      std::string("The library with init routine '") +
      (initRoutineName ? initRoutineName : "<unnamed>") + "' was built against API version " +
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
      std::to_string(build) + " ('" + (versionText ? versionText : "<none>") + "'), the host has " +
      std::to_string(ML_HOST_API_MAJOR) + "." + std::to_string(ML_HOST_API_MINOR) + "." +
      std::to_string(ML_HOST_API_PATCH) + "." + std::to_string(ML_HOST_API_BUILD) + " ('" +
      ML_HOST_API_VERSION_TEXT + "'); it may not work correctly.";
  MLErrorOutput.printAndNotify(ML_WARNING_MESSAGE, "ML",
                               "Function=", "MLCheckCPPAPILinkCompatibility", 0, reason.c_str(),
                               __FILE__, __LINE__, nullptr, nullptr);
  return 0;
}

int MLIsCurrentlyUnloadingLibrary() {
  return gUnloadingDepth.load() > 0 ? 1 : 0;
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::open(const std::string& path, std::string* error) {
  if (path.empty()) {
    setError(error, "Cannot open a library: the path is empty.");
    return nullptr;
  }
  // dlopen searches the library path for a name without a slash; the host opens the file it was
  // given, so such a name is taken relative to the working directory.
  const std::string filePath = path.find('/') == std::string::npos ? "./" + path : path;

  struct stat fileStatus {};
  if (stat(filePath.c_str(), &fileStatus) != 0) {
    setError(error, "Cannot open library '" + path + "': " + std::strerror(errno) + ".");
    return nullptr;
  }
  if (!S_ISREG(fileStatus.st_mode)) {
    setError(error, "Cannot open library '" + path + "': it is not a regular file.");
    return nullptr;
  }
  if (!hasElfMagic(filePath)) {
    setError(error, "Cannot open library '" + path + "': the file is not a shared library.");
    return nullptr;
  }

  // The name the library gives itself while attaching is read back afterwards; clear the one a
  // previous library left so that a library that gives none reads "".
  Runtime::setRecentlyLoadedDllName(nullptr);
  dlerror();
  void* handle = dlopen(filePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    setError(error,
             "Cannot load library '" + path + "': " + lastDlError("unknown loader error") + ".");
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(handle, ML_LIBRARY_ENTRY_SYMBOL);
  if (!symbol) {
    dlclose(handle);
    setError(error, "Cannot use library '" + path + "': it has no entry '" +
                        ML_LIBRARY_ENTRY_SYMBOL + "'.");
    return nullptr;
  }

  std::unique_ptr<LoadedLibrary> library(new LoadedLibrary());
  library->_path = path;
  library->_handle = handle;
  // Converting an object pointer from dlsym to a function pointer is what the loader interface
  // is made for; POSIX guarantees it works.
  library->_entry = reinterpret_cast<MLLibraryEntryFunction>(symbol);
  const int attached = library->_entry(ML_PROCESS_ATTACH);
  library->_dllName = Runtime::getRecentlyLoadedDllName();
  if (attached == 0) {
    // Unloading detaches the library, which takes back whatever it registered before it failed.
    library->unload();
    setError(error, "Cannot use library '" + path + "': its entry reported a failure on attach.");
    return nullptr;
  }
  return library;
}

LoadedLibrary::~LoadedLibrary() {
  unload();
}

void LoadedLibrary::unload() {
  if (!_handle) return;
  // The flag also covers dlclose: the library's static finalisers run inside the unload too.
  UnloadingScope unloading;
  if (_entry) _entry(ML_PROCESS_DETACH);
  if (dlclose(_handle) != 0) {
    const std::string reason =
        "Closing library '" + _path + "' failed: " + lastDlError("unknown loader error") + ".";
    MLErrorOutput.printAndNotify(ML_WARNING_MESSAGE, "ML", "Function=", "LoadedLibrary::unload", 0,
                                 reason.c_str(), __FILE__, __LINE__, nullptr, nullptr);
  }
  _handle = nullptr;
  _entry = nullptr;
}

}  // namespace ml
