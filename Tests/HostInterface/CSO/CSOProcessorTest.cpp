/*
 * Exercises the processor base class through a small subclass that exposes its protected fields
 * and _addCSO. The tests cover construction with and without a field container, the answers the
 * base gives when nothing is overridden, the effect of adding a CSO on the list's selection, and
 * the runtime type of the processor data. Each test builds its own processor, and its own list
 * where it needs one, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOList.h"
#include "CSO/CSOProcessor.h"
#include "CSO/CSOProcessorData.h"
#include "Framework/mlRuntime.h"

namespace ml {
namespace {

// Opens the protected parts of the base to the tests.
class TestProcessor : public CSOProcessor {
 public:
  TestProcessor() : CSOProcessor("TestProcessor", 0, 0) {}
  using CSOGenerator::_addCSO;
  BaseField* processorDataField() const { return _processorDataFld; }
  EnumField* interactionModeField() const { return _interactionModeFld; }
};

TEST(CSOProcessor, CreatesItsFieldsSilently) {
  TestProcessor processor;
  EXPECT_EQ(processor.getProcessorName(), "TestProcessor");
  ASSERT_NE(processor.processorDataField(), nullptr);
  EXPECT_EQ(processor.processorDataField()->getName(), "processorData");
  EXPECT_EQ(processor.processorDataField()->getBaseValue(), processor.getProcessorData());

  EnumField* mode = processor.interactionModeField();
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->getName(), "interactionMode");
  // The mode constants serve as item indices below, so the count must hold before the names are
  // read.
  ASSERT_EQ(mode->getNumItems(), 2u);
  EXPECT_EQ(mode->getItemName(CSOProcessor::INTERACTION_MODE_EDIT), "Edit");
  EXPECT_EQ(mode->getItemName(CSOProcessor::INTERACTION_MODE_INSPECT), "Inspect");
  EXPECT_EQ(mode->getEnumValue(), CSOProcessor::INTERACTION_MODE_EDIT);

  // Creation raised no notification, and notifications are on again afterwards.
  EXPECT_TRUE(processor.getNotifiedFieldNames().empty());
  EXPECT_TRUE(processor.isHandleNotificationOn());
  // A real change must be recorded, which shows that the empty list above was not just recording
  // being off.
  mode->setEnumValue(CSOProcessor::INTERACTION_MODE_INSPECT);
  EXPECT_EQ(processor.getNotifiedFieldNames(), (std::vector<std::string>{"interactionMode"}));
}

TEST(CSOProcessor, WithoutFieldContainer) {
  // Must be declared before the processor, since it has to be in effect while the constructor
  // runs.
  Module::ScopedWithoutFieldContainer noFields;
  TestProcessor processor;
  EXPECT_EQ(processor.getFieldContainer(), nullptr);
  EXPECT_EQ(processor.processorDataField(), nullptr);
  EXPECT_EQ(processor.interactionModeField(), nullptr);
  EXPECT_NE(processor.getProcessorData(), nullptr);
}

TEST(CSOProcessor, DefaultBehaviour) {
  TestProcessor processor;
  CSOList list;
  EXPECT_FALSE(processor.process(&list, Tvec3<double>(1.0), 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, EVENT_PRESS, CSOBoundingBox(), 1, false));
  EXPECT_FALSE(processor.needsMemoryImage());
  EXPECT_FALSE(processor.isCurrentlyGenerating());
  EXPECT_FALSE(processor.isCurrentlyEditing());
  EXPECT_FALSE(processor.couldCloseCSO());
  // The list went through process() above, so this shows that the call added nothing to it.
  EXPECT_EQ(list.numCSO(), 0u);
  processor.activateAttachments();
  EXPECT_EQ(processor.getActivateAttachmentsCount(), 1);
}

TEST(CSOGenerator, AddCSO) {
  TestProcessor processor;
  CSOList list;
  // An existing selection gives the first call something to preserve and the second something to
  // replace.
  CSO* earlier = list.addCSO();
  list.selectCSO(earlier, false);

  CSO* quiet = processor._addCSO(&list, "", false);
  ASSERT_NE(quiet, nullptr);
  EXPECT_TRUE(list.containsCSO(quiet));
  EXPECT_EQ(quiet->numSeedPoints(), 0u);
  EXPECT_EQ(list.getSelectedCSOAt(0), earlier);  // selection untouched

  CSO* selected = processor._addCSO(&list, "outline", true);
  EXPECT_EQ(selected->getLabel(), "outline");
  // The new CSO replaces the earlier selection; extending it would give 2.
  EXPECT_EQ(list.numSelectedCSOs(), 1u);
  EXPECT_EQ(list.getSelectedCSOAt(0), selected);

  EXPECT_EQ(processor._addCSO(nullptr, "", false), nullptr);
}

TEST(CSOProcessorData, RegisteredType) {
  CSOProcessorData data;
  TestProcessor processor;
  data.setProcessor(&processor);
  EXPECT_EQ(data.getProcessor(), &processor);
  EXPECT_EQ(data.getTypeId(), Runtime::getTypeFromName("CSOProcessorData"));
  // Two null ids would pass the comparison above, so null is ruled out separately.
  ASSERT_NE(data.getTypeId(), nullptr);
  EXPECT_STREQ(data.getTypeIdName(), "CSOProcessorData");
}

}  // namespace
}  // namespace ml
