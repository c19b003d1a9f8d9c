// The plug-in loader, with the test plug-ins built beside this suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Framework/mlBase.h"
#include "Framework/mlErrorOutput.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlModule.h"
#include "Framework/mlRuntime.h"

namespace ml {
namespace {

// Loads real shared libraries through LoadedLibrary::open and checks what a success or a failure
// leaves in the process-wide type registry. The fixture clears the shared MLErrorOutput before
// each test and turns its printing back on afterwards, so message counts start at zero. One test
// takes a plug-in through open, instance creation, unload and reload; the others check that a
// refused open returns null with a reason and that a failed attach leaves no types. A plug-in's
// types exist only between open and unload, so instances must be destroyed before the unload.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MLErrorOutput.clearMessages();
    MLErrorOutput.setPrintingEnabled(false);
  }
  void TearDown() override { MLErrorOutput.setPrintingEnabled(true); }

  static std::string tempPath(const std::string& name) { return ::testing::TempDir() + name; }
};

TEST_F(LibraryTest, OpenAttachesThePluginAndUnloadRemovesItsTypes) {
  std::string error = "stale";
  std::unique_ptr<LoadedLibrary> library = LoadedLibrary::open(ML_TEST_PLUGIN_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_TRUE(library->isLoaded());
  EXPECT_EQ(library->getPath(), ML_TEST_PLUGIN_PATH);
  EXPECT_EQ(library->getDllName(), "MLHostTestPlugin");
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u) << "the plug-in fits the host's API";

  const RuntimeType* type = Runtime::getTypeFromName("PluginTestModule");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->getParent(), Runtime::getTypeFromName("Module"));
  EXPECT_EQ(type->getDllName(), "MLHostTestPlugin");
  ASSERT_NE(Runtime::getTypeFromName("PluginTestDerivedModule"), nullptr);
  // createInstance returns a void pointer that the plug-in made from a Base*, so it has to be cast
  // back to exactly Base*. The step to Module is then left to dynamic_cast.
  std::unique_ptr<Base> instance(static_cast<Base*>(type->createInstance()));
  const auto* module = dynamic_cast<const Module*>(instance.get());
  ASSERT_NE(module, nullptr);
  ASSERT_NE(module->getFieldContainer(), nullptr);
  EXPECT_NE(module->getFieldContainer()->getField("answer"), nullptr);
  instance.reset();  // its code lives in the plug-in

  // A detach outside the host's unloading, and thread reasons, leave the types alone.
  ASSERT_NE(library->getEntry(), nullptr);
  EXPECT_EQ(library->getEntry()(ML_THREAD_ATTACH), 1);
  EXPECT_EQ(library->getEntry()(ML_THREAD_DETACH), 1);
  // The plug-in's entry removes its types only while the host's unloading flag is set, so this
  // direct call falls through and just returns 1.
  EXPECT_EQ(library->getEntry()(ML_PROCESS_DETACH), 1);
  EXPECT_NE(Runtime::getTypeFromName("PluginTestModule"), nullptr);

  library->unload();
  EXPECT_FALSE(library->isLoaded());
  EXPECT_EQ(library->getEntry(), nullptr);
  // The flag has to be down again, because the plug-in's detach branch removes its types whenever
  // it finds the flag set.
  EXPECT_EQ(MLIsCurrentlyUnloadingLibrary(), 0);
  EXPECT_EQ(Runtime::getTypeFromName("PluginTestModule"), nullptr);
  EXPECT_EQ(Runtime::getTypeFromName("PluginTestDerivedModule"), nullptr);
  library->unload();  // a second unload does nothing
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);

  // The plug-in can be loaded again; destroying the handle unloads it.
  library = LoadedLibrary::open(ML_TEST_PLUGIN_PATH, nullptr);
  ASSERT_NE(library, nullptr);
  EXPECT_NE(Runtime::getTypeFromName("PluginTestModule"), nullptr);
  library.reset();
  EXPECT_EQ(Runtime::getTypeFromName("PluginTestModule"), nullptr);
}

TEST_F(LibraryTest, FailuresGiveAOneLineReason) {
  const std::string textFile = tempPath("framework_not_a_library.so");
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // open reads the file.
  std::ofstream(textFile) << "this is text, not a shared library\n";
  // Removed however the test ends.
  const struct RemovedAtEnd {
    // A reference is enough: textFile is declared earlier and therefore destroyed later, so the
    // path is still valid in the destructor.
    const std::string& path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
  } removeTextFile{textFile};

  struct Case {
    const char* what;
    std::string path;
    const char* expectedPart;
  };
  const Case cases[] = {
      {"empty path", "", "empty"},
      {"missing file", tempPath("framework_no_such_library.so"), "No such file"},
      {"a directory", ::testing::TempDir(), "not a regular file"},
      {"a text file", textFile, "not a shared library"},
      // A bare name is a file in the working directory, not a search of the library path.
      {"a bare name of a system library", "libc.so.6", "No such file"},
      {"a library without entry", ML_TEST_PLUGIN_WITHOUT_ENTRY_PATH, "MLLibraryEntry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(LoadedLibrary::open(c.path, &error), nullptr);
    EXPECT_NE(error.find(c.expectedPart), std::string::npos) << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << "names the path: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(LoadedLibrary::open(c.path, nullptr), nullptr) << "no error text wanted";
  }
}

TEST_F(LibraryTest, EntryFailingOnAttachIsAFailureAndLeavesNoTypes) {
  std::string error;
  EXPECT_EQ(LoadedLibrary::open(ML_TEST_PLUGIN_FAILING_ATTACH_PATH, &error), nullptr);
  EXPECT_NE(error.find("attach"), std::string::npos) << error;
  // This plug-in registers both types before its entry returns 0, so their absence shows that they
  // were removed again after the failed attach.
  EXPECT_EQ(Runtime::getTypeFromName("FailingAttachTestModule"), nullptr);
  EXPECT_EQ(Runtime::getTypeFromName("FailingAttachTestDerivedModule"), nullptr);
  EXPECT_EQ(MLIsCurrentlyUnloadingLibrary(), 0);
}

}  // namespace
}  // namespace ml
