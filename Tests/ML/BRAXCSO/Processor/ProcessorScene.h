// A small viewer scene for the processor tests: an axial view of an image with anisotropic voxels,
// a contour list that knows the view plane, an observer that records every notification, and a
// processor driven through process().
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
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
namespace test {

using Points = std::vector<Tvec3<double>>;
using Access = BRAXCSOProcessorTestAccess;

inline constexpr std::array<double, 9> kIdentityOrientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
inline constexpr double kPi = 3.14159265358979323846;

// 128 x 64 x 8 voxels of 0.5 x 1 x 2 mm at the origin: a 64 x 64 mm slice that fills the default
// 512 x 512 viewport at exactly 8 device pixels per mm, so dyadic world steps map to exact device
// steps (0.25 mm is 2 pixels).
inline constexpr double kPixelsPerMm = 8.0;
inline constexpr int kAxialSlice = 3;
// World z of the axial slice plane: voxel z (slice + 0.5) times the 2 mm voxel height.
inline constexpr double kSliceZ = (kAxialSlice + 0.5) * 2.0;

// A CSO in `list` with one seed per point, joined by straight path lists (so its flattened path is
// exactly `worldPoints`).
inline CSO* makeCSO(CSOList& list, const Points& worldPoints, bool closed) {
  return testsupport::addStraightContour(list, worldPoints, closed);
}

// `count` points on a circle in the axial slice plane, counter-clockwise from angle 0.
inline Points circlePoints(double centreX, double centreY, double radius, int count,
                           double radiusScale = 1.0, double angleOffsetDegrees = 0.0) {
  Points points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * kPi * i / count + angleOffsetDegrees * kPi / 180.0;
    points.emplace_back(centreX + radiusScale * radius * std::cos(angle),
                        centreY + radiusScale * radius * std::sin(angle), kSliceZ);
  }
  return points;
}

inline Points flattened(const CSO* cso) {
  return testsupport::flattenedPath(cso);
}

// Everything observable of a CSO's geometry, compared exactly.
struct CSOSnapshot {
  Points seeds;
  std::vector<Points> pathLists;
  bool closed = false;
  unsigned long pathChangeCount = 0;

  explicit CSOSnapshot(const CSO* cso) : closed(cso->isClosed()) {
    for (unsigned int i = 0; i < cso->numSeedPoints(); ++i)
      seeds.push_back(cso->getSeedPointAt(i)->worldPosition);
    for (unsigned int i = 0; i < cso->numPathPointLists(); ++i)
      pathLists.push_back(cso->getPathPointsAt(i)->getPositions());
    pathChangeCount = cso->getPathChangeCount();
  }
  // Bit-identical, NaN included (a NaN coordinate equals a NaN coordinate here).
  static bool same(const Points& a, const Points& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c)
        if (std::memcmp(&a[i][c], &b[i][c], sizeof(double)) != 0) return false;
    return true;
  }
  bool operator==(const CSOSnapshot& o) const {
    if (!same(seeds, o.seeds) || closed != o.closed || pathChangeCount != o.pathChangeCount ||
        pathLists.size() != o.pathLists.size())
      return false;
    for (std::size_t i = 0; i < pathLists.size(); ++i)
      if (!same(pathLists[i], o.pathLists[i])) return false;
    return true;
  }
};

class ProcessorScene {
 public:
  ProcessorScene() {
    image.setImage({128, 64, 8}, {0.5, 1.0, 2.0}, {0.0, 0.0, 0.0}, kIdentityOrientation);
    sliceList.setInputImage(&image);
    sliceList.setSliceOrientation(View2DSliceList::AXIAL);
    sliceList.setSlice(kAxialSlice);
    list.setViewNormal(sliceList.getWorldPlaneNormal());
    list.addObserver([this](int flags) { masks.push_back(flags); });
  }

  // One event at a world position; returns what process() returned.
  bool event(_View2DEventPhase phase, const Tvec3<double>& worldPos) {
    return testsupport::sendEvent(*processor, list, sliceList, phase, worldPos);
  }
  bool press(const Tvec3<double>& p) { return event(EVENT_PRESS, p); }
  bool drag(const Tvec3<double>& p) { return event(EVENT_DRAG, p); }
  bool release(const Tvec3<double>& p) { return event(EVENT_RELEASE, p); }

  // Press at the first point, drag through the rest, release at the last.
  bool stroke(const Points& worldPoints) {
    press(worldPoints.front());
    for (std::size_t i = 1; i < worldPoints.size(); ++i) drag(worldPoints[i]);
    return release(worldPoints.back());
  }

  // A closed 10-point circle (radius 8 mm about (32, 32)), selected.
  CSO* addSelectedTarget(bool closed = true) {
    CSO* cso = makeCSO(list, circlePoints(32.0, 32.0, 8.0, 10), closed);
    list.selectCSO(cso, false);
    return cso;
  }

  // A freehand stroke in the slice plane from near target point 2 bulging out to near point 4 of
  // the target above (angles 72 to 144 degrees), as drag points.
  static Points bulgeStrokeOverPoints2To4() {
    Points stroke;
    for (double angle = 74.0; angle <= 142.0; angle += 4.0) {
      const double bulge = 1.0 + 0.25 * std::sin((angle - 74.0) / 68.0 * kPi);
      const double r = 8.0 * bulge;
      stroke.emplace_back(32.0 + r * std::cos(angle * kPi / 180.0),
                          32.0 + r * std::sin(angle * kPi / 180.0), kSliceZ);
    }
    return stroke;
  }

  SoSFMLImage image;
  View2DSliceList sliceList;
  CSOList list;
  std::vector<int> masks;
  std::unique_ptr<BRAXCSOProcessor> processor = std::make_unique<BRAXCSOProcessor>();
};

}  // namespace test
}  // namespace ml
