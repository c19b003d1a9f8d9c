#include "CSO/CSOProcessor.h"

#include <iterator>

namespace ml {

namespace {

const char* const kInteractionModeItems[] = {"Edit", "Inspect"};

}  // namespace

CSOProcessor::CSOProcessor(const char* name, int numInputs, int numOutputs)
    : CSOGenerator(numInputs, numOutputs),
      _processorName(name ? name : ""),
      _processorData(std::make_unique<CSOProcessorData>()) {
  FieldContainer* fields = getFieldContainer();
  if (!fields) return;
  handleNotificationOff();
  _processorDataFld = fields->addBase("processorData");
  if (_processorDataFld) _processorDataFld->setBaseValue(_processorData.get());
  _interactionModeFld =
      fields->addEnum("interactionMode", kInteractionModeItems, std::size(kInteractionModeItems));
  handleNotificationOn();
}

CSOProcessor::~CSOProcessor() {
  // The field outlives this object (the module's container goes last); do not leave it pointing
  // at the data object that is destroyed with us.
  if (_processorDataFld) {
    handleNotificationOff();
    _processorDataFld->setBaseValue(nullptr);
    handleNotificationOn();
  }
}

bool CSOProcessor::process(CSOList* /*csoList*/, const Tvec3<double>& /*worldPosition*/,
                           int /*interactionId*/, CSO* /*hitCSO*/, CSOSeedPoint* /*hitSeedPoint*/,
                           CSOPathPoints* /*hitPathPoints*/, SoView2D* /*view2D*/,
                           View2DSliceList* /*sliceList*/, View2DEvent* /*event*/,
                           _View2DEventPhase /*phase*/, CSOBoundingBox /*sliceVoxelBox*/,
                           int /*mouseButton*/, bool /*shiftPressed*/) {
  return false;
}

bool CSOProcessor::needsMemoryImage() const {
  return false;
}

void CSOProcessor::setMemoryImage(SoSFMLImage* image) {
  _memoryImage = image;
}

bool CSOProcessor::isCurrentlyGenerating() const {
  return false;
}

bool CSOProcessor::isCurrentlyEditing() const {
  return false;
}

bool CSOProcessor::couldCloseCSO() const {
  return false;
}

void CSOProcessor::resetInteractionState() {}

void CSOProcessor::triggerSetMouseCursor(SoView2D* /*view2D*/, bool /*flag*/) {}

}  // namespace ml
