// A plug-in that registers two contour processors that do nothing, and a module type that is no
// processor: for the host program's choice of a processor type (--processor).
#include "CSO/CSOProcessor.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlModule.h"
#include "Framework/mlRuntime.h"

namespace {

constexpr const char* kDllName = "MLHostTwoProcessors";

class StillProcessor : public ml::CSOProcessor {
 public:
  StillProcessor() : CSOProcessor("CSOStillProcessor", 0, 0) {}
};

class PlainModule : public ml::Module {
 public:
  PlainModule() : Module(0, 0) {}
};

void* createStillProcessor() {
  return static_cast<ml::Base*>(new StillProcessor());
}

void* createPlainModule() {
  return static_cast<ml::Base*>(new PlainModule());
}

}  // namespace

extern "C" int MLLibraryEntry(int reason) {
  if (reason == ml::ML_PROCESS_ATTACH) {
    ml::Runtime::setRecentlyLoadedDllName(kDllName);
    ml::Runtime::initType(nullptr, "Module", nullptr, "TestPlainModule", createPlainModule);
    ml::Runtime::initType(nullptr, "CSOProcessor", nullptr, "TestStillProcessor",
                          createStillProcessor);
    ml::Runtime::initType(nullptr, "CSOProcessor", nullptr, "TestOtherStillProcessor",
                          createStillProcessor);
  } else if (reason == ml::ML_PROCESS_DETACH && ml::MLIsCurrentlyUnloadingLibrary()) {
    ml::Runtime::destroyRuntimeTypesOfDll(kDllName);
  }
  return 1;
}
