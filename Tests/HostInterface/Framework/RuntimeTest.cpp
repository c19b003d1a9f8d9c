// The runtime type registry.
#include <gtest/gtest.h>

#include <string>

#include "Framework/mlBase.h"
#include "Framework/mlErrorOutput.h"
#include "Framework/mlRuntime.h"

namespace ml {
namespace {

// Exercises the process-wide type registry: registration, update in place, parent links, and
// removal by type name or by library name. A type is filed under the library name last given to
// setRecentlyLoadedDllName, so the fixture sets that name first and its TearDown removes what was
// registered under the two test names. Tests that switch the name do so between registrations,
// which makes types of two libraries coexist. Refused calls are recognised by the number of
// messages in the shared MLErrorOutput, which SetUp clears.
int gCreated = 0;
// Casts to Base* before the conversion to void*, because callers cast the result of createInstance
// back to Base*. The counter lets a test prove that this very callback ran.
void* createCounted() {
  ++gCreated;
  return static_cast<Base*>(new Base());
}
// Serves only as a callback address that differs from null, so that a refused registration which
// still stored it would show.
void* createOther() {
  return nullptr;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MLErrorOutput.clearMessages();
    MLErrorOutput.setPrintingEnabled(false);
    Runtime::setRecentlyLoadedDllName("RuntimeTestDll");
  }
  void TearDown() override {
    Runtime::destroyRuntimeTypesOfDll("RuntimeTestDll");
    // Needed for tests that register types under the second name or move a type to it; otherwise
    // those names would still be taken in later tests.
    Runtime::destroyRuntimeTypesOfDll("OtherTestDll");
    Runtime::setRecentlyLoadedDllName(nullptr);
    MLErrorOutput.setPrintingEnabled(true);
  }
};

TEST_F(RuntimeTest, HostTypesArePresentWithTheirParents) {
  Runtime::init();
  Runtime::init();  // again: nothing changes
  struct Case {
    const char* name;
    const char* parent;  // null for the root
  };
  const Case hostTypes[] = {
      {"Base", nullptr},
      {"Module", "Base"},
      {"CSOBaseModule", "Module"},
      {"CSOGenerator", "CSOBaseModule"},
      {"CSOProcessor", "CSOGenerator"},
      {"CSOProcessorData", "Base"},
  };
  for (const Case& c : hostTypes) {
    SCOPED_TRACE(c.name);
    const RuntimeType* type = Runtime::getTypeFromName(c.name);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->getName(), c.name);
    EXPECT_EQ(type->getDllName(), "MLHost");
    int records = 0;  // a second init must not register a type twice
    // Each comparison adds 0 or 1. The names are compared as strings, since equal names need not
    // share an address.
    for (const RuntimeType* t : Runtime::getTypes()) records += std::string(t->getName()) == c.name;
    EXPECT_EQ(records, 1);
    if (c.parent) {
      ASSERT_NE(type->getParent(), nullptr);
      EXPECT_STREQ(type->getParent()->getName(), c.parent);
    } else {
      EXPECT_EQ(type->getParent(), nullptr);
    }
  }
  // The parent chain is followed all the way: CSOProcessor, CSOGenerator, CSOBaseModule, Module,
  // Base. CSOProcessorData hangs directly below Base, so Module is not among its ancestors.
  EXPECT_TRUE(Runtime::getTypeFromName("CSOProcessor")->isDerivedFrom("Base"));
  EXPECT_FALSE(Runtime::getTypeFromName("CSOProcessorData")->isDerivedFrom("Module"));
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
}

