// Screen geometry of the tool. The formulas keep the viewer's single precision where it works in
// single, and their order of operations; the plug-in is built with -ffp-contract=off.
#include "mlBRAXCSOScreenMapping.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Viewer/SbMatrix.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"

namespace ml {

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The slice list's input image when there is one that can map points, else null.
const SoSFMLImage* validInputImage(const View2DSliceList* sliceList) {
  // The null test must come first, since the image is fetched through the slice list.
  if (sliceList == nullptr) return nullptr;
  const SoSFMLImage* image = sliceList->getInputImage();
  if (image == nullptr || !image->isValid()) return nullptr;
  return image;
}

}  // namespace

Tvec2<float> screenPosition(const View2DSliceList* sliceList, const Tvec3<double>& worldPos) {
  Tvec2<float> devicePos(0.0f);
  const SoSFMLImage* image = validInputImage(sliceList);
  if (image == nullptr) {
    devicePos[0] = kNaNf;
    devicePos[1] = kNaNf;
    return devicePos;
  }
  // The narrowing happens before the mapping, so world points that differ by less than float
  // precision land on the same device position.
  const float worldX = static_cast<float>(worldPos[0]);
  const float worldY = static_cast<float>(worldPos[1]);
  const float worldZ = static_cast<float>(worldPos[2]);
  float voxelX = 0.0f;
  float voxelY = 0.0f;
  float voxelZ = 0.0f;
  image->mapWorldToVoxel(worldX, worldY, worldZ, voxelX, voxelY, voxelZ);
  // The cast drops the returned flag on purpose. Since devicePos starts at zero, a component the
  // call leaves unwritten reads as 0 and not as an indeterminate value.
  static_cast<void>(
      sliceList->mapVoxelToDevice(voxelX, voxelY, voxelZ, devicePos[0], devicePos[1]));
  return devicePos;
}

float squaredScreenDistance(const View2DSliceList* sliceList, const Tvec3<double>& worldPosA,
                            const Tvec3<double>& worldPosB) {
  const Tvec2<float> devicePosA = screenPosition(sliceList, worldPosA);
  const Tvec2<float> devicePosB = screenPosition(sliceList, worldPosB);
  const float dx = devicePosA[0] - devicePosB[0];
  const float dy = devicePosA[1] - devicePosB[1];
  // A NaN in either position carries through the differences and the sum, so a "less than" test on
  // the result is false.
  return dx * dx + dy * dy;
}

Tmat4<double> worldToVoxelMatrix(const View2DSliceList* sliceList) {
  const SoSFMLImage* image = validInputImage(sliceList);
  if (image == nullptr) {
    return Tmat4<double>(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,
                         kNaN, kNaN, kNaN, kNaN);
  }
  SbMatrix m;
  image->getWorldToVoxelMatrix(m);
  // Row and column indices are swapped here: the elements m[3][0], m[3][1] and m[3][2] of the
  // bottom row end up in the last column, where a matrix applied to column vectors has its
  // translation.
  return Tmat4<double>(m[0][0], m[1][0], m[2][0], m[3][0],  //
                       m[0][1], m[1][1], m[2][1], m[3][1],  //
                       m[0][2], m[1][2], m[2][2], m[3][2],  //
                       m[0][3], m[1][3], m[2][3], m[3][3]);
}

PointSequence monotonicFilter(const View2DSliceList* sliceList, const PointSequence& input,
                              std::size_t screenAxis) {
  // This also guards the front() and back() calls below against an empty sequence.
  if (input.size() < 2) return input;
  const std::size_t axis = screenAxis;
  PointSequence points = input;

  const Tvec2<float> firstDevicePos = screenPosition(sliceList, points.front());
  const Tvec2<float> lastDevicePos = screenPosition(sliceList, points.back());
  bool reversed = false;
  // The walk below only accepts rising coordinates, so a stroke that runs towards smaller ones is
  // turned round first. Coordinates 9, 7, 8, 2 become 2, 8, 7, 9, of which 2, 8, 9 are kept and
  // returned as 9, 8, 2. With NaN the comparison is false and the order stays.
  if (firstDevicePos[axis] > lastDevicePos[axis]) {
    std::reverse(points.begin(), points.end());
    reversed = true;
  }

  PointSequence kept;
  kept.push_back(points[0]);
  Tvec2<float> lastKeptDevicePos = screenPosition(sliceList, points[0]);
  const std::size_t count = points.size();
  for (std::size_t i = 1; i < count; ++i) {
    const Tvec2<float> devicePos = screenPosition(sliceList, points[i]);
    // The comparison is with the last kept point, not the preceding one: 0, 5, 3, 4, 6 keeps 0, 5,
    // 6, although 4 rises from 3. Equal coordinates are kept, so a stretch perpendicular to the
    // axis survives. The walk's final point can be dropped, as 5 is in 0, 8, 5.
    if (devicePos[axis] >= lastKeptDevicePos[axis]) {
      kept.push_back(points[i]);
      lastKeptDevicePos = devicePos;
    }
  }

  // Restoring the direction matters because the splice tells a section's start from its end by the
  // stroke's own order.
  if (reversed) std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace ml
