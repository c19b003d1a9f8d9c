// Base of interactive contour tools: the 2D viewer calls process() once for every mouse event
// while the tool is active.
//
// Threads: the viewer makes every call (construction, process, the queries, resetInteractionState,
// triggerSetMouseCursor, destruction) on its own thread, one at a time, never from within another
// call of the same processor.
// Lifetimes: the pointers process() receives (list, hit CSO, seed and path points, viewer, slice
// list, event) are valid for that call; the list and its CSOs outlive it (see CSOList.h), the
// viewer's objects may not be kept. The memory image given to setMemoryImage stays valid until the
// next setMemoryImage call. The processor data belongs to the processor.
#pragma once

#include <memory>
#include <string>

#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOGenerator.h"
#include "CSO/CSOProcessorData.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "Viewer/View2DEvent.h"

namespace ml {

class CSO;
class CSOList;
class CSOPathPoints;
class CSOSeedPoint;
class SoSFMLImage;
class SoView2D;
class View2DSliceList;

class CSOProcessor : public CSOGenerator {
 public:
  // `name` identifies the tool to the viewer; the two numbers are the module's input and output
  // counts.
  CSOProcessor(const char* name, int numInputs, int numOutputs);
  ~CSOProcessor() override;

  const std::string& getProcessorName() const { return _processorName; }

  // One mouse event. The viewer passes: the list it shows, the event's world position, the
  // interaction id of the event, the CSO, seed point and path points under the pointer (each may be
  // null), the viewer and its slice list, the event itself, its phase, the voxel box of the visible
  // slice, the mouse button (1 left, 2 middle, 3 right) and whether shift is held. Returns true
  // when the call notified the list's observers. The base does nothing and returns false.
  virtual bool process(CSOList* csoList, const Tvec3<double>& worldPosition, int interactionId,
                       CSO* hitCSO, CSOSeedPoint* hitSeedPoint, CSOPathPoints* hitPathPoints,
                       SoView2D* view2D, View2DSliceList* sliceList, View2DEvent* event,
                       _View2DEventPhase phase, CSOBoundingBox sliceVoxelBox, int mouseButton,
                       bool shiftPressed);
  // Whether the processor wants the viewer's image in memory (setMemoryImage); false here.
  virtual bool needsMemoryImage() const;
  virtual void setMemoryImage(SoSFMLImage* image);
  virtual bool isCurrentlyGenerating() const;
  virtual bool isCurrentlyEditing() const;
  virtual bool couldCloseCSO() const;
  // Ends any interaction in progress, from outside (the viewer calls it when the tool is switched).
  virtual void resetInteractionState();
  // Asks the processor to set the viewer's mouse cursor when `flag` is true.
  virtual void triggerSetMouseCursor(SoView2D* view2D, bool flag);

  SoSFMLImage* getMemoryImage() const { return _memoryImage; }
  // The processor's data object; the "processorData" field holds it when the module has fields.
  CSOProcessorData* getProcessorData() const { return _processorData.get(); }

  // Interaction modes of the "interactionMode" field.
  enum InteractionMode { INTERACTION_MODE_EDIT = 0, INTERACTION_MODE_INSPECT = 1 };

 protected:
  // "processorData": holds the processor's CSOProcessorData, through which the viewer finds the
  // processor.
  BaseField* _processorDataFld = nullptr;
  // "interactionMode": whether the viewer hands events to the tool for editing or only shows its
  // results; items "Edit" (0) and "Inspect" (1).
  EnumField* _interactionModeFld = nullptr;
  // Number of interactions the viewer has completed with the tool; the viewer counts it.
  int _interactionCount = 0;

 private:
  std::string _processorName;
  std::unique_ptr<CSOProcessorData> _processorData;
  SoSFMLImage* _memoryImage = nullptr;
};

}  // namespace ml
