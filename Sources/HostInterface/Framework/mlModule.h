// An image-processing module of the host: fields, notification control, and the virtual
// operations the host calls. The image-processing operations do nothing here: the host stand-in
// runs no image pipeline.
//
// Threads and lifetimes: a module is created, called and destroyed on one thread (the viewer's for
// a contour processor); its field container and fields live as long as the module, so pointers
// to them may be kept by the module itself.
#pragma once

#include <memory>

#include "Framework/mlBase.h"
#include "Framework/mlFields.h"

namespace ml {

class PagedImage;
class SubImage;
class SubImageBox;
class CalculateOutputImageHandler;

class Module : public Base {
 public:
  Module(int numInputs, int numOutputs);
  ~Module() override;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The module's fields, or null for a module built without a container (see below).
  FieldContainer* getFieldContainer() const { return _fieldContainer.get(); }

  // Field changes between handleNotificationOff() and the matching handleNotificationOn() do not
  // reach handleNotification. Calls nest: notifications resume when every Off has had its On.
  void handleNotificationOff();
  void handleNotificationOn();
  bool isHandleNotificationOn() const { return _notificationsOffDepth == 0; }

  // The registered "Module" type; classes derived from Module override these with their own.
  const RuntimeType* getTypeId() const override;
  static const RuntimeType* getClassTypeId();

  int getNumInputs() const { return _numInputs; }
  int getNumOutputs() const { return _numOutputs; }

  virtual int handleInput(int inputIndex, int inputState) const;
  virtual CalculateOutputImageHandler* createCalculateOutputImageHandler(PagedImage* outputImage);
  virtual void calculateOutputImageProperties(int outputIndex);
  virtual void calculateOutputImageProperties(int outputIndex, PagedImage* outputImage);
  virtual void calculateInputSubImageBox(int inputIndex, SubImageBox* inputBox, int outputIndex);
  virtual void calculateOutputSubImage(SubImage* outputSubImage, int outputIndex,
                                       SubImage* inputSubImages);
  virtual void provideCustomPage(int outputIndex, PagedImage* outputImage);
  // Called for every change of one of the module's fields while notifications are on.
  virtual void handleNotification(Field* field);
  virtual void activateAttachments();
  virtual void deactivateAttachments();
  virtual void beginSaveFields();
  virtual void endSaveFields();

  // While an object of this class lives on a thread, modules constructed on that thread get no
  // field container (getFieldContainer() returns null). The host uses this for modules that run
  // without a user interface; tests use it to check that a module copes.
  class ScopedWithoutFieldContainer {
   public:
    ScopedWithoutFieldContainer();
    ~ScopedWithoutFieldContainer();
    ScopedWithoutFieldContainer(const ScopedWithoutFieldContainer&) = delete;
    ScopedWithoutFieldContainer& operator=(const ScopedWithoutFieldContainer&) = delete;
  };

 private:
  std::unique_ptr<FieldContainer> _fieldContainer;
  int _notificationsOffDepth = 0;
  int _numInputs;
  int _numOutputs;
};

}  // namespace ml
