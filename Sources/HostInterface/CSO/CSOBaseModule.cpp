/*
 * Logs field notifications by name and counts attachment activations on top of the base module's
 * own handling.
 */
#include "CSO/CSOBaseModule.h"

namespace ml {

CSOBaseModule::CSOBaseModule(int numInputs, int numOutputs) : Module(numInputs, numOutputs) {}

CSOBaseModule::~CSOBaseModule() = default;

void CSOBaseModule::handleNotification(Field* field) {
  // A null field still adds an entry, an empty name, so entries match calls one to one.
  _notifiedFieldNames.push_back(field ? field->getName() : std::string());
}

void CSOBaseModule::activateAttachments() {
  Module::activateAttachments();
  ++_activateAttachmentsCount;
}

}  // namespace ml
