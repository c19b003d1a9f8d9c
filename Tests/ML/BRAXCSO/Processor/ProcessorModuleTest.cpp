// The processor as a module: its runtime type, the library entry, construction with and without a
// field container, and the queries, reset and cursor the viewer uses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CSO/CSOProcessorData.h"
#include "Framework/mlErrorOutput.h"
#include "Framework/mlFields.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"
#include "ProcessorScene.h"
#include "Viewer/SoView2D.h"

// Checks the processor from outside: how its type gets registered, what its constructor sets up,
// and how it answers reset, field and cursor calls. The registration tests share process-wide
// state, namely the runtime type table, the class's own type pointer and the global error output,
// so a fixture restores it around each of them. The remaining tests construct processors directly
// and need no registered type. Where an interaction is needed, a ProcessorScene sends a press that
// puts a stroke CSO beside the selected target, and the tests then look at the list, the recorded
// masks and the processor's private pointers.
extern "C" int MLLibraryEntry(int reason);

namespace ml {
int BRAXCSOInit();

namespace {

using test::Access;
using test::ProcessorScene;

constexpr const char* kTypeName = "BRAXCSOProcessor";

// The size check has to come first: the sizes are unsigned, so with a text of 3 characters and a
// suffix of 5 the subtraction would wrap round to a huge start position. Comparing only the end
// leaves the directory part of a reported path out of the test.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every test starts with the class unregistered and a quiet, empty error output.
class ProcessorTypeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // Printing is switched on after reset(), because reset() switches it off; in the other order the
  // tests that follow in this process would run with it off.
  void TearDown() override {
    reset();
    MLErrorOutput.setPrintingEnabled(true);
  }
  // Removes both names that these tests register. The class keeps its own pointer to its type, so
  // it is cleared as well and cannot refer to a destroyed record. The messages are cleared last,
  // which also drops whatever the steps before may have reported.
  static void reset() {
    Runtime::destroyType(kTypeName);
    Runtime::destroyType("CustomModifyProcessor");
    Access::classType() = nullptr;
    MLErrorOutput.setPrintingEnabled(false);
    MLErrorOutput.clearMessages();
  }
};

TEST_F(ProcessorTypeTest, UninitializedTypeReportsOnceWithAllArguments) {
  BRAXCSOProcessor processor;
  EXPECT_EQ(BRAXCSOProcessor::getClassTypeId(), nullptr);
  EXPECT_EQ(processor.getTypeId(), nullptr);
  // Clears whatever construction and the two null queries may have reported, so the single message
  // counted below belongs to getTypeIdName() alone.
  MLErrorOutput.clearMessages();

  EXPECT_STREQ(processor.getTypeIdName(), "<Name of Uninitialized Type>");
  const std::vector<MLMessage> messages = MLErrorOutput.getMessages();
  ASSERT_EQ(messages.size(), 1u);
  const MLMessage& m = messages[0];
  EXPECT_EQ(m.type, ML_ERROR_MESSAGE);
  // Pins the number behind the enumerator too, so renumbering the message types fails here even if
  // the name stays.
  EXPECT_EQ(static_cast<int>(m.type), 2);
  EXPECT_EQ(m.library, "ML");
  EXPECT_EQ(m.prefix, "Function=");
  EXPECT_EQ(m.function, "BRAXCSOProcessor");
  EXPECT_EQ(m.errorCode, 39);
  // The adjacent literals join into one string that is compared exactly, spacing and punctuation
  // included.
  EXPECT_EQ(m.reason,
            "Returning '<Name of Uninitialized Type>'instead of real type name since type is not "
            "initialized. Did you forget to call 'BRAXCSOProcessor::initClass' during library "
            "initialization?");
  EXPECT_TRUE(endsWith(m.file, "mlBRAXCSOProcessor.cpp")) << m.file;
  // Together with the file name this pins the place of the report; if the reported line changes,
  // the number here has to follow.
  EXPECT_EQ(m.line, 25);
  EXPECT_EQ(m.object, nullptr);
  EXPECT_EQ(m.runtimeType, nullptr);
  // Asking does not register the type.
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), nullptr);
}

