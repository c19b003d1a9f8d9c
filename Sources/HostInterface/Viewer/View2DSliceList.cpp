// Slice geometry of the 2D viewer: which voxel plane is shown and where it lands on the screen.
#include "Viewer/View2DSliceList.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Viewer/SoSFMLImage.h"

namespace ml {

namespace {

// Slice k is the plane through the voxel centres of layer k along the slice axis.
constexpr double kSliceCentreOffsetVoxels = 0.5;

// Voxel axes (horizontal, vertical, slice) of each orientation, indexed by SliceOrientation.
constexpr int kAxes[3][3] = {
    {0, 1, 2},  // axial: x right, y up, slicing along z
    {0, 2, 1},  // coronal: x right, z up, slicing along y
    {1, 2, 0},  // sagittal: y right, z up, slicing along x
};

}  // namespace

// The placement of the current slice on the screen: device = centre + pan + scale * (voxel - mid)
// along the horizontal and vertical voxel axes, in device pixels per voxel.
struct View2DSliceList::Placement {
  int horizontalAxis = 0;
  int verticalAxis = 1;
  int sliceAxis = 2;
  double pixelsPerWorldUnit = 0.0;
  double pixelsPerVoxelX = 0.0;  // device x per voxel step along the horizontal axis
  double pixelsPerVoxelY = 0.0;  // device y per voxel step along the vertical axis
  double midVoxelX = 0.0;        // voxel coordinate shown at the viewport centre (before pan)
  double midVoxelY = 0.0;
  double centreX = 0.0;  // device position of that coordinate, pan included
  double centreY = 0.0;
  double sliceVoxel = 0.0;  // voxel coordinate of the slice plane along the slice axis
};

const SoSFMLImage* View2DSliceList::_validImage() const {
  return (_image != nullptr && _image->isValid()) ? _image : nullptr;
}

bool View2DSliceList::_getPlacement(Placement& placement) const {
  const SoSFMLImage* image = _validImage();
  if (image == nullptr) return false;
  const Tvec3<int>& size = image->getImageSize();
  const Tvec3<double>& voxelSize = image->getVoxelSize();
  Placement p;
  p.horizontalAxis = getHorizontalAxis();
  p.verticalAxis = getVerticalAxis();
  p.sliceAxis = getSliceAxis();
  // Fit the slice's physical extent into the viewport at zoom 1, keeping its aspect: the tighter
  // of the two directions decides.
  const double widthWorld = size[p.horizontalAxis] * voxelSize[p.horizontalAxis];
  const double heightWorld = size[p.verticalAxis] * voxelSize[p.verticalAxis];
  const double fitScale = std::min(_viewportWidth / widthWorld, _viewportHeight / heightWorld);
  p.pixelsPerWorldUnit = fitScale * _zoom;
  p.pixelsPerVoxelX = p.pixelsPerWorldUnit * voxelSize[p.horizontalAxis];
  p.pixelsPerVoxelY = p.pixelsPerWorldUnit * voxelSize[p.verticalAxis];
  p.midVoxelX = 0.5 * size[p.horizontalAxis];
  p.midVoxelY = 0.5 * size[p.verticalAxis];
  p.centreX = 0.5 * _viewportWidth + _pan[0];
  p.centreY = 0.5 * _viewportHeight + _pan[1];
  p.sliceVoxel = _slice + kSliceCentreOffsetVoxels;
  if (!(p.pixelsPerVoxelX > 0.0) || !(p.pixelsPerVoxelY > 0.0) ||
      !std::isfinite(p.pixelsPerVoxelX) || !std::isfinite(p.pixelsPerVoxelY))
    return false;
  placement = p;
  return true;
}

Tvec2<double> View2DSliceList::_voxelToDevice(const Placement& p, const Tvec3<double>& voxelPos) {
  return Tvec2<double>(p.centreX + (voxelPos[p.horizontalAxis] - p.midVoxelX) * p.pixelsPerVoxelX,
                       p.centreY + (voxelPos[p.verticalAxis] - p.midVoxelY) * p.pixelsPerVoxelY);
}

Tvec3<double> View2DSliceList::_deviceToVoxel(const Placement& p, const Tvec2<double>& devicePos) {
  Tvec3<double> voxelPos;
  voxelPos[p.horizontalAxis] = p.midVoxelX + (devicePos[0] - p.centreX) / p.pixelsPerVoxelX;
  voxelPos[p.verticalAxis] = p.midVoxelY + (devicePos[1] - p.centreY) / p.pixelsPerVoxelY;
  voxelPos[p.sliceAxis] = p.sliceVoxel;
  return voxelPos;
}

int View2DSliceList::getNumSlices() const {
  const SoSFMLImage* image = _validImage();
  return image == nullptr ? 0 : image->getImageSize()[getSliceAxis()];
}

void View2DSliceList::setZoom(double zoom) {
  if (std::isfinite(zoom) && zoom > 0.0) _zoom = zoom;
}

void View2DSliceList::setViewport(int width, int height) {
  if (width > 0 && height > 0) {
    _viewportWidth = width;
    _viewportHeight = height;
  }
}

int View2DSliceList::_orientationIndex() const {
  const int index = static_cast<int>(_orientation);
  return (index >= AXIAL && index <= SAGITTAL) ? index : AXIAL;
}

int View2DSliceList::getHorizontalAxis() const {
  return kAxes[_orientationIndex()][0];
}
int View2DSliceList::getVerticalAxis() const {
  return kAxes[_orientationIndex()][1];
}
int View2DSliceList::getSliceAxis() const {
  return kAxes[_orientationIndex()][2];
}

bool View2DSliceList::mapVoxelToDevice(float vx, float vy, float vz, float& dx, float& dy) const {
  Placement p;
  if (!_getPlacement(p)) return false;
  const Tvec2<double> devicePos = _voxelToDevice(p, Tvec3<double>(vx, vy, vz));
  dx = static_cast<float>(devicePos[0]);
  dy = static_cast<float>(devicePos[1]);
  return true;
}

bool View2DSliceList::mapDeviceToVoxel(float dx, float dy, float& vx, float& vy, float& vz) const {
  Placement p;
  if (!_getPlacement(p)) return false;
  const Tvec3<double> voxelPos = _deviceToVoxel(p, Tvec2<double>(dx, dy));
  vx = static_cast<float>(voxelPos[0]);
  vy = static_cast<float>(voxelPos[1]);
  vz = static_cast<float>(voxelPos[2]);
  return true;
}

bool View2DSliceList::mapWorldToDevice(const Tvec3<double>& world, Tvec2<double>& device) const {
  Placement p;
  if (!_getPlacement(p)) return false;
  device = _voxelToDevice(p, _image->mapWorldToVoxel(world));
  return true;
}

bool View2DSliceList::mapDeviceToWorld(const Tvec2<double>& device, Tvec3<double>& world) const {
  Placement p;
  if (!_getPlacement(p)) return false;
  world = _image->mapVoxelToWorld(_deviceToVoxel(p, device));
  return true;
}

double View2DSliceList::getDevicePixelsPerWorldUnitX() const {
  Placement p;
  return _getPlacement(p) ? p.pixelsPerWorldUnit : 0.0;
}

double View2DSliceList::getDevicePixelsPerWorldUnitY() const {
  Placement p;
  return _getPlacement(p) ? p.pixelsPerWorldUnit : 0.0;
}

Tvec3<double> View2DSliceList::getWorldPlaneNormal() const {
  const SoSFMLImage* image = _validImage();
  if (image == nullptr) return Tvec3<double>();
  return image->getAxisDirection(getHorizontalAxis())
      .cross(image->getAxisDirection(getVerticalAxis()))
      .normalized();
}

double View2DSliceList::getDistanceToSlicePlane(const Tvec3<double>& world) const {
  const SoSFMLImage* image = _validImage();
  if (image == nullptr) return std::numeric_limits<double>::quiet_NaN();
  // Any point with the slice's coordinate along the slice axis lies on the plane.
  Tvec3<double> voxelOnPlane;
  voxelOnPlane[getSliceAxis()] = _slice + kSliceCentreOffsetVoxels;
  const Tvec3<double> worldOnPlane = image->mapVoxelToWorld(voxelOnPlane);
  return std::fabs((world - worldOnPlane).dot(getWorldPlaneNormal()));
}

}  // namespace ml
