// 4x4 single-precision matrix of the scene graph. Points are row vectors: p' = p * M, with the
// translation in row 3 (the transpose of the column-vector convention of Tmat4).
#pragma once

namespace ml {

class SbMatrix {
 public:
  // The identity.
  SbMatrix();
  SbMatrix(float a11, float a12, float a13, float a14, float a21, float a22, float a23, float a24,
           float a31, float a32, float a33, float a34, float a41, float a42, float a43, float a44);

  static SbMatrix identity() { return SbMatrix(); }

  // The four values of a row.
  float* operator[](int row) { return _m[row]; }
  const float* operator[](int row) const { return _m[row]; }

  // dst = (src, 1) * M, divided by w when w is neither 0 nor 1.
  void multVecMatrix(const float src[3], float dst[3]) const;

 private:
  float _m[4][4];
};

}  // namespace ml
