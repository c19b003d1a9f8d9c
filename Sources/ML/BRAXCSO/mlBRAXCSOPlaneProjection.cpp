// Plane projection. Each point is computed with the same operations in the same order as
// written in the header: difference, rotation, sum, then z.
#include "mlBRAXCSOPlaneProjection.h"

#include <cstdint>

namespace ml {

namespace {

// The rotation's turn of one vector, v + 2w (u x v) + 2 u x (u x v) with u the vector part and w
// the scalar part of its unit quaternion, written out with the operations of Rotation::rotate in
// their order, so each result is bit for bit the host's (PlaneProjectionTest compares them) and
// the loops below make no call per point.
class QuaternionTurn {
 public:
  explicit QuaternionTurn(const Rotation& rotation)
      : _u(rotation.getX(), rotation.getY(), rotation.getZ()), _w(rotation.getW()) {}

  Tvec3<double> operator()(const Tvec3<double>& v) const {
    const Tvec3<double> uv = _u.cross(v);
    const Tvec3<double> uuv = _u.cross(uv);
    return v + uv * (2.0 * _w) + uuv * 2.0;
  }

 private:
  Tvec3<double> _u;
  double _w;
};

}  // namespace

bool projectPointsForwardInPlace(PointSequence& points, const Tvec3<double>& reference,
                                 const Rotation& rotation) {
  const QuaternionTurn turn(rotation);
  bool finite = true;
  const std::uint32_t count = static_cast<std::uint32_t>(points.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    Tvec3<double> p = points[i];
    finite &= isFinite(p);
    p = p - reference;
    p = turn(p);
    p = p + reference;
    p[2] = 0.0;
    finite &= isFinite(p);
    points[i] = p;
  }
  return finite;
}

bool projectPointsBackwardsInPlace(PointSequence& points, float z, const Tvec3<double>& reference,
                                   const Rotation& rotation) {
  const QuaternionTurn turn(rotation);
  const double worldZ = static_cast<double>(z);
  bool finite = true;
  const std::uint32_t count = static_cast<std::uint32_t>(points.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    Tvec3<double> p = points[i];
    p[2] = worldZ;
    p = p - reference;
    p = turn(p);
    p = p + reference;
    finite &= isFinite(p);
    points[i] = p;
  }
  return finite;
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