TEST_F(ProcessorTypeTest, InitClassRegistersUnderCSOProcessorWithWorkingCallback) {
  BRAXCSOProcessor::initClass(nullptr, nullptr);
  const RuntimeType* type = Runtime::getTypeFromName(kTypeName);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(BRAXCSOProcessor::getClassTypeId(), type);
  ASSERT_NE(type->getParent(), nullptr);
  EXPECT_STREQ(type->getParent()->getName(), "CSOProcessor");

  // The test owns the instance that the callback creates, and the unique_ptr deletes it through
  // Base. The dynamic_cast after it proves that the callback made the right class.
  std::unique_ptr<Base> created(static_cast<Base*>(type->createInstance()));
  auto* processor = dynamic_cast<BRAXCSOProcessor*>(created.get());
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(processor->getTypeId(), type);
  EXPECT_STREQ(processor->getTypeIdName(), kTypeName);
  FieldContainer* fields = processor->getFieldContainer();
  ASSERT_NE(fields, nullptr);
  // Each lookup goes by field name, and the cast yields null if the field is missing or of another
  // type, hence the assertions before use. Further down the same pointers are compared with the
  // processor's members, which shows that it holds the container's own fields and not copies.
  auto* filteringOn = dynamic_cast<BoolField*>(fields->getField("filteringOn"));
  auto* filterMode = dynamic_cast<EnumField*>(fields->getField("filterMode"));
  auto* discard = dynamic_cast<BoolField*>(fields->getField("discardIntersectingContours"));
  ASSERT_NE(filteringOn, nullptr);
  ASSERT_NE(filterMode, nullptr);
  ASSERT_NE(discard, nullptr);
  EXPECT_FALSE(filteringOn->getBoolValue());
  EXPECT_FALSE(discard->getBoolValue());
  ASSERT_EQ(filterMode->getNumItems(), 2u);
  EXPECT_EQ(filterMode->getItemName(0), "X");
  EXPECT_EQ(filterMode->getItemName(1), "Y");
  EXPECT_EQ(Access::filteringOnFld(*processor), filteringOn);
  EXPECT_EQ(Access::filterModeFld(*processor), filterMode);
  EXPECT_EQ(Access::discardIntersectingContoursFld(*processor), discard);
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
}

TEST_F(ProcessorTypeTest, CustomTypeNameRegistersButDestroyClassNamesTheDefault) {
  BRAXCSOProcessor::initClass("a text", "CustomModifyProcessor");
  const RuntimeType* custom = Runtime::getTypeFromName("CustomModifyProcessor");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->getText(), "a text");
  // The default name is still free, which lets the registration below take it.
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), nullptr);

  // A type under the default name, registered beside it, is what destroyClass removes.
  ASSERT_NE(
      Runtime::initType(nullptr, "CSOProcessor", nullptr, kTypeName, &BRAXCSOProcessor::createCB),
      nullptr);
  BRAXCSOProcessor::destroyClass();
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), nullptr);
  EXPECT_EQ(Runtime::getTypeFromName("CustomModifyProcessor"), custom);
  EXPECT_EQ(BRAXCSOProcessor::getClassTypeId(), custom);  // kept whatever was destroyed
}

TEST_F(ProcessorTypeTest, SecondInitClassHandsThePreviousTypeOn) {
  BRAXCSOProcessor::initClass(nullptr, nullptr);
  const RuntimeType* first = BRAXCSOProcessor::getClassTypeId();
  ASSERT_NE(first, nullptr);
  // Registering the taken name afresh would fail with a report; handing the record on updates it.
  BRAXCSOProcessor::initClass(nullptr, nullptr);
  // The same address as before shows that the existing record was kept rather than replaced by a
  // second one.
  EXPECT_EQ(BRAXCSOProcessor::getClassTypeId(), first);
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), first);
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);
}

TEST_F(ProcessorTypeTest, LibraryEntryByReason) {
  // Thread codes do nothing and succeed.
  for (int reason : {ML_THREAD_ATTACH, ML_THREAD_DETACH}) {
    EXPECT_EQ(MLLibraryEntry(reason), 1) << reason;
    EXPECT_EQ(Runtime::getTypeFromName(kTypeName), nullptr) << reason;
  }
  // Attach names the library and registers the class.
  EXPECT_EQ(MLLibraryEntry(ML_PROCESS_ATTACH), 1);
  const RuntimeType* type = Runtime::getTypeFromName(kTypeName);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->getDllName(), "BRAXCSO");
  EXPECT_EQ(MLErrorOutput.getNumMessages(), 0u);  // the version check fits
  // A detach outside the host's unloading leaves the types registered.
  EXPECT_EQ(MLLibraryEntry(ML_PROCESS_DETACH), 1);
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), type);
  // The init routine on its own.
  Runtime::destroyType(kTypeName);
  // Goes with the destroyed type: otherwise the pointer would still name the old record when
  // BRAXCSOInit() registers the class again.
  Access::classType() = nullptr;
  EXPECT_EQ(BRAXCSOInit(), 1);
  EXPECT_NE(Runtime::getTypeFromName(kTypeName), nullptr);
}

