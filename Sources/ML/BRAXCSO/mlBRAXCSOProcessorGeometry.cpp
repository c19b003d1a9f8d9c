// Contour geometry of BRAXCSOProcessor: screen mapping, plane projection, the monotonic stroke
// filter, the splice range search and the contour crossing test.
//
// The splice decisions hang on exact comparisons and ties, so the formulas below keep their order
// of operations and their precision (single where the viewer works in single, double elsewhere);
// the plug-in is built with -ffp-contract=off so that no multiply-add is fused.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "CSO/CSOGeometry.h"
#include "Viewer/SbMatrix.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "mlBRAXCSOProcessor.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace ml {

namespace {

// Two segments closer than this (world units, after the plane projection) count as touching. It is
// absolute on purpose: a shared end point or a crossing gives a distance of exactly 0, and the
// threshold only absorbs the rounding of the segment-distance computation.
constexpr double kSegmentsMeetDistance = 1e-10;

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The slice list's input image when there is one that can map points, else null. Without it the
// screen mapping yields NaN: NaN never counts as near, equal or meeting, so a drag without an image
// adds no point and a splice without one refuses at the bounding-box test.
const SoSFMLImage* validInputImage(const View2DSliceList* sliceList) {
  if (sliceList == nullptr) return nullptr;
  const SoSFMLImage* image = sliceList->getInputImage();
  if (image == nullptr || !image->isValid()) return nullptr;
  return image;
}

}  // namespace

// Maps worldPos to device coordinates through the viewer's single-precision voxel mapping. The
// host's success flag is not consulted: whatever the host wrote stays in devicePos. Without a
// slice list or a valid input image both components become NaN.
void BRAXCSOProcessor::_getScreenPosition(View2DSliceList* sliceList, const Tvec3<double>& worldPos,
                                          Tvec2<float>& devicePos) {
  const SoSFMLImage* image = validInputImage(sliceList);
  if (image == nullptr) {
    devicePos[0] = kNaNf;
    devicePos[1] = kNaNf;
    return;
  }
  const float worldX = static_cast<float>(worldPos[0]);
  const float worldY = static_cast<float>(worldPos[1]);
  const float worldZ = static_cast<float>(worldPos[2]);
  float voxelX = 0.0f;
  float voxelY = 0.0f;
  float voxelZ = 0.0f;
  image->mapWorldToVoxel(worldX, worldY, worldZ, voxelX, voxelY, voxelZ);
  static_cast<void>(
      sliceList->mapVoxelToDevice(voxelX, voxelY, voxelZ, devicePos[0], devicePos[1]));
}

// Squared distance in device pixels between the screen positions of two world points, in single
// precision (no square root: callers compare with a squared pixel distance). NaN without a valid
// input image.
float BRAXCSOProcessor::_getScreenDistance(View2DSliceList* sliceList,
                                           const Tvec3<double>& worldPosA,
                                           const Tvec3<double>& worldPosB) {
  Tvec2<float> devicePosA(0.0f);
  Tvec2<float> devicePosB(0.0f);
  _getScreenPosition(sliceList, worldPosA, devicePosA);
  _getScreenPosition(sliceList, worldPosB, devicePosB);
  const float dx = devicePosA[0] - devicePosB[0];
  const float dy = devicePosA[1] - devicePosB[1];
  return dx * dx + dy * dy;
}

// Overwrites worldToVoxel with the transpose of the input image's SbMatrix, widened to double
// (row vectors become column vectors). Without a slice list or a valid input image all sixteen
// elements become NaN, so no voxel bounding box built from it meets any other.
void BRAXCSOProcessor::FillWorldToVoxelMatrixFromSliceList(View2DSliceList* sliceList,
                                                           Tmat4<double>& worldToVoxel) {
  const SoSFMLImage* image = validInputImage(sliceList);
  if (image == nullptr) {
    worldToVoxel = Tmat4<double>(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,
                                 kNaN, kNaN, kNaN, kNaN, kNaN);
    return;
  }
  SbMatrix m;
  image->getWorldToVoxelMatrix(m);
  worldToVoxel = Tmat4<double>(m[0][0], m[1][0], m[2][0], m[3][0],  //
                               m[0][1], m[1][1], m[2][1], m[3][1],  //
                               m[0][2], m[1][2], m[2][2], m[3][2],  //
                               m[0][3], m[1][3], m[2][3], m[3][3]);
}