TEST_F(RuntimeTest, InitTypeRecordsParentTextDllAndCallback) {
  RuntimeType* type =
      Runtime::initType(nullptr, "CSOProcessor", "a tool", "TestTool", createCounted);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(Runtime::getTypeFromName("TestTool"), type);
  EXPECT_EQ(type->getParent(), Runtime::getTypeFromName("CSOProcessor"));
  EXPECT_EQ(type->getText(), "a tool");
  EXPECT_EQ(type->getDllName(), "RuntimeTestDll");
  EXPECT_TRUE(type->isDerivedFrom("Module"));
  ASSERT_TRUE(type->canCreateInstance());
  // The counter is global and keeps its value between tests, so it is reset right before the one
  // creation that is counted.
  gCreated = 0;
  delete static_cast<Base*>(type->createInstance());
  EXPECT_EQ(gCreated, 1);

  RuntimeType* plain = Runtime::initType(nullptr, "Base", nullptr, "TestPlain", nullptr);
  ASSERT_NE(plain, nullptr);
  // A null text is stored as an empty one, and a null callback makes createInstance return null
  // instead of calling through it.
  EXPECT_EQ(plain->getText(), "");
  EXPECT_FALSE(plain->canCreateInstance());
  EXPECT_EQ(plain->createInstance(), nullptr);
}

TEST_F(RuntimeTest, InitTypeFailuresAreReportedAndRegisterNothing) {
  RuntimeType* taken = Runtime::initType(nullptr, "Base", nullptr, "TestTaken", nullptr);
  ASSERT_NE(taken, nullptr);
  struct Case {
    const char* what;
    const RuntimeType* previous;
    const char* parent;
    const char* name;
  };
  // Each row breaks one rule. The last one would close a loop: TestTaken would get TestTakenChild
  // as its parent while TestTakenChild already derives from TestTaken.
  const Case failures[] = {
      {"null name", nullptr, "Base", nullptr},
      {"empty name", nullptr, "Base", ""},
      {"unknown parent", nullptr, "NoSuchParent", "TestOrphan"},
      {"name taken, no previous type", nullptr, "Base", "TestTaken"},
      {"name taken by another record", Runtime::getTypeFromName("Module"), "Base", "TestTaken"},
      {"parent derives from the type", taken, "TestTakenChild", "TestTaken"},
  };
  // Must be registered before the loop runs, or the last case would fail for an unknown parent
  // instead of for the loop. It also comes before the count below, so that any growth of the
  // registry is due to a failing call.
  ASSERT_NE(Runtime::initType(nullptr, "TestTaken", nullptr, "TestTakenChild", nullptr), nullptr);
  const std::size_t typesBefore = Runtime::getTypes().size();
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that the count of one below belongs to this call alone.
    MLErrorOutput.clearMessages();
    EXPECT_EQ(Runtime::initType(c.previous, c.parent, nullptr, c.name, createOther), nullptr);
    ASSERT_EQ(MLErrorOutput.getNumMessages(), 1u);
    EXPECT_EQ(MLErrorOutput.getMessages()[0].type, ML_ERROR_MESSAGE);
  }
  EXPECT_EQ(Runtime::getTypes().size(), typesBefore);
  EXPECT_EQ(Runtime::getTypeFromName("TestOrphan"), nullptr);
  // The last case passes the existing record as the previous type, so a half-done update would
  // show here as a changed parent or as createOther in the callback.
  EXPECT_EQ(taken->getParent(), Runtime::getTypeFromName("Base"));
  EXPECT_EQ(taken->getCallback(), nullptr);
}

TEST_F(RuntimeTest, PreviousTypeIsUpdatedInPlace) {
  RuntimeType* first = Runtime::initType(nullptr, "Module", "first", "TestClass", nullptr);
  ASSERT_NE(first, nullptr);
  // Switching the name before the second call shows that an update also moves the type to the
  // library loaded last.
  Runtime::setRecentlyLoadedDllName("OtherTestDll");
  RuntimeType* second =
      Runtime::initType(first, "CSOBaseModule", "second", "TestClass", createCounted);
  // The record keeps its address, so pointers to it that were taken earlier, such as first, see
  // the new parent, text and callback.
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->getParent(), Runtime::getTypeFromName("CSOBaseModule"));
  EXPECT_EQ(second->getText(), "second");
  EXPECT_EQ(second->getDllName(), "OtherTestDll");
  EXPECT_EQ(second->getCallback(), &createCounted);
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
}

