// Library entry of the BRAXCSO plug-in: names the library to the host's runtime, checks the API
// version it was built against and registers the library's one module class.
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"
#include "mlBRAXCSOProcessor.h"

namespace ml {

namespace {

constexpr const char* kLibraryName = "BRAXCSO";
constexpr const char* kInitRoutineName = "BRAXCSOInit";

// Version of the host API this library is built against.
constexpr int kApiMajor = 2;
constexpr int kApiMinor = 0;
constexpr int kApiPatch = 1;
constexpr int kApiBuild = 0;
constexpr const char* kApiVersionText = "2.0.1.0.1";

constexpr int kEntrySuccess = 1;

}  // namespace

// Registers the library's runtime types; returns 1.
int BRAXCSOInit() {
  BRAXCSOProcessor::initClass(nullptr, nullptr);
  return 1;
}

}  // namespace ml

// The host calls this with the loader's reason codes: attach registers the types, a detach while
// the host unloads libraries removes them again, and the thread codes need nothing. A failed
// version check is reported by the host and does not stop the library.
extern "C" __attribute__((visibility("default"))) int MLLibraryEntry(int reason) {
  switch (reason) {
    case ml::ML_PROCESS_ATTACH:
      ml::Runtime::setRecentlyLoadedDllName(ml::kLibraryName);
      ml::MLCheckCPPAPILinkCompatibility(ml::kApiMajor, ml::kApiMinor, ml::kApiPatch, ml::kApiBuild,
                                         ml::kApiVersionText, ml::kInitRoutineName);
      ml::BRAXCSOInit();
      break;
    case ml::ML_PROCESS_DETACH:
      if (ml::MLIsCurrentlyUnloadingLibrary() != 0) {
        ml::Runtime::destroyRuntimeTypesOfDll(ml::kLibraryName);
      }
      break;
    default:
      break;
  }
  return ml::kEntrySuccess;
}