// Turns every point about reference by rotation, then drops its z: p <- R(p - q) + q, p.z <- 0.
// reference must not alias an element of points (it is read again for every point).
void BRAXCSOProcessor::ProjectPointsForward(PointSequence& points, const Tvec3<double>& reference,
                                            Rotation& rotation) {
  const std::uint32_t count = static_cast<std::uint32_t>(points.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    Tvec3<double> p = points[i];
    p = p - reference;
    p = rotation.rotate(p);
    p = p + reference;
    p[2] = 0.0;
    points[i] = p;
  }
}

// Gives every point the z value z, then turns it about reference by rotation (used as given; to
// undo ProjectPointsForward pass the conjugated rotation): p <- R((p.x, p.y, z) - q) + q.
// reference must not alias an element of points.
void BRAXCSOProcessor::ProjectPointsBackwards(PointSequence& points, float z,
                                              const Tvec3<double>& reference, Rotation& rotation) {
  const double worldZ = static_cast<double>(z);
  const std::uint32_t count = static_cast<std::uint32_t>(points.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    Tvec3<double> p = points[i];
    p[2] = worldZ;
    p = p - reference;
    p = rotation.rotate(p);
    p = p + reference;
    points[i] = p;
  }
}

// Keeps only the points at which the stroke does not turn back along the chosen screen axis.
// Walking from the end with the smaller screen coordinate (the first point on a tie), a point is
// kept when its coordinate is at least that of the last kept point; the result keeps the input's
// direction. Fewer than two points are left alone; a non-empty sequence stays non-empty. Without a
// valid input image every coordinate is NaN and only the first point survives.
void BRAXCSOProcessor::MonotonicFilter(View2DSliceList* sliceList, PointSequence& points,
                                       MonotonicFilterModes mode) {
  if (points.size() < 2) return;
  const std::size_t axis = static_cast<std::size_t>(mode);

  Tvec2<float> firstDevicePos(0.0f);
  Tvec2<float> lastDevicePos(0.0f);
  _getScreenPosition(sliceList, points.front(), firstDevicePos);
  _getScreenPosition(sliceList, points.back(), lastDevicePos);

  bool reversed = false;
  if (firstDevicePos[axis] > lastDevicePos[axis]) {
    std::reverse(points.begin(), points.end());
    reversed = true;
  }

  PointSequence kept;
  kept.push_back(points[0]);
  Tvec2<float> lastKeptDevicePos(0.0f);
  _getScreenPosition(sliceList, points[0], lastKeptDevicePos);

  const std::size_t count = points.size();
  for (std::size_t i = 1; i < count; ++i) {
    Tvec2<float> devicePos(0.0f);
    _getScreenPosition(sliceList, points[i], devicePos);
    if (devicePos[axis] >= lastKeptDevicePos[axis]) {
      kept.push_back(points[i]);
      lastKeptDevicePos = devicePos;
    }
  }

  if (reversed) std::reverse(kept.begin(), kept.end());
  std::swap(points, kept);
}

SpliceRange BRAXCSOProcessor::FindClosestStartEndIndices(const PointSequence& stroke,
                                                         const PointSequence& contour) {
  return findSpliceRange(stroke, contour);
}

// True when a segment of the open chain `first` comes closer than kSegmentsMeetDistance to a
// segment of the open chain `second`. No segment joins a chain's last point to its first; a chain
// of fewer than two points has no segment and meets nothing. A NaN distance never meets.
bool BRAXCSOProcessor::ContoursIntersect(const PointSequence& first, const PointSequence& second) {
  // Scratch outputs of the host's segment distance; nothing reads them.
  Tvec3<double> closestPointOnFirst;
  bool isParallel = false;
  for (std::size_t a = 0; a + 1 < first.size(); ++a) {
    for (std::size_t b = 0; b + 1 < second.size(); ++b) {
      const double distance = CSOGeometry::computeSegmentSegmentDistance(
          first[a], first[a + 1], second[b], second[b + 1], closestPointOnFirst, isParallel);
      if (distance < kSegmentsMeetDistance) return true;
    }
  }
  return false;
}

}  // namespace ml
