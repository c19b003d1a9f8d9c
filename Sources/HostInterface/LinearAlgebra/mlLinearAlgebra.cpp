// The one non-inline operation of the linear algebra: the general 4x4 inverse.
#include "LinearAlgebra/mlLinearAlgebra.h"

#include <limits>

namespace ml {

namespace {

// Rounding in the cofactor expansion: each of its 24 products of four elements passes through at
// most ten roundings (two in each 2x2 minor, one in their product, five in the final sum), so the
// determinant's absolute error stays below about 10 eps times the sum of the products' magnitudes,
// the permanent of |m|; twice that leaves a margin. A determinant under that bound cannot be told
// apart from zero. The permanent, unlike a product of row norms, ignores entries that meet only
// zeros: the translation of an affine matrix adds nothing to it, as it adds nothing to the
// determinant, so small voxels far from the origin are not taken for a singular matrix.
constexpr double kDeterminantRoundingFactor = 20.0;

// The permanent of |m|: the determinant's expansion by its upper two rows with every term taken
// positive, the sum of the magnitudes of the determinant's 24 products.
double absolutePermanent(const Tmat4<double>& m) {
  double a[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = std::fabs(m[i][j]);
  // Each row: a column pair of the upper two rows, then the complementary pair of the lower two.
  constexpr int kPairs[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2},
                                {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
  double sum = 0.0;
  for (const auto& p : kPairs) {
    const double upper = a[0][p[0]] * a[1][p[1]] + a[1][p[0]] * a[0][p[1]];
    const double lower = a[2][p[2]] * a[3][p[3]] + a[3][p[2]] * a[2][p[3]];
    sum += upper * lower;
  }
  return sum;
}

}  // namespace

bool invertMatrix(const Tmat4<double>& m, Tmat4<double>& result) {
  const double a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
  const double a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
  const double a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
  const double a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];

  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(m[i][j])) return false;

  // 2x2 minors of the lower two rows and of the upper two rows, shared by all cofactors.
  const double s0 = a00 * a11 - a10 * a01;
  const double s1 = a00 * a12 - a10 * a02;
  const double s2 = a00 * a13 - a10 * a03;
  const double s3 = a01 * a12 - a11 * a02;
  const double s4 = a01 * a13 - a11 * a03;
  const double s5 = a02 * a13 - a12 * a03;
  const double c5 = a22 * a33 - a32 * a23;
  const double c4 = a21 * a33 - a31 * a23;
  const double c3 = a21 * a32 - a31 * a22;
  const double c2 = a20 * a33 - a30 * a23;
  const double c1 = a20 * a32 - a30 * a22;
  const double c0 = a20 * a31 - a30 * a21;

  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  const double detTolerance =
      kDeterminantRoundingFactor * std::numeric_limits<double>::epsilon() * absolutePermanent(m);
  if (!std::isfinite(det) || !(std::fabs(det) > detTolerance)) return false;

  const double inv = 1.0 / det;
  const Tmat4<double> r(
      (a11 * c5 - a12 * c4 + a13 * c3) * inv, (-a01 * c5 + a02 * c4 - a03 * c3) * inv,
      (a31 * s5 - a32 * s4 + a33 * s3) * inv, (-a21 * s5 + a22 * s4 - a23 * s3) * inv,
      (-a10 * c5 + a12 * c2 - a13 * c1) * inv, (a00 * c5 - a02 * c2 + a03 * c1) * inv,
      (-a30 * s5 + a32 * s2 - a33 * s1) * inv, (a20 * s5 - a22 * s2 + a23 * s1) * inv,
      (a10 * c4 - a11 * c2 + a13 * c0) * inv, (-a00 * c4 + a01 * c2 - a03 * c0) * inv,
      (a30 * s4 - a31 * s2 + a33 * s0) * inv, (-a20 * s4 + a21 * s2 - a23 * s0) * inv,
      (-a10 * c3 + a11 * c1 - a12 * c0) * inv, (a00 * c3 - a01 * c1 + a02 * c0) * inv,
      (-a30 * s3 + a31 * s1 - a32 * s0) * inv, (a20 * s3 - a21 * s1 + a22 * s0) * inv);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(r[i][j])) return false;
  result = r;
  return true;
}

}  // namespace ml
