// Row-vector 4x4 matrix of the scene graph.
#include "Viewer/SbMatrix.h"

namespace ml {

SbMatrix::SbMatrix() : _m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}

SbMatrix::SbMatrix(float a11, float a12, float a13, float a14, float a21, float a22, float a23,
                   float a24, float a31, float a32, float a33, float a34, float a41, float a42,
                   float a43, float a44)
    : _m{{a11, a12, a13, a14}, {a21, a22, a23, a24}, {a31, a32, a33, a34}, {a41, a42, a43, a44}} {}

// Summed in double and narrowed once, so that a point maps the same way here as through the
// double-precision transforms it was built from. src and dst may be the same array.
void SbMatrix::multVecMatrix(const float src[3], float dst[3]) const {
  const double p[3] = {src[0], src[1], src[2]};
  double r[4];
  for (int j = 0; j < 4; ++j) {
    r[j] = p[0] * double(_m[0][j]) + p[1] * double(_m[1][j]) + p[2] * double(_m[2][j]) +
           double(_m[3][j]);
  }
  if (r[3] != 0.0 && r[3] != 1.0) {
    for (int j = 0; j < 3; ++j) r[j] /= r[3];
  }
  for (int j = 0; j < 3; ++j) dst[j] = static_cast<float>(r[j]);
}

}  // namespace ml
