// MoveContour: a contour tool that moves the selected contour by dragging it. Press anywhere in the
// view with an editable contour selected, drag, and release: the contour follows the mouse, its
// seed points joined by straight path points. Resetting the interaction (the viewer does it when
// the tool is switched, braxcso view on Esc) puts the contour back where the press found it.
//
// Every call comes on the viewer's thread, one at a time. The processor keeps no pointer past a
// call: the contour is remembered by its id and looked up in the list again at each event.
#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOProcessor.h"
#include "CSO/CSOSeedPoint.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"

namespace {

constexpr const char* kLibraryName = "MoveContour";
constexpr const char* kInitRoutineName = "MoveContourInit";
constexpr const char* kTypeName = "MoveContourProcessor";
constexpr const char* kProcessorName = "CSOMoveProcessor";
constexpr int kStraightParts = 1;

class MoveContourProcessor : public ml::CSOProcessor {
 public:
  MoveContourProcessor() : CSOProcessor(kProcessorName, 0, 0) {}

  static void* createCB() { return static_cast<ml::Base*>(new MoveContourProcessor()); }
  const ml::RuntimeType* getTypeId() const override {
    return ml::Runtime::getTypeFromName(kTypeName);
  }
  const char* getTypeIdName() const override { return kTypeName; }

  bool process(ml::CSOList* list, const ml::Tvec3<double>& position, int /*interactionId*/,
               ml::CSO* /*hitCSO*/, ml::CSOSeedPoint* /*hitSeedPoint*/,
               ml::CSOPathPoints* /*hitPathPoints*/, ml::SoView2D* /*view2D*/,
               ml::View2DSliceList* /*sliceList*/, ml::View2DEvent* /*event*/,
               ml::_View2DEventPhase phase, ml::CSOBoundingBox /*sliceVoxelBox*/,
               int /*mouseButton*/, bool /*shiftPressed*/) override {
    if (!list) return false;
    int flags = ml::CSOList::NOTIFICATION_NONE;
    if (phase == 0) {
      ml::CSO* selected = list->getSelectedCSOAt(0);
      if (selected && selected->getEditableState()) {
        _list = list;
        _movingId = selected->getId();
        _last = position;
        _moved = ml::Tvec3<double>();
      }
    } else if (_movingId != 0 && list == _list) {
      ml::CSO* cso = list->getCSOById(_movingId);
      if (cso) {
        const ml::Tvec3<double> step = position - _last;
        move(*cso, step);
        _moved += step;
        _last = position;
        flags |= ml::CSOList::NOTIFICATION_REPAINT;
        if (phase == 2) flags |= ml::CSOList::NOTIFICATION_CSO_FINISHED;
      }
      if (phase == 2 || !cso) _movingId = 0;
    }
    if (flags == ml::CSOList::NOTIFICATION_NONE) return false;
    list->notifyObservers(flags);
    return true;
  }

  bool isCurrentlyEditing() const override { return _movingId != 0; }

  void resetInteractionState() override {
    if (_movingId == 0) return;
    if (ml::CSO* cso = _list->getCSOById(_movingId)) move(*cso, -_moved);
    _movingId = 0;
  }

 private:
  static void move(ml::CSO& cso, const ml::Tvec3<double>& step) {
    for (unsigned int i = 0; i < cso.numSeedPoints(); ++i) {
      ml::CSOSeedPoint* seed = cso.getSeedPointAt(i);
      seed->worldPosition += step;
    }
    ml::CSOGeneratePathPoints::fillAllPathPointsLinear(&cso, kStraightParts);
    cso.pathChanged();
  }

  // The list of the press, kept for resetInteractionState, which the viewer calls while the tool
  // is active and the list the same; the contour is looked up in it by id.
  ml::CSOList* _list = nullptr;
  int _movingId = 0;
  ml::Tvec3<double> _last;
  ml::Tvec3<double> _moved;
};

int MoveContourInit() {
  ml::Runtime::initType(nullptr, "CSOProcessor", "moves the selected contour with the mouse",
                        kTypeName, MoveContourProcessor::createCB);
  return 1;
}

}  // namespace

// The library entry the host calls on load (attach) and unload (detach).
extern "C" __attribute__((visibility("default"))) int MLLibraryEntry(int reason) {
  if (reason == ml::ML_PROCESS_ATTACH) {
    ml::Runtime::setRecentlyLoadedDllName(kLibraryName);
    ml::MLCheckCPPAPILinkCompatibility(ml::ML_HOST_API_MAJOR, ml::ML_HOST_API_MINOR,
                                       ml::ML_HOST_API_PATCH, ml::ML_HOST_API_BUILD,
                                       ml::ML_HOST_API_VERSION_TEXT, kInitRoutineName);
    MoveContourInit();
  } else if (reason == ml::ML_PROCESS_DETACH && ml::MLIsCurrentlyUnloadingLibrary() != 0) {
    ml::Runtime::destroyRuntimeTypesOfDll(kLibraryName);
  }
  return 1;
}
