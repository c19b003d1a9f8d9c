#include "ReleaseCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOGeometry.h"
#include "CSO/CSOList.h"
#include "CSO/CSOMath.h"
#include "LinearAlgebra/mlRotation.h"
#include "Viewer/SbMatrix.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"

namespace braxcso {

namespace {

using Points = std::vector<ml::Tvec3<double>>;

// The tool's constants: a stroke needs a drag point beyond its two press seeds; its voxel box is
// widened by half a voxel; planes are parallel when |cos| of their normals' angle exceeds 0.999;
// segments nearer than 1e-10 (world units, in the plane) meet.
constexpr unsigned int kMinStrokeSeeds = 3;
constexpr float kStrokeBoxMarginVoxels = 0.5f;
constexpr double kMinParallelNormalDot = 0.999;
constexpr double kSegmentsMeetDistance = 1e-10;
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

EditOutcome refused(Refusal refusal) {
  EditOutcome outcome;
  outcome.result = EditResult::Refused;
  outcome.refusal = refusal;
  return outcome;
}

bool allFinite(const Points& points) {
  return std::all_of(points.begin(), points.end(), [](const ml::Tvec3<double>& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
  });
}

const ml::SoSFMLImage* validImage(const ml::View2DSliceList& sliceList) {
  const ml::SoSFMLImage* image = sliceList.getInputImage();
  return image && image->isValid() ? image : nullptr;
}

// The image's single-precision world-to-voxel matrix, transposed and widened as the tool reads it;
// NaN everywhere without an image, so that no voxel box meets another.
ml::Tmat4<double> worldToVoxelOf(const ml::View2DSliceList& sliceList) {
  const ml::SoSFMLImage* image = validImage(sliceList);
  if (!image) {
    const double n = std::numeric_limits<double>::quiet_NaN();
    return ml::Tmat4<double>(n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n);
  }
  ml::SbMatrix m;
  image->getWorldToVoxelMatrix(m);
  return ml::Tmat4<double>(m[0][0], m[1][0], m[2][0], m[3][0], m[0][1], m[1][1], m[2][1], m[3][1],
                           m[0][2], m[1][2], m[2][2], m[3][2], m[0][3], m[1][3], m[2][3], m[3][3]);
}

// One device coordinate (axis 0: x, 1: y) of a world point through the viewer's single-precision
// voxel mapping; NaN without an image.
float deviceCoordinate(const ml::View2DSliceList& sliceList, const ml::Tvec3<double>& p,
                       std::size_t axis) {
  const ml::SoSFMLImage* image = validImage(sliceList);
  if (!image) return std::numeric_limits<float>::quiet_NaN();
  float voxel[3] = {0.0f, 0.0f, 0.0f};
  image->mapWorldToVoxel(static_cast<float>(p[0]), static_cast<float>(p[1]),
                         static_cast<float>(p[2]), voxel[0], voxel[1], voxel[2]);
  float device[2] = {0.0f, 0.0f};
  static_cast<void>(sliceList.mapVoxelToDevice(voxel[0], voxel[1], voxel[2], device[0], device[1]));
  return device[axis];
}

// The stroke thinned so that it runs one way along a screen axis: walking from the end with the
// smaller coordinate (the first point on a tie), a point stays when its coordinate is at least
// that of the last one kept. Keeps the input's direction; fewer than two points are left alone.
Points thinAlongAxis(const ml::View2DSliceList& sliceList, Points points, std::size_t axis) {
  if (points.size() < 2) return points;
  const bool reversed = deviceCoordinate(sliceList, points.front(), axis) >
                        deviceCoordinate(sliceList, points.back(), axis);
  if (reversed) std::reverse(points.begin(), points.end());
  Points kept{points.front()};
  float last = deviceCoordinate(sliceList, points.front(), axis);
  for (std::size_t i = 1; i < points.size(); ++i) {
    const float coordinate = deviceCoordinate(sliceList, points[i], axis);
    if (coordinate >= last) {
      kept.push_back(points[i]);
      last = coordinate;
    }
  }
  if (reversed) std::reverse(kept.begin(), kept.end());
  return kept;
}

// Each point turned about `reference` into the plane z = 0: p <- R(p - q) + q, then z dropped.
Points intoPlane(Points points, const ml::Tvec3<double>& reference, const ml::Rotation& rotation) {
  for (ml::Tvec3<double>& p : points) {
    p = rotation.rotate(p - reference) + reference;
    p[2] = 0.0;
  }
  return points;
}

// True when a segment of the contour `other` (with its closing segment, last point back to the
// first, when `closed`, as the plug-in's guard walks it) comes nearer than kSegmentsMeetDistance to
// a segment of the open chain `stroke`; the other contour's segment is the distance's first
// argument, as in the guard.
bool crosses(const Points& other, bool closed, const Points& stroke) {
  ml::Tvec3<double> nearest;
  bool parallel = false;
  const std::size_t segments = other.size() < 2 ? 0 : other.size() - (closed ? 0 : 1);
  for (std::size_t a = 0; a < segments; ++a) {
    const ml::Tvec3<double>& a0 = other[a];
    const ml::Tvec3<double>& a1 = other[(a + 1) % other.size()];
    for (std::size_t b = 0; b + 1 < stroke.size(); ++b) {
      if (ml::CSOGeometry::computeSegmentSegmentDistance(a0, a1, stroke[b], stroke[b + 1], nearest,
                                                         parallel) < kSegmentsMeetDistance)
        return true;
    }
  }
  return false;
}

Points flattened(const ml::CSO& cso) {
  Points points;
  cso.fillPathPointCoordinatesFlattened(points);
  return points;
}

}  // namespace

ReleaseCheck checkRelease(ml::CSO& stroke, ml::CSO& target, const ml::View2DSliceList& sliceList,
                          const SceneFields& fields) {
  ReleaseCheck check;
  check.guardOn = fields.discardIntersectingContours;
  auto refuse = [&](Refusal refusal) {
    check.outcome = refused(refusal);
    return check;
  };
  check.outcome.result = EditResult::Applied;
  if (stroke.numSeedPoints() < kMinStrokeSeeds) return refuse(Refusal::StrokeTooShort);
  ml::Tvec3<double> strokeNormal;
  ml::Tvec3<double> targetNormal;
  if (!stroke.isInPlane(strokeNormal)) return refuse(Refusal::StrokeNotFlat);
  if (ml::CSOMath::isSelfIntersecting(&stroke)) return refuse(Refusal::StrokeCrossesItself);
  if (!target.isInPlane(targetNormal)) return refuse(Refusal::ContourNotFlat);

  check.worldToVoxel = worldToVoxelOf(sliceList);
  check.strokeBox = stroke.getVoxelBoundingBox(check.worldToVoxel);
  check.strokeBox.augment(kStrokeBoxMarginVoxels);
  if (!check.strokeBox.intersects(target.getVoxelBoundingBox(check.worldToVoxel)))
    return refuse(Refusal::StrokeTooFar);
  const double dot = std::fabs(targetNormal.dot(strokeNormal));
  if (!(dot > kMinParallelNormalDot)) {
    refuse(Refusal::StrokeInOtherPlane);
    check.outcome.angleDegrees = std::acos(std::min(dot, 1.0)) * kDegreesPerRadian;
    return check;
  }

  Points strokePoints = flattened(stroke);
  if (strokePoints.empty() || !allFinite(strokePoints)) return refuse(Refusal::NumbersOverflow);
  if (fields.filteringOn) {
    const std::size_t axis = fields.filterMode == kFilterModeNames.entries[1].name ? 1 : 0;
    strokePoints = thinAlongAxis(sliceList, std::move(strokePoints), axis);
  }
  check.reference = strokePoints.front();
  check.toPlane = ml::Rotation(strokeNormal, ml::Tvec3<double>(0.0, 0.0, 1.0));
  check.strokeInPlane = intoPlane(std::move(strokePoints), check.reference, check.toPlane);
  if (!allFinite(check.strokeInPlane)) return refuse(Refusal::NumbersOverflow);

  const Points targetPoints = flattened(target);
  check.targetOverflows = !allFinite(targetPoints) ||
                          !allFinite(intoPlane(targetPoints, check.reference, check.toPlane));
  return check;
}

EditOutcome finishRelease(const ReleaseCheck& check, ml::CSOList& list, const ml::CSO& target,
                          const ml::CSO* stroke,
                          const std::function<int(const ml::CSO&)>& sceneIdOf) {
  if (check.outcome.result == EditResult::Refused) return check.outcome;
  if (check.guardOn) {
    for (unsigned int i = 0; i < list.numCSO(); ++i) {
      ml::CSO* other = list.getCSOAt(i);
      if (!other || other == &target || other == stroke) continue;
      if (!check.strokeBox.intersects(other->getVoxelBoundingBox(check.worldToVoxel))) continue;
      if (crosses(intoPlane(flattened(*other), check.reference, check.toPlane), other->isClosed(),
                  check.strokeInPlane)) {
        EditOutcome outcome = refused(Refusal::CrossesContour);
        outcome.crossedContourId = sceneIdOf(*other);
        return outcome;
      }
    }
  }
  if (check.targetOverflows) return refused(Refusal::NumbersOverflow);
  return check.outcome;
}

}  // namespace braxcso
