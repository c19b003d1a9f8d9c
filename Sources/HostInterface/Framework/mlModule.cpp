#include "Framework/mlModule.h"

#include "Framework/mlRuntime.h"

namespace ml {

namespace {

// How many ScopedWithoutFieldContainer objects live on this thread.
thread_local int tWithoutFieldContainerDepth = 0;

}  // namespace

Module::ScopedWithoutFieldContainer::ScopedWithoutFieldContainer() {
  ++tWithoutFieldContainerDepth;
}

Module::ScopedWithoutFieldContainer::~ScopedWithoutFieldContainer() {
  --tWithoutFieldContainerDepth;
}

Module::Module(int numInputs, int numOutputs) : _numInputs(numInputs), _numOutputs(numOutputs) {
  if (tWithoutFieldContainerDepth == 0) _fieldContainer = std::make_unique<FieldContainer>(this);
}

Module::~Module() = default;

const RuntimeType* Module::getTypeId() const {
  return getClassTypeId();
}

const RuntimeType* Module::getClassTypeId() {
  return Runtime::getTypeFromName("Module");
}

void Module::handleNotificationOff() {
  ++_notificationsOffDepth;
}

// An On without a matching Off is ignored rather than counted ahead, so that one stray call cannot
// swallow the next Off and leave notifications on where the caller wanted them off.
void Module::handleNotificationOn() {
  if (_notificationsOffDepth > 0) --_notificationsOffDepth;
}

// The host runs no image pipeline: every input state is accepted as it is.
int Module::handleInput(int /*inputIndex*/, int inputState) const {
  return inputState;
}

CalculateOutputImageHandler* Module::createCalculateOutputImageHandler(
    PagedImage* /*outputImage*/) {
  return nullptr;
}

void Module::calculateOutputImageProperties(int /*outputIndex*/) {}

void Module::calculateOutputImageProperties(int /*outputIndex*/, PagedImage* /*outputImage*/) {}

void Module::calculateInputSubImageBox(int /*inputIndex*/, SubImageBox* /*inputBox*/,
                                       int /*outputIndex*/) {}

void Module::calculateOutputSubImage(SubImage* /*outputSubImage*/, int /*outputIndex*/,
                                     SubImage* /*inputSubImages*/) {}

void Module::provideCustomPage(int /*outputIndex*/, PagedImage* /*outputImage*/) {}

void Module::handleNotification(Field* /*field*/) {}

void Module::activateAttachments() {}

void Module::deactivateAttachments() {}

void Module::beginSaveFields() {}

void Module::endSaveFields() {}

}  // namespace ml
