// Unit-quaternion rotation.
#include "LinearAlgebra/mlRotation.h"

#include <cmath>

namespace ml {

namespace {

// Writes v scaled to unit length into `unit`; false for a zero or non-finite v. Dividing by the
// largest component first keeps the squared length from overflowing or underflowing for very long
// or very short (but non-zero) vectors.
bool toUnitDirection(const Tvec3<double>& v, Tvec3<double>& unit) {
  if (!isFinite(v)) return false;
  const double largest = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
  if (!(largest > 0.0)) return false;
  const Tvec3<double> scaled = v / largest;
  unit = scaled / scaled.length();
  return true;
}

// A unit vector perpendicular to unit vector `a`: a crossed with the coordinate axis along which a
// has its smallest component, which keeps the cross product far from zero (its length is at least
// sqrt(2/3)).
Tvec3<double> stablePerpendicular(const Tvec3<double>& a) {
  const double ax = std::fabs(a[0]), ay = std::fabs(a[1]), az = std::fabs(a[2]);
  Tvec3<double> basis(0.0, 0.0, 1.0);
  if (ax <= ay && ax <= az) {
    basis = Tvec3<double>(1.0, 0.0, 0.0);
  } else if (ay <= az) {
    basis = Tvec3<double>(0.0, 1.0, 0.0);
  }
  return a.cross(basis).normalized();
}

}  // namespace

Rotation::Rotation() : _q{0.0, 0.0, 0.0, 1.0} {}

// For unit a and b at angle theta: |a + b| = 2 cos(theta/2) and |a - b| = 2 sin(theta/2). Both are
// free of cancellation where it matters (a + b is exact componentwise when b is close to -a, and
// a - b when b is close to a), so the half-angle cosine and sine stay accurate right up to the
// opposite direction, unlike 1 + a.b. The axis is a x (a + b), which equals a x b but loses no
// digits when a and b are nearly opposite.
Rotation::Rotation(const Tvec3<double>& from, const Tvec3<double>& to) : Rotation() {
  Tvec3<double> a;
  Tvec3<double> b;
  if (!toUnitDirection(from, a) || !toUnitDirection(to, b)) return;
  const Tvec3<double> sum = a + b;
  const double halfCos = 0.5 * sum.length();
  const double halfSin = 0.5 * (a - b).length();

  Tvec3<double> axis = a.cross(sum);
  // Keep the axis exactly perpendicular to `from` even when the cross product is mostly rounding
  // noise (b within a few ulps of -a).
  axis -= a * axis.dot(a);
  const double axisLength = axis.length();
  if (axisLength > 0.0) {
    axis = axis / axisLength;
  } else if (halfSin > halfCos) {
    // Exactly opposite: any perpendicular axis gives the shortest (half) turn.
    axis = stablePerpendicular(a);
  } else {
    return;  // the same direction
  }

  const double norm = std::sqrt(halfCos * halfCos + halfSin * halfSin);
  _q[0] = axis[0] * halfSin / norm;
  _q[1] = axis[1] * halfSin / norm;
  _q[2] = axis[2] * halfSin / norm;
  _q[3] = halfCos / norm;
}

Rotation::Rotation(const Tvec3<double>& axis, double angle) : Rotation() {
  Tvec3<double> unitAxis;
  if (!std::isfinite(angle) || !toUnitDirection(axis, unitAxis)) return;
  const double halfSin = std::sin(0.5 * angle);
  _q[0] = unitAxis[0] * halfSin;
  _q[1] = unitAxis[1] * halfSin;
  _q[2] = unitAxis[2] * halfSin;
  _q[3] = std::cos(0.5 * angle);
}

// v' = v + 2w (u x v) + 2 u x (u x v), with u the vector part: the quaternion sandwich q v q*
// expanded for a unit quaternion.
Tvec3<double> Rotation::rotate(Tvec3<double> v) const {
  const Tvec3<double> u(_q[0], _q[1], _q[2]);
  const Tvec3<double> uv = u.cross(v);
  const Tvec3<double> uuv = u.cross(uv);
  return v + uv * (2.0 * _q[3]) + uuv * 2.0;
}

void Rotation::conjugate() {
  _q[0] = -_q[0];
  _q[1] = -_q[1];
  _q[2] = -_q[2];
}

}  // namespace ml
