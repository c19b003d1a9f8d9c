// Plane projection. Each point is computed with the same operations in the same order as
// written in the header: difference, rotation, sum, then z.
#include "mlBRAXCSOPlaneProjection.h"

#include <cstddef>

#include "mlBRAXCSONearestSearch.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BRAXCSO_PLANE_PROJECTION_HAS_AVX2 1
#include <immintrin.h>
#else
#define BRAXCSO_PLANE_PROJECTION_HAS_AVX2 0
#endif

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

  const Tvec3<double>& u() const { return _u; }
  double w() const { return _w; }

  Tvec3<double> operator()(const Tvec3<double>& v) const {
    const Tvec3<double> uv = _u.cross(v);
    const Tvec3<double> uuv = _u.cross(uv);
    return v + uv * (2.0 * _w) + uuv * 2.0;
  }

 private:
  Tvec3<double> _u;
  double _w;
};

// The AVX2 loop reads and writes the points as one array of doubles.
static_assert(sizeof(Tvec3<double>) == 3 * sizeof(double), "points are three packed doubles");

// The plain loop over points[first .. count - 1]: forward (z set to 0 after the turn) or backwards
// (z set to worldZ before it), with the finiteness the header describes.
template <bool Forward>
bool projectRange(Tvec3<double>* points, std::size_t first, std::size_t count,
                  const Tvec3<double>& reference, const QuaternionTurn& turn, double worldZ) {
  bool finite = true;
  for (std::size_t i = first; i < count; ++i) {
    Tvec3<double> p = points[i];
    if (Forward) {
      finite &= isFinite(p);
    } else {
      p[2] = worldZ;
    }
    p = p - reference;
    p = turn(p);
    p = p + reference;
    if (Forward) p[2] = 0.0;
    finite &= isFinite(p);
    points[i] = p;
  }
  return finite;
}

#if BRAXCSO_PLANE_PROJECTION_HAS_AVX2

// All lanes of v finite: v - v is 0 exactly then, NaN for an infinity or a NaN.
__attribute__((target("avx2"))) inline __m256d finiteLanes(__m256d v) {
  return _mm256_cmp_pd(_mm256_sub_pd(v, v), _mm256_setzero_pd(), _CMP_EQ_OQ);
}

