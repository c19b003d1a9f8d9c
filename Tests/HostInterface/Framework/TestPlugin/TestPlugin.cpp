// A plug-in for the loader tests. Its entry names the library, registers a module type and a type
// derived from it, and removes them again when detached while the host unloads libraries.
#include "Framework/mlLibrary.h"
#include "Framework/mlModule.h"
#include "Framework/mlRuntime.h"

namespace {

#ifdef ML_TEST_PLUGIN_FAIL_ATTACH
// One source gives two plug-ins: with ML_TEST_PLUGIN_FAIL_ATTACH defined it uses other names and
// returns 0 from attach, though only after registering its types. The host drives it through
// MLLibraryEntry, which sets the library name before it registers anything, because types are
// filed under the name last set and detach removes them by that name.
constexpr const char* kDllName = "MLHostTestPluginFailingAttach";
constexpr const char* kModuleTypeName = "FailingAttachTestModule";
constexpr const char* kDerivedTypeName = "FailingAttachTestDerivedModule";
constexpr int kAttachResult = 0;
#else
constexpr const char* kDllName = "MLHostTestPlugin";
constexpr const char* kModuleTypeName = "PluginTestModule";
constexpr const char* kDerivedTypeName = "PluginTestDerivedModule";
constexpr int kAttachResult = 1;
#endif

class PluginTestModule : public ml::Module {
 public:
  PluginTestModule() : Module(0, 0) {
    if (getFieldContainer()) getFieldContainer()->addInt("answer");
  }
};

void* createPluginTestModule() {
  // The host casts the void pointer back to Base*, so it must be made from a Base* and not from
  // the derived class.
  return static_cast<ml::Base*>(new PluginTestModule());
}

}  // namespace

extern "C" int MLLibraryEntry(int reason) {
  if (reason == ml::ML_PROCESS_ATTACH) {
    ml::Runtime::setRecentlyLoadedDllName(kDllName);
    ml::MLCheckCPPAPILinkCompatibility(ml::ML_HOST_API_MAJOR, ml::ML_HOST_API_MINOR,
                                       ml::ML_HOST_API_PATCH, ml::ML_HOST_API_BUILD,
                                       ml::ML_HOST_API_VERSION_TEXT, "TestPluginInit");
    ml::Runtime::initType(nullptr, "Module", "a module of the test plug-in", kModuleTypeName,
                          createPluginTestModule);
    // Comes second because its parent is the type registered just above. Without a callback this
    // type can be looked up but not instantiated.
    ml::Runtime::initType(nullptr, kModuleTypeName, nullptr, kDerivedTypeName, nullptr);
    return kAttachResult;
  }
  if (reason == ml::ML_PROCESS_DETACH && ml::MLIsCurrentlyUnloadingLibrary()) {
    ml::Runtime::destroyRuntimeTypesOfDll(kDllName);
  }
  return 1;
}