TEST(ProcessorModuleTest, ConstructionIsIdleAndRaisesNoFieldNotification) {
  BRAXCSOProcessor processor;
  EXPECT_TRUE(processor.getNotifiedFieldNames().empty());
  // Notification handling is on after construction, so the empty list above does not come at the
  // price of a module that stays deaf to later changes.
  EXPECT_TRUE(processor.isHandleNotificationOn());
  EXPECT_FALSE(processor.isCurrentlyEditing());
  EXPECT_EQ(Access::csoList(processor), nullptr);
  EXPECT_EQ(Access::strokeCSO(processor), nullptr);
  EXPECT_EQ(Access::targetCSO(processor), nullptr);
  EXPECT_EQ(Access::currentPosition(processor), Tvec3<double>(0.0, 0.0, 0.0));
  // This name is independent of the runtime type name, which is BRAXCSOProcessor.
  EXPECT_EQ(processor.getProcessorName(), "CSOModifyProcessor");
  ASSERT_NE(processor.getProcessorData(), nullptr);
  EXPECT_EQ(processor.getProcessorData()->getProcessor(), &processor);
  // The fixed answers to the viewer.
  EXPECT_FALSE(processor.needsMemoryImage());
  EXPECT_FALSE(processor.isCurrentlyGenerating());
  EXPECT_TRUE(processor.couldCloseCSO());
}

TEST(ProcessorModuleTest, ConstructionWithoutFieldContainerReportsAndStillSplices) {
  MLErrorOutput.setPrintingEnabled(false);
  MLErrorOutput.clearMessages();
  ProcessorScene scene;
  {
    // Lives only for this block, in which the scene's ordinary processor is replaced. The messages
    // were cleared before the scene was built, so the one report expected below covers both
    // constructions.
    Module::ScopedWithoutFieldContainer noFields;
    scene.processor = std::make_unique<BRAXCSOProcessor>();
  }
  const std::vector<MLMessage> messages = MLErrorOutput.getMessages();
  // Restored before the first assertion, since a failing ASSERT returns from the test at once and
  // would leave printing off for the tests after it.
  MLErrorOutput.setPrintingEnabled(true);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, ML_FATAL_MESSAGE);
  EXPECT_TRUE(endsWith(messages[0].file, "mlBRAXCSOProcessor.cpp")) << messages[0].file;
  EXPECT_EQ(messages[0].line, 42);
  EXPECT_EQ(messages[0].errorCode, 41);
  BRAXCSOProcessor& processor = *scene.processor;
  EXPECT_EQ(processor.getFieldContainer(), nullptr);
  EXPECT_EQ(Access::filteringOnFld(processor), nullptr);
  EXPECT_EQ(Access::filterModeFld(processor), nullptr);
  EXPECT_EQ(Access::discardIntersectingContoursFld(processor), nullptr);
  EXPECT_EQ(processor.getProcessorData()->getProcessor(), &processor);

  // The missing options read as off: a third contour the stroke crosses does not stop the edit.
  CSO* target = scene.addSelectedTarget();
  const test::Points stroke = ProcessorScene::bulgeStrokeOverPoints2To4();
  // Stroke point 4 lies at 74 + 4 * 4 = 90 degrees, with a radius of about 9.35 mm, so at about
  // (32, 41.35). The open contour runs through it vertically from y 38.35 to 44.35, while the
  // stroke passes there nearly horizontally, so the two cross.
  test::makeCSO(scene.list,
                {stroke[4] + Tvec3<double>(0, -3, 0), stroke[4] + Tvec3<double>(0, 3, 0)}, false);
  const test::CSOSnapshot before(target);
  EXPECT_TRUE(scene.stroke(stroke));
  EXPECT_FALSE(test::CSOSnapshot(target) == before);
  EXPECT_EQ(scene.masks.back(), CSOList::NOTIFICATION_REPAINT | CSOList::NOTIFICATION_CSO_FINISHED |
                                    CSOList::NOTIFICATION_GROUP_FINISHED);
}