TEST_F(RuntimeTest, DestroyTypeRemovesLeavesAndKeepsParents) {
  ASSERT_NE(Runtime::initType(nullptr, "Module", nullptr, "TestParent", nullptr), nullptr);
  ASSERT_NE(Runtime::initType(nullptr, "TestParent", nullptr, "TestChild", nullptr), nullptr);

  Runtime::destroyType(nullptr);       // ignored
  Runtime::destroyType("NoSuchType");  // ignored
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
  Runtime::destroyType("TestParent");  // a child still derives from it
  EXPECT_NE(Runtime::getTypeFromName("TestParent"), nullptr);
  // The refusal is reported once. The count is still one at the end of the test, so removing the
  // child and then the parent adds no message.
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 1u);

  Runtime::destroyType("TestChild");
  Runtime::destroyType("TestParent");
  EXPECT_EQ(Runtime::getTypeFromName("TestChild"), nullptr);
  EXPECT_EQ(Runtime::getTypeFromName("TestParent"), nullptr);
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 1u);
}

TEST_F(RuntimeTest, DestroyByDllRemovesOnlyThatDllsTypesDerivedFirst) {
  // Registered parent first, so removal in registration order alone would get stuck.
  ASSERT_NE(Runtime::initType(nullptr, "Module", nullptr, "TestDllParent", nullptr), nullptr);
  // The child's parent has to be registered by now, since initType refuses an unknown parent.
  ASSERT_NE(Runtime::initType(nullptr, "TestDllParent", nullptr, "TestDllChild", nullptr), nullptr);
  Runtime::setRecentlyLoadedDllName("OtherTestDll");
  ASSERT_NE(Runtime::initType(nullptr, "Module", nullptr, "TestOtherDllType", nullptr), nullptr);

  Runtime::destroyRuntimeTypesOfDll(nullptr);  // ignored
  Runtime::destroyRuntimeTypesOfDll("RuntimeTestDll");
  EXPECT_EQ(Runtime::getTypeFromName("TestDllParent"), nullptr);
  EXPECT_EQ(Runtime::getTypeFromName("TestDllChild"), nullptr);
  EXPECT_NE(Runtime::getTypeFromName("TestOtherDllType"), nullptr);
  EXPECT_NE(Runtime::getTypeFromName("Module"), nullptr);
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
}

TEST_F(RuntimeTest, DestroyByDllKeepsATypeThatAnotherDllDerivesFrom) {
  ASSERT_NE(Runtime::initType(nullptr, "Module", nullptr, "TestSharedParent", nullptr), nullptr);
  Runtime::setRecentlyLoadedDllName("OtherTestDll");
  ASSERT_NE(Runtime::initType(nullptr, "TestSharedParent", nullptr, "TestForeignChild", nullptr),
            nullptr);
  Runtime::destroyRuntimeTypesOfDll("RuntimeTestDll");
  EXPECT_NE(Runtime::getTypeFromName("TestSharedParent"), nullptr);
  // The parent is kept because TestForeignChild, filed under the other library, still derives from
  // it; removing it would leave that child with a dangling parent.
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 1u);
  // TearDown removes RuntimeTestDll first, and the parent would be kept again while the foreign
  // child exists. Removing the child here lets TearDown clear the parent too.
  Runtime::destroyRuntimeTypesOfDll("OtherTestDll");
}

TEST(RuntimeTypeTest, RecordWithoutNameReadsBadType) {
  const auto unnamed = Runtime::createUnregisteredType();
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->getName(), "BadType");
  EXPECT_EQ(unnamed->getParent(), nullptr);
  EXPECT_FALSE(unnamed->isDerivedFrom("Base"));
  EXPECT_EQ(Runtime::getTypeFromName("BadType"), nullptr) << "not registered";
}

}  // namespace
}  // namespace ml
