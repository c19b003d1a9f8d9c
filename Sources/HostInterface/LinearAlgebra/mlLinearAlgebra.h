// Small fixed-size vector and matrix value types of the host platform.
#pragma once

#include <cmath>
#include <cstddef>

namespace ml {

// Two-component vector (device positions, 2D offsets).
template <typename T>
class Tvec2 {
 public:
  constexpr Tvec2() : _v{T(0), T(0)} {}
  constexpr explicit Tvec2(T value) : _v{value, value} {}
  constexpr Tvec2(T x, T y) : _v{x, y} {}

  T& operator[](std::size_t i) { return _v[i]; }
  constexpr const T& operator[](std::size_t i) const { return _v[i]; }

  Tvec2 operator+(const Tvec2& o) const { return Tvec2(_v[0] + o._v[0], _v[1] + o._v[1]); }
  Tvec2 operator-(const Tvec2& o) const { return Tvec2(_v[0] - o._v[0], _v[1] - o._v[1]); }
  Tvec2 operator*(T s) const { return Tvec2(_v[0] * s, _v[1] * s); }
  // Exact componentwise comparison (NaN is never equal).
  bool operator==(const Tvec2& o) const { return _v[0] == o._v[0] && _v[1] == o._v[1]; }
  bool operator!=(const Tvec2& o) const { return !(*this == o); }

 private:
  T _v[2];
};

// Three-component vector: world points, voxel coordinates, normals, colours.
template <typename T>
class Tvec3 {
 public:
  constexpr Tvec3() : _v{T(0), T(0), T(0)} {}
  constexpr explicit Tvec3(T value) : _v{value, value, value} {}
  constexpr Tvec3(T x, T y, T z) : _v{x, y, z} {}

  T& operator[](std::size_t i) { return _v[i]; }
  constexpr const T& operator[](std::size_t i) const { return _v[i]; }

  Tvec3 operator+(const Tvec3& o) const {
    return Tvec3(_v[0] + o._v[0], _v[1] + o._v[1], _v[2] + o._v[2]);
  }
  Tvec3 operator-(const Tvec3& o) const {
    return Tvec3(_v[0] - o._v[0], _v[1] - o._v[1], _v[2] - o._v[2]);
  }
  Tvec3 operator-() const { return Tvec3(-_v[0], -_v[1], -_v[2]); }
  Tvec3 operator*(T s) const { return Tvec3(_v[0] * s, _v[1] * s, _v[2] * s); }
  Tvec3 operator/(T s) const { return Tvec3(_v[0] / s, _v[1] / s, _v[2] / s); }
  Tvec3& operator+=(const Tvec3& o) { return *this = *this + o; }
  Tvec3& operator-=(const Tvec3& o) { return *this = *this - o; }

  // Dot product, summed from component 0 to component 2.
  T dot(const Tvec3& o) const { return _v[0] * o._v[0] + _v[1] * o._v[1] + _v[2] * o._v[2]; }
  Tvec3 cross(const Tvec3& o) const {
    return Tvec3(_v[1] * o._v[2] - _v[2] * o._v[1], _v[2] * o._v[0] - _v[0] * o._v[2],
                 _v[0] * o._v[1] - _v[1] * o._v[0]);
  }
  T lengthSquared() const { return dot(*this); }
  T length() const { return std::sqrt(lengthSquared()); }
  // This vector scaled to length 1; a zero vector stays zero.
  Tvec3 normalized() const {
    const T len = length();
    return len > T(0) ? *this / len : *this;
  }

  // Exact componentwise comparison (NaN is never equal).
  bool operator==(const Tvec3& o) const {
    return _v[0] == o._v[0] && _v[1] == o._v[1] && _v[2] == o._v[2];
  }
  bool operator!=(const Tvec3& o) const { return !(*this == o); }

 private:
  T _v[3];
};

template <typename T>
inline T dot(const Tvec3<T>& a, const Tvec3<T>& b) {
  return a.dot(b);
}
template <typename T>
inline Tvec3<T> cross(const Tvec3<T>& a, const Tvec3<T>& b) {
  return a.cross(b);
}

// True when every component is finite (neither NaN nor infinite).
template <typename T>
inline bool isFinite(const Tvec3<T>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
template <typename T>
inline bool isFinite(const Tvec2<T>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]);
}

// 4x4 matrix, indexed by row and then column. Points are column vectors: p' = M * p, with the
// translation in column 3.
template <typename T>
class Tmat4 {
 public:
  // All sixteen elements zero.
  constexpr Tmat4() : _m{} {}
  // Sixteen values row by row: row 0 first, in column order within a row.
  constexpr Tmat4(T m00, T m01, T m02, T m03, T m10, T m11, T m12, T m13, T m20, T m21, T m22,
                  T m23, T m30, T m31, T m32, T m33)
      : _m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {
  }

  static constexpr Tmat4 getIdentity() {
    return Tmat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  }

  T* operator[](std::size_t row) { return _m[row]; }
  const T* operator[](std::size_t row) const { return _m[row]; }

  Tmat4 operator*(const Tmat4& o) const {
    Tmat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        T sum = T(0);
        for (int k = 0; k < 4; ++k) sum += _m[i][k] * o._m[k][j];
        r._m[i][j] = sum;
      }
    return r;
  }

  Tmat4 transpose() const {
    Tmat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r._m[i][j] = _m[j][i];
    return r;
  }

  // M * (p, 1), divided by the resulting w when that is neither 0 nor 1.
  Tvec3<T> transformPoint(const Tvec3<T>& p) const {
    T r[4];
    for (int i = 0; i < 4; ++i) r[i] = rowTimesPoint(i, p);
    if (r[3] != T(0) && r[3] != T(1)) return Tvec3<T>(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
    return Tvec3<T>(r[0], r[1], r[2]);
  }

  // Component k (0 .. 2) of transformPoint(p) alone, with the same operations: the same bits,
  // for a caller that needs one coordinate of many points.
  T transformPointComponent(const Tvec3<T>& p, int k) const {
    const T r = rowTimesPoint(k, p);
    const T w = rowTimesPoint(3, p);
    return w != T(0) && w != T(1) ? r / w : r;
  }

  // M * (v, 0): a direction, translation ignored.
  Tvec3<T> transformDirection(const Tvec3<T>& v) const {
    return Tvec3<T>(_m[0][0] * v[0] + _m[0][1] * v[1] + _m[0][2] * v[2],
                    _m[1][0] * v[0] + _m[1][1] * v[1] + _m[1][2] * v[2],
                    _m[2][0] * v[0] + _m[2][1] * v[1] + _m[2][2] * v[2]);
  }

  bool operator==(const Tmat4& o) const {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (_m[i][j] != o._m[i][j]) return false;
    return true;
  }
  bool operator!=(const Tmat4& o) const { return !(*this == o); }

 private:
  // Row i times (p, 1), summed left to right.
  T rowTimesPoint(int i, const Tvec3<T>& p) const {
    return _m[i][0] * p[0] + _m[i][1] * p[1] + _m[i][2] * p[2] + _m[i][3];
  }

  T _m[4][4];
};

// General 4x4 inverse by cofactors. Returns false (and leaves result alone) for a singular or
// non-finite matrix; singular includes a determinant too small to tell from its own rounding error
// (below a few eps times the sum of the magnitudes of its terms), which neither a row scaling nor
// the translation of an affine matrix triggers.
bool invertMatrix(const Tmat4<double>& m, Tmat4<double>& result);

}  // namespace ml
