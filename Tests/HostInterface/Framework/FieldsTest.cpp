// Fields, their container and the module's notification switching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/mlErrorOutput.h"
#include "Framework/mlFields.h"
#include "Framework/mlModule.h"
#include "Framework/mlRuntime.h"

namespace ml {
namespace {

// A module that records the name of every field that notified it.
class RecordingModule : public Module {
 public:
  RecordingModule() : Module(0, 0) {}
  // Keeps the names in order of arrival, repeats included, so tests can compare the whole
  // sequence.
  void handleNotification(Field* field) override { notified.push_back(field->getName()); }
  std::vector<std::string> notified;
};

// GoogleTest builds a new fixture for each test, so the module starts without recorded names or
// fields from other tests. The error output outlives the fixture and has to be reset by hand.
class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MLErrorOutput.clearMessages();
    MLErrorOutput.setPrintingEnabled(false);
  }
  void TearDown() override { MLErrorOutput.setPrintingEnabled(true); }

  RecordingModule module;
  FieldContainer& fields() { return *module.getFieldContainer(); }
};

constexpr const char* kFilterItems[] = {"X", "Y"};

TEST_F(FieldsTest, EverySetTouchesTheOwningModuleAlsoWithAnEqualValue) {
  BoolField* flag = fields().addBool("flag");
  IntField* count = fields().addInt("count");
  EnumField* mode = fields().addEnum("mode", kFilterItems, 2);
  BaseField* data = fields().addBase("data");
  ASSERT_TRUE(flag && count && mode && data);

  flag->setBoolValue(false);  // equal to the initial value: still a notification
  count->setIntValue(7);
  mode->setEnumValue(1);
  // "X" is item 0, so this takes the mode back from 1 to 0 and adds the second "mode"
  // notification.
  ASSERT_TRUE(mode->setStringValue("X"));
  data->setBaseValue(nullptr);
  flag->touch();

  // Six calls, six entries: `touch` notifies without setting a value, and so does setting the base
  // field to null.
  EXPECT_EQ(module.notified,
            (std::vector<std::string>{"flag", "count", "mode", "mode", "data", "flag"}));
  EXPECT_EQ(count->getIntValue(), 7);
  EXPECT_EQ(mode->getEnumValue(), 0);
}

// Offs are counted, so notifications resume only after as many Ons: two Offs and one On still
// leave them switched off.
TEST_F(FieldsTest, NotificationSwitchingNests) {
  BoolField* flag = fields().addBool("flag");
  ASSERT_NE(flag, nullptr);

  module.handleNotificationOff();
  module.handleNotificationOff();
  flag->setBoolValue(true);  // two Offs
  module.handleNotificationOn();
  flag->setBoolValue(false);  // one Off left
  EXPECT_FALSE(module.isHandleNotificationOn());
  module.handleNotificationOn();
  flag->setBoolValue(true);  // all Offs matched: notifies
  // Of the three sets only the last arrives; the two made while switched off are not delivered
  // later.
  EXPECT_EQ(module.notified, std::vector<std::string>{"flag"});
  EXPECT_TRUE(flag->getBoolValue());

  // A stray On must not bank credit that cancels the next Off.
  module.handleNotificationOn();
  module.handleNotificationOff();
  flag->setBoolValue(false);
  // Had the stray On been counted, the depth would have gone to -1 and back to 0 with the Off, and
  // the last set would have added a second entry.
  EXPECT_EQ(module.notified.size(), 1u);
}

// Valid values run from 0 to getNumItems() - 1. Anything else leaves the value alone, notifies
// nobody and reports one error.
TEST_F(FieldsTest, EnumItemsHaveTheirIndexAsValueAndBadValuesAreReportedAndIgnored) {
  EnumField* mode = fields().addEnum("filterMode", kFilterItems, 2);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->getNumItems(), 2u);
  EXPECT_EQ(mode->getEnumValue(), 0);  // a new field holds item 0
  EXPECT_EQ(mode->getStringValue(), "X");
  mode->setEnumValue(1);
  EXPECT_EQ(mode->getItemName(1), "Y");
  EXPECT_EQ(mode->getStringValue(), "Y");
  // Drops the entry from the valid set above, so the final check sees only what the rejected
  // values caused.
  module.notified.clear();

  struct Case {
    const char* what;
    int value;
  };
  // The value 2 guards the upper bound, as there are two items, 0 and 1.
  const Case badValues[] = {
      {"negative", -1},
      {"one past the last item", 2},
      {"far out", 1000},
  };
  for (const Case& c : badValues) {
    SCOPED_TRACE(c.what);
    MLErrorOutput.clearMessages();
    mode->setEnumValue(c.value);
    EXPECT_EQ(mode->getEnumValue(), 1);
    ASSERT_EQ(MLErrorOutput.getNumMessages(), 1u);
    const MLMessage message = MLErrorOutput.getMessages()[0];
    EXPECT_EQ(message.type, ML_ERROR_MESSAGE);
    EXPECT_NE(message.reason.find("filterMode"), std::string::npos);
    // The error names the field in its text but carries the owning module as its object.
    EXPECT_EQ(message.object, &module);
  }
  // An unknown item name is signalled by the return value, and the mode stays at 1.
  EXPECT_FALSE(mode->setStringValue("Z"));
  EXPECT_EQ(mode->getEnumValue(), 1);
  EXPECT_TRUE(module.notified.empty());
}

