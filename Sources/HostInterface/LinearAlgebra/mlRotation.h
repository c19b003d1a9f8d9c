// Rotation of the host platform: a unit quaternion.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class Rotation {
 public:
  // The identity rotation.
  Rotation();
  // The shortest rotation that turns direction `from` onto direction `to`. Neither needs to be of
  // unit length. Opposite directions give a half turn about an axis perpendicular to both. A zero
  // or non-finite direction gives the identity.
  Rotation(const Tvec3<double>& from, const Tvec3<double>& to);
  // Rotation by `angle` radians about `axis` (any non-zero length; a zero or non-finite axis, or a
  // non-finite angle, gives the identity).
  Rotation(const Tvec3<double>& axis, double angle);

  // v turned by this rotation.
  Tvec3<double> rotate(Tvec3<double> v) const;
  // Replaces this rotation by its inverse, in place.
  void conjugate();

  // Quaternion components (x, y, z, w), w the scalar part.
  double getX() const { return _q[0]; }
  double getY() const { return _q[1]; }
  double getZ() const { return _q[2]; }
  double getW() const { return _q[3]; }

 private:
  double _q[4];
};

}  // namespace ml
