// Base of every contour module.
#pragma once

#include <string>
#include <vector>

#include "Framework/mlModule.h"

namespace ml {

class CSOBaseModule : public Module {
 public:
  CSOBaseModule(int numInputs, int numOutputs);
  ~CSOBaseModule() override;

  // Keeps the name of every field that notified, in order, for the host to inspect.
  void handleNotification(Field* field) override;
  // Counts the calls.
  void activateAttachments() override;

  const std::vector<std::string>& getNotifiedFieldNames() const { return _notifiedFieldNames; }
  int getActivateAttachmentsCount() const { return _activateAttachmentsCount; }

 private:
  std::vector<std::string> _notifiedFieldNames;
  int _activateAttachmentsCount = 0;
};

}  // namespace ml
