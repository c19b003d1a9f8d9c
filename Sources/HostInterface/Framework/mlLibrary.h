// Plug-in libraries: the API compatibility check, the entry convention and the loader.
//
// Threads and lifetimes: the host opens and unloads libraries on one thread and calls each entry
// there, so an entry registers and removes its types on that thread. A library's code stays loaded
// until unload(): every object it made (a processor from its creation callback) must be destroyed
// before, and no pointer into it (a RuntimeType it registered, a callback) used after.
#pragma once

#include <memory>
#include <string>

namespace ml {

// The host's C++ API version; a library built against another one may not fit.
constexpr int ML_HOST_API_MAJOR = 2;
constexpr int ML_HOST_API_MINOR = 0;
constexpr int ML_HOST_API_PATCH = 1;
constexpr int ML_HOST_API_BUILD = 0;
constexpr const char* ML_HOST_API_VERSION_TEXT = "2.0.1.0.1";

// Compares the version a library was built against with the host's. Returns 1 when they fit; on
// a mismatch (any number or the text) reports a warning naming the library's init routine through
// the error output and returns 0. The host does not stop the library for it.
int MLCheckCPPAPILinkCompatibility(int major, int minor, int patch, int build,
                                   const char* versionText, const char* initRoutineName);

// Nonzero while the host is unloading libraries (inside LoadedLibrary::unload).
int MLIsCurrentlyUnloadingLibrary();

// An integer that is zero at run time but that the compiler cannot know to be zero.
extern int MLAlwaysFalse;

// Reason codes with which the host calls a library's entry (the operating system loader's codes).
constexpr int ML_PROCESS_DETACH = 0;
constexpr int ML_PROCESS_ATTACH = 1;
constexpr int ML_THREAD_ATTACH = 2;
constexpr int ML_THREAD_DETACH = 3;

// Every plug-in library exports this C function; it returns 1 on success:
//   extern "C" int MLLibraryEntry(int reason);
constexpr const char* ML_LIBRARY_ENTRY_SYMBOL = "MLLibraryEntry";
using MLLibraryEntryFunction = int (*)(int reason);

// A plug-in library opened by the host.
class LoadedLibrary {
 public:
  // Opens the library file at `path` (dlopen, which runs its static initialisers), finds its entry
  // and calls it with ML_PROCESS_ATTACH. On failure returns null and, when `error` is given,
  // writes a one-line reason there; a library without an entry is closed again. A path without a
  // slash names a file in the working directory: the loader's library search is not used. An entry
  // that returns 0 on attach is a failure too: the library is unloaded again (detached while
  // unloading, so it can take back what it registered).
  static std::unique_ptr<LoadedLibrary> open(const std::string& path, std::string* error);

  // Unloads the library if still loaded.
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Calls the entry with ML_PROCESS_DETACH while MLIsCurrentlyUnloadingLibrary() is nonzero, then
  // closes the library (dlclose, which runs its static finalisers). A second call does nothing.
  void unload();
  bool isLoaded() const { return _handle != nullptr; }

  const std::string& getPath() const { return _path; }
  // The name the library gave itself through Runtime::setRecentlyLoadedDllName while attaching
  // ("" when it gave none).
  const std::string& getDllName() const { return _dllName; }
  // The entry, for calling it directly (null once unloaded).
  MLLibraryEntryFunction getEntry() const { return _entry; }

 private:
  LoadedLibrary() = default;

  std::string _path;
  std::string _dllName;
  void* _handle = nullptr;
  MLLibraryEntryFunction _entry = nullptr;
};

}  // namespace ml
