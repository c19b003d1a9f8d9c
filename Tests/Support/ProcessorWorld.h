// A viewer scene that the reliability checks drive the processor in: an image with anisotropic
// voxels shown in one of the three orientations (optionally rotated in the world, which gives an
// oblique plane), a contour list that knows the view plane, an observer that records every
// notification, and a processor built straight from the plug-in's objects.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BRAXCSOProcessorTestAccess.h"
#include "CSO/CSO.h"
#include "CSO/CSOList.h"
#include "CSO/CSOPathPoints.h"
#include "SceneBuilders.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "mlBRAXCSOProcessor.h"

namespace ml {
namespace reliability {

using Points = std::vector<Tvec3<double>>;
using Access = BRAXCSOProcessorTestAccess;

// 128 x 128 x 32 voxels of 0.5 x 0.5 x 2 mm.
inline constexpr int kImageVoxels[3] = {128, 128, 32};
inline constexpr double kVoxelSizeMm[3] = {0.5, 0.5, 2.0};
inline constexpr int kViewportPixels = 512;

// Rotation of the image about the axis (1, 1, 1) for the oblique views, in radians (20 degrees):
// far enough from every axis that no world coordinate of the slice plane stays constant.
inline constexpr double kObliqueAngleRadians = 0.3490658503988659;

inline bool isFinitePoint(const Tvec3<double>& worldPos) {
  return std::isfinite(worldPos[0]) && std::isfinite(worldPos[1]) && std::isfinite(worldPos[2]);
}

inline bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof(double)) == 0;
}

inline bool sameBits(const Tvec3<double>& a, const Tvec3<double>& b) {
  return sameBits(a[0], b[0]) && sameBits(a[1], b[1]) && sameBits(a[2], b[2]);
}

inline bool sameBits(const Points& a, const Points& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameBits(a[i], b[i])) return false;
  return true;
}

inline Points flattened(const CSO* cso) {
  return testsupport::flattenedPath(cso);
}

// Everything observable of a CSO folded into one 64-bit FNV-1a hash of its bits (NaN equals NaN
// here): seeds, path lists, closed and editable state, colour, marker mode, label and the count of
// path changes. Two CSOs with the same fingerprint are taken as bit-identical.
struct CSOSnapshot {
  std::uint64_t hash = kFnvOffset;
  bool closed = false;
  unsigned int numSeeds = 0;

  explicit CSOSnapshot(const CSO* cso) : closed(cso->isClosed()), numSeeds(cso->numSeedPoints()) {
    add(cso->numSeedPoints());
    for (unsigned int i = 0; i < cso->numSeedPoints(); ++i)
      add(cso->getSeedPointAt(i)->worldPosition);
    add(cso->numPathPointLists());
    for (unsigned int i = 0; i < cso->numPathPointLists(); ++i) {
      const Points& positions = cso->getPathPointsAt(i)->getPositions();
      add(positions.size());
      for (const Tvec3<double>& p : positions) add(p);
    }
    add(cso->isClosed());
    add(cso->getEditableState());
    add(cso->getColor());
    add(cso->getMarkerMode());
    add(cso->getPathChangeCount());
    for (char c : cso->getLabel()) add(c);
  }

  bool operator==(const CSOSnapshot& o) const { return hash == o.hash; }
  bool operator!=(const CSOSnapshot& o) const { return hash != o.hash; }

 private:
  static constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
  static constexpr std::uint64_t kFnvPrime = 1099511628211ull;

  template <typename T>
  void add(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) hash = (hash ^ b) * kFnvPrime;
  }
  void add(const Tvec3<double>& p) {
    add(p[0]);
    add(p[1]);
    add(p[2]);
  }
};

class ProcessorWorld {
 public:
  ProcessorWorld(View2DSliceList::SliceOrientation orientation, bool oblique) {
    std::array<double, 9> rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (oblique) rotation = obliqueRotation();
    const Tvec3<int> size(kImageVoxels[0], kImageVoxels[1], kImageVoxels[2]);
    const Tvec3<double> voxelSize(kVoxelSizeMm[0], kVoxelSizeMm[1], kVoxelSizeMm[2]);
    image.setImage(size, voxelSize, Tvec3<double>(-10.0, 5.0, 3.0), rotation);
    sliceList.setInputImage(&image);
    sliceList.setSliceOrientation(orientation);
    sliceList.setSlice(sliceList.getNumSlices() / 2);
    sliceList.setViewport(kViewportPixels, kViewportPixels);
    list.setViewNormal(sliceList.getWorldPlaneNormal());
    list.addObserver([this](int flags) { masks.push_back(flags); });
  }

  // The world point on the current slice plane under a device position (NaN without an image).
  Tvec3<double> deviceToWorld(double deviceX, double deviceY) const {
    Tvec3<double> worldPos(std::nan(""));
    sliceList.mapDeviceToWorld(Tvec2<double>(deviceX, deviceY), worldPos);
    return worldPos;
  }

  // One event; returns what process() returned.
  bool event(int phase, const Tvec3<double>& worldPos) {
    return testsupport::sendEvent(*processor, list, sliceList,
                                  static_cast<_View2DEventPhase>(phase), worldPos);
  }

  // A CSO with one seed per point, joined straight (its flattened path is exactly the points).
  CSO* addContour(const Points& worldPoints, bool closed) {
    return testsupport::addStraightContour(list, worldPoints, closed);
  }

  SoSFMLImage image;
  View2DSliceList sliceList;
  CSOList list;
  std::vector<int> masks;
  std::unique_ptr<BRAXCSOProcessor> processor = std::make_unique<BRAXCSOProcessor>();

 private:
  // Row-major rotation by kObliqueAngleRadians about (1, 1, 1) / sqrt(3) (Rodrigues' formula).
  static std::array<double, 9> obliqueRotation() {
    const double c = std::cos(kObliqueAngleRadians);
    const double s = std::sin(kObliqueAngleRadians);
    const double k = 1.0 / std::sqrt(3.0);
    const double t = 1.0 - c;
    return {c + k * k * t,     k * k * t - k * s, k * k * t + k * s,  //
            k * k * t + k * s, c + k * k * t,     k * k * t - k * s,  //
            k * k * t - k * s, k * k * t + k * s, c + k * k * t};
  }
};

}  // namespace reliability
}  // namespace ml
