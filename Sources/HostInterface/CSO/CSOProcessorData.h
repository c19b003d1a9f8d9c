// The object through which a viewer reaches the interactive contour processor it drives.
//
// Threads and lifetimes: used on the viewer's thread. The processor owns its data object; the
// processor pointer set here is valid as long as that processor lives.
#pragma once

#include "Framework/mlBase.h"

namespace ml {

class CSOProcessor;

class CSOProcessorData : public Base {
 public:
  CSOProcessorData() = default;
  ~CSOProcessorData() override;

  void setProcessor(CSOProcessor* processor) { _processor = processor; }
  CSOProcessor* getProcessor() const { return _processor; }

  const RuntimeType* getTypeId() const override;
  const char* getTypeIdName() const override;

 private:
  CSOProcessor* _processor = nullptr;
};

}  // namespace ml