// The same loop four points at a time: each lane does the plain loop's operations on one point,
// in the same order, so every result has the same bits (no fused multiply-add: the function is
// compiled for AVX2 alone). Four points are twelve consecutive doubles, loaded as three registers
// a = (x0 y0 z0 x1), b = (y1 z1 x2 y2), c = (z2 x3 y3 z3) and regrouped by coordinate; the rest
// of the points go through the plain loop.
template <bool Forward>
__attribute__((target("avx2"))) bool projectAvx2(Tvec3<double>* points, std::size_t count,
                                                 const Tvec3<double>& reference,
                                                 const QuaternionTurn& turn, double worldZ) {
  const __m256d refX = _mm256_set1_pd(reference[0]);
  const __m256d refY = _mm256_set1_pd(reference[1]);
  const __m256d refZ = _mm256_set1_pd(reference[2]);
  const __m256d ux = _mm256_set1_pd(turn.u()[0]);
  const __m256d uy = _mm256_set1_pd(turn.u()[1]);
  const __m256d uz = _mm256_set1_pd(turn.u()[2]);
  const __m256d twoW = _mm256_set1_pd(2.0 * turn.w());
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d liftedZ = _mm256_set1_pd(worldZ);
  __m256d finite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    double* d = &points[i][0];
    const __m256d a = _mm256_loadu_pd(d);
    const __m256d b = _mm256_loadu_pd(d + 4);
    const __m256d c = _mm256_loadu_pd(d + 8);
    // (a0 c1 b2 a3) -> x, (b0 a1 c2 b3) -> y, (c0 b1 a2 c3) -> z.
    const __m256d x =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0x4), c, 0x2), 0x6C);
    const __m256d y =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0x9), c, 0x4), 0xB1);
    __m256d z = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0x2), c, 0x9), 0xC6);
    if (Forward) {
      finite = _mm256_and_pd(finite, _mm256_and_pd(finiteLanes(x), finiteLanes(y)));
      finite = _mm256_and_pd(finite, finiteLanes(z));
    } else {
      z = liftedZ;
    }
    const __m256d vx = _mm256_sub_pd(x, refX);
    const __m256d vy = _mm256_sub_pd(y, refY);
    const __m256d vz = _mm256_sub_pd(z, refZ);
    // uv = u x v, uuv = u x uv, turned = (v + uv * 2w) + uuv * 2.
    const __m256d uvx = _mm256_sub_pd(_mm256_mul_pd(uy, vz), _mm256_mul_pd(uz, vy));
    const __m256d uvy = _mm256_sub_pd(_mm256_mul_pd(uz, vx), _mm256_mul_pd(ux, vz));
    const __m256d uvz = _mm256_sub_pd(_mm256_mul_pd(ux, vy), _mm256_mul_pd(uy, vx));
    const __m256d uuvx = _mm256_sub_pd(_mm256_mul_pd(uy, uvz), _mm256_mul_pd(uz, uvy));
    const __m256d uuvy = _mm256_sub_pd(_mm256_mul_pd(uz, uvx), _mm256_mul_pd(ux, uvz));
    const __m256d outX = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(vx, _mm256_mul_pd(uvx, twoW)), _mm256_mul_pd(uuvx, two)), refX);
    const __m256d outY = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(vy, _mm256_mul_pd(uvy, twoW)), _mm256_mul_pd(uuvy, two)), refY);
    __m256d outZ = zero;
    if (!Forward) {
      const __m256d uuvz = _mm256_sub_pd(_mm256_mul_pd(ux, uvy), _mm256_mul_pd(uy, uvx));
      outZ = _mm256_add_pd(
          _mm256_add_pd(_mm256_add_pd(vz, _mm256_mul_pd(uvz, twoW)), _mm256_mul_pd(uuvz, two)),
          refZ);
      finite = _mm256_and_pd(finite, finiteLanes(outZ));
    }
    finite = _mm256_and_pd(finite, _mm256_and_pd(finiteLanes(outX), finiteLanes(outY)));
    // Back to (x0 y0 z0 x1), (y1 z1 x2 y2), (z2 x3 y3 z3).
    const __m256d outA = _mm256_blend_pd(
        _mm256_blend_pd(_mm256_permute4x64_pd(outX, 0x40), _mm256_permute4x64_pd(outY, 0x00), 0x2),
        _mm256_permute4x64_pd(outZ, 0x00), 0x4);
    const __m256d outB = _mm256_blend_pd(
        _mm256_blend_pd(_mm256_permute4x64_pd(outY, 0x95), _mm256_permute4x64_pd(outZ, 0x55), 0x2),
        outX, 0x4);
    const __m256d outC = _mm256_blend_pd(
        _mm256_blend_pd(_mm256_permute4x64_pd(outZ, 0xEA), _mm256_permute4x64_pd(outX, 0xFF), 0x2),
        _mm256_permute4x64_pd(outY, 0xFF), 0x4);
    _mm256_storeu_pd(d, outA);
    _mm256_storeu_pd(d + 4, outB);
    _mm256_storeu_pd(d + 8, outC);
  }
  const bool restFinite = projectRange<Forward>(points, i, count, reference, turn, worldZ);
  return _mm256_movemask_pd(finite) == 0xF && restFinite;
}

#endif  // BRAXCSO_PLANE_PROJECTION_HAS_AVX2

// The loop the machine runs fastest; every one gives the same bits.
template <bool Forward>
bool project(PointSequence& points, const Tvec3<double>& reference, const Rotation& rotation,
             double worldZ) {
  const QuaternionTurn turn(rotation);
#if BRAXCSO_PLANE_PROJECTION_HAS_AVX2
  // The same check of the machine as the nearest search's.
  if (NearestSearchAvx2Available())
    return projectAvx2<Forward>(points.data(), points.size(), reference, turn, worldZ);
#endif
  return projectRange<Forward>(points.data(), 0, points.size(), reference, turn, worldZ);
}

}  // namespace

bool projectPointsForwardInPlace(PointSequence& points, const Tvec3<double>& reference,
                                 const Rotation& rotation) {
  return project<true>(points, reference, rotation, 0.0);
}

bool projectPointsBackwardsInPlace(PointSequence& points, float z, const Tvec3<double>& reference,
                                   const Rotation& rotation) {
  return project<false>(points, reference, rotation, static_cast<double>(z));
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
