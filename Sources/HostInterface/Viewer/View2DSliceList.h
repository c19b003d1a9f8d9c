// The slice a 2D viewer shows and how it is placed on the screen.
//
// Threads and lifetimes: used on the viewer's thread; a processor gets the slice list for one
// process() call and keeps neither it nor the image getInputImage returns (valid as long as the
// slice list shows that image).
//
// The view cuts the input image along one voxel axis: axial views show voxel x to the right and
// voxel y up with slices along z; coronal views show x and z, slicing along y; sagittal views show
// y and z, slicing along x. An image whose orientation is rotated in the world gives an oblique
// plane in world coordinates. Slice k is the plane through voxel coordinate k + 0.5 along the slice
// axis.
//
// Device coordinates are pixels of the viewport, origin at its lower left corner, x to the right
// and y up. At zoom 1 the whole slice fits the viewport, centred, keeping the physical aspect of
// the voxels; zoom z scales that by z about the viewport centre, and pan moves the picture by that
// many device pixels.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class SoSFMLImage;

class View2DSliceList {
 public:
  enum SliceOrientation { AXIAL = 0, CORONAL = 1, SAGITTAL = 2 };

  View2DSliceList() = default;

  // The image shown (not owned); null when the viewer shows none.
  SoSFMLImage* getInputImage() const { return _image; }
  void setInputImage(SoSFMLImage* image) { _image = image; }

  void setSliceOrientation(SliceOrientation orientation) { _orientation = orientation; }
  SliceOrientation getSliceOrientation() const { return _orientation; }
  // The slice index; kept as given, also outside the image.
  void setSlice(int slice) { _slice = slice; }
  int getSlice() const { return _slice; }
  // Slices the image has along the slice axis (0 without an image).
  int getNumSlices() const;
  // Zoom factor (> 0; other values are ignored).
  void setZoom(double zoom);
  double getZoom() const { return _zoom; }
  void setPan(const Tvec2<double>& panDevice) { _pan = panDevice; }
  const Tvec2<double>& getPan() const { return _pan; }
  // Viewport size in device pixels (both > 0; other values are ignored).
  void setViewport(int width, int height);
  int getViewportWidth() const { return _viewportWidth; }
  int getViewportHeight() const { return _viewportHeight; }

  // Voxel axis shown along device x, along device y, and the slice axis.
  int getHorizontalAxis() const;
  int getVerticalAxis() const;
  int getSliceAxis() const;

  // Device position of a voxel coordinate; the component along the slice axis is ignored. Returns
  // false, leaving the outputs alone, when there is no valid input image.
  bool mapVoxelToDevice(float vx, float vy, float vz, float& dx, float& dy) const;
  // The voxel coordinate on the current slice plane under a device position (false as above).
  bool mapDeviceToVoxel(float dx, float dy, float& vx, float& vy, float& vz) const;
  // Double-precision versions through world coordinates, for the host's drawing and event mapping.
  bool mapWorldToDevice(const Tvec3<double>& world, Tvec2<double>& device) const;
  bool mapDeviceToWorld(const Tvec2<double>& device, Tvec3<double>& world) const;
  // Device pixels per world unit along device x and y (0 without an image). Both are the same:
  // the fit keeps the physical aspect.
  double getDevicePixelsPerWorldUnitX() const;
  double getDevicePixelsPerWorldUnitY() const;

  // Unit normal of the slice plane in world coordinates: the cross product of the world directions
  // of the horizontal and vertical voxel axes. (0, 0, 0) without an image.
  Tvec3<double> getWorldPlaneNormal() const;
  // World distance (>= 0) of a point from the current slice plane (NaN without an image).
  double getDistanceToSlicePlane(const Tvec3<double>& world) const;

 private:
  struct Placement;
  // The input image when it is bound and valid, else null.
  const SoSFMLImage* _validImage() const;
  // The current slice's screen placement; false without a valid image.
  bool _getPlacement(Placement& placement) const;
  static Tvec2<double> _voxelToDevice(const Placement& placement, const Tvec3<double>& voxelPos);
  static Tvec3<double> _deviceToVoxel(const Placement& placement, const Tvec2<double>& devicePos);
  // Row of the axis table for the current orientation (an out-of-range value reads as axial).
  int _orientationIndex() const;

  SoSFMLImage* _image = nullptr;
  SliceOrientation _orientation = AXIAL;
  int _slice = 0;
  double _zoom = 1.0;
  Tvec2<double> _pan;
  int _viewportWidth = 512;
  int _viewportHeight = 512;
};

}  // namespace ml