TEST(ProcessorModuleTest, ResetRemovesOnlyTheStrokeWithoutNotifying) {
  ProcessorScene scene;
  CSO* target = scene.addSelectedTarget();
  // The position is 9 mm from the centre of a circle of radius 8, so just outside the target. A
  // stroke starts all the same, because the target is selected and editable.
  scene.press(Tvec3<double>(32.0, 41.0, test::kSliceZ));
  CSO* stroke = Access::strokeCSO(*scene.processor);
  ASSERT_NE(stroke, nullptr);
  ASSERT_EQ(scene.list.numCSO(), 2u);
  scene.masks.clear();

  for (int reset = 0; reset < 2; ++reset) {  // the second reset finds nothing to do
    scene.processor->resetInteractionState();
    EXPECT_FALSE(scene.processor->isCurrentlyEditing());
    EXPECT_EQ(Access::strokeCSO(*scene.processor), nullptr);
    EXPECT_EQ(Access::targetCSO(*scene.processor), target);
    ASSERT_EQ(scene.list.numCSO(), 1u);
    EXPECT_EQ(scene.list.getCSOAt(0), target);
    EXPECT_TRUE(scene.masks.empty());  // removed with notify false, and the reset adds nothing
  }
}

TEST(ProcessorModuleTest, FieldChangesChangeNoInteractionState) {
  ProcessorScene scene;
  CSO* target = scene.addSelectedTarget();
  scene.press(Tvec3<double>(32.0, 41.0, test::kSliceZ));
  CSO* stroke = Access::strokeCSO(*scene.processor);
  BRAXCSOProcessor& p = *scene.processor;

  Access::filteringOnFld(p)->setBoolValue(true);
  Access::filterModeFld(p)->setEnumValue(BRAXCSOProcessor::FILTER_MODE_Y);
  Access::discardIntersectingContoursFld(p)->setBoolValue(true);

  EXPECT_EQ(p.getNotifiedFieldNames().size(), 3u);  // they did reach the module
  EXPECT_TRUE(p.isCurrentlyEditing());
  EXPECT_EQ(Access::strokeCSO(p), stroke);
  EXPECT_EQ(Access::targetCSO(p), target);
  EXPECT_EQ(scene.list.numCSO(), 2u);
  // Still just the two seeds of the press: changing an option adds no point and does not restart
  // the stroke.
  EXPECT_EQ(stroke->numSeedPoints(), 2u);
}

TEST(ProcessorModuleTest, MouseCursor) {
  BRAXCSOProcessor processor;
  // Declared before the view that points to it, so it is destroyed after the view.
  SoAction action;
  SoView2D view;
  view.setAction(&action);

  processor.triggerSetMouseCursor(&view, false);
  EXPECT_EQ(action.getState()->getCursorShape(), SoViewerElement::CURSOR_DEFAULT);
  // No change was made at all; the shape alone could not tell this from a cursor explicitly set to
  // the default.
  EXPECT_EQ(action.getState()->getNumCursorChanges(), 0);

  processor.triggerSetMouseCursor(&view, true);
  EXPECT_EQ(action.getState()->getCursorShape(), 26);

  // Outside a traversal the view has no action: nothing to set, and nothing breaks.
  SoView2D viewOutsideTraversal;
  // These last two calls have no result to compare; the test passes if they return.
  processor.triggerSetMouseCursor(&viewOutsideTraversal, true);
  processor.triggerSetMouseCursor(nullptr, true);
}

TEST(ProcessorModuleTest, DestroyingTheProcessorLeavesTheStrokeInTheList) {
  ProcessorScene scene;
  scene.addSelectedTarget();
  scene.press(Tvec3<double>(32.0, 41.0, test::kSliceZ));
  CSO* stroke = Access::strokeCSO(*scene.processor);
  ASSERT_NE(stroke, nullptr);
  // This is the reset of the unique_ptr, which destroys the processor, and not
  // resetInteractionState(), which would take the stroke out of the list.
  scene.processor.reset();
  EXPECT_EQ(scene.list.numCSO(), 2u);
  // The count alone would not show which CSOs remain, so the stroke is looked up by its address.
  EXPECT_TRUE(scene.list.containsCSO(stroke));
}

}  // namespace
}  // namespace ml
