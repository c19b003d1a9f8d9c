// Plane projection. Each point is computed with the same operations in the same order as
// written in the header: difference, rotation, sum, then z.
#include "mlBRAXCSOPlaneProjection.h"

#include <cstdint>

namespace ml {

void projectPointsForwardInPlace(PointSequence& points, const Tvec3<double>& reference,
                                 const Rotation& rotation) {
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

void projectPointsBackwardsInPlace(PointSequence& points, float z, const Tvec3<double>& reference,
                                   const Rotation& rotation) {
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

PointSequence projectPointsForward(const PointSequence& points, const Tvec3<double>& reference,
                                   const Rotation& rotation) {
  PointSequence projected = points;
  projectPointsForwardInPlace(projected, reference, rotation);
  return projected;
}

PointSequence projectPointsBackwards(const PointSequence& points, float z,
                                     const Tvec3<double>& reference, const Rotation& rotation) {
  PointSequence projected = points;
  projectPointsBackwardsInPlace(projected, z, reference, rotation);
  return projected;
}

}  // namespace ml