// With no items even 0, the value a new field normally holds, is out of range, and the string form
// must be empty instead of reading a first item.
TEST_F(FieldsTest, EnumWithoutItemsRejectsEveryValue) {
  EnumField* empty = fields().addEnum("empty", nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->getStringValue(), "");
  empty->setEnumValue(0);
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 1u);
  EXPECT_TRUE(module.notified.empty());
}

TEST_F(FieldsTest, ContainerOwnsFieldsInOrderAndRejectsBadNames) {
  BoolField* first = fields().addBool("first");
  IntField* second = fields().addInt("second");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->getFieldContainer(), &fields());
  EXPECT_EQ(fields().getOwner(), &module);

  EXPECT_EQ(fields().addInt(nullptr), nullptr);   // null name
  EXPECT_EQ(fields().addInt(""), nullptr);        // empty name
  // Names are unique across all field kinds, otherwise the lookup by name would be ambiguous.
  EXPECT_EQ(fields().addBool("first"), nullptr);  // taken name, even for another kind
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 3u);

  // The three rejected adds leave no gaps: indices still follow the order of the successful ones.
  ASSERT_EQ(fields().getNumFields(), 2u);
  EXPECT_EQ(fields().getField(0), first);
  EXPECT_EQ(fields().getField(1), second);
  // An index one past the end gives null, as an unknown name does below.
  EXPECT_EQ(fields().getField(2), nullptr);
  EXPECT_EQ(fields().getField("second"), second);
  EXPECT_EQ(fields().getField("third"), nullptr);
}

TEST_F(FieldsTest, StringValues) {
  BoolField* flag = fields().addBool("flag");
  IntField* count = fields().addInt("count");
  BaseField* data = fields().addBase("data");
  ASSERT_TRUE(flag && count && data);
  count->setIntValue(-3);
  flag->setBoolValue(true);
  EXPECT_EQ(flag->getStringValue(), "true");
  EXPECT_EQ(count->getStringValue(), "-3");
  // No object set yet: the text is empty.
  EXPECT_EQ(data->getStringValue(), "");
  data->setBaseValue(&module);
  EXPECT_EQ(data->getBaseValue(), &module);
  // The text is the type name of the object held. RecordingModule declares no runtime type of its
  // own, so it reads as its base class.
  EXPECT_EQ(data->getStringValue(), "Module");
}

// Scopes nest. The inner one has ended before the module is built, so a plain flag cleared by its
// destructor would wrongly let the module have a container.
TEST(ModuleTest, NoFieldContainerWhileScopeLivesOnThisThread) {
  {
    Module::ScopedWithoutFieldContainer outer;
    { Module::ScopedWithoutFieldContainer inner; }
    Module withoutFields(0, 0);  // the outer scope still lives
    EXPECT_EQ(withoutFields.getFieldContainer(), nullptr);
  }
  // Built after the outer scope has ended, so it gets its container again, owned by itself.
  Module withFields(1, 2);
  ASSERT_NE(withFields.getFieldContainer(), nullptr);
  EXPECT_EQ(withFields.getFieldContainer()->getOwner(), &withFields);
  EXPECT_EQ(withFields.getNumInputs(), 1);
  EXPECT_EQ(withFields.getNumOutputs(), 2);
}

TEST(ModuleTest, BaseAndModuleReadAsTheirRegisteredTypes) {
  const Base base;
  const Module module(0, 0);
  EXPECT_EQ(base.getTypeId(), Runtime::getTypeFromName("Base"));
  EXPECT_STREQ(base.getTypeIdName(), "Base");
  EXPECT_EQ(module.getTypeId(), Runtime::getTypeFromName("Module"));
  EXPECT_STREQ(module.getTypeIdName(), "Module");
  // Base itself offers no copy, so callers of deepCopy must expect null.
  EXPECT_EQ(base.deepCopy(), nullptr);
  EXPECT_EQ(base.getPersistentState(), "");
}

}  // namespace
}  // namespace ml
