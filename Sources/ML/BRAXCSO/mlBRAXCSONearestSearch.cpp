// Kernels of the exhaustive nearest-point search, and the run-time choice between them.
//
// Both fast kernels turn the plain loop inside out: they take a block of stroke points, keep their
// coordinates and best distances in registers, and stream the whole contour past them in
// ascending index order. For any one stroke point that is the sequence of comparisons the plain
// loop makes (the plain loop only interleaves the stroke points differently, and they do not
// interact), so indices, ties and NaN handling are the same. The
// distance is (dy * dy) + (dx * dx) with every product rounded on its own: the plug-in is built
// with -ffp-contract=off, and the AVX2 kernel is compiled for "avx2" only, not "fma", so the
// compiler has no fused multiply-add to reach for.

#include "mlBRAXCSONearestSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BRAXCSO_NEAREST_SEARCH_HAS_AVX2 1
#include <immintrin.h>
#else
#define BRAXCSO_NEAREST_SEARCH_HAS_AVX2 0
#endif

namespace ml {

namespace {

using PointSequence = std::vector<Tvec3<double>>;

// Stroke points per block of the kernels: one 256-bit register holds four doubles, and the
// portable kernel uses the same block so that both share one padded copy of the stroke.
constexpr std::size_t kLanes = 4;

// Registers of stroke points the AVX2 kernel holds at once. Each contour point is loaded once per
// block and compared with all of them; the stroke coordinates and best distances of four
// registers, plus the contour point and one scratch register, fit the sixteen vector registers.
constexpr std::size_t kAvx2RegistersPerBlock = 4;

// The kernel a test forced, or kAuto.
NearestSearchKernel gForcedKernel = NearestSearchKernel::kAuto;

// Structure-of-arrays copy of the stroke's x and y, padded with zeros to a multiple of kLanes so
// that every block is full. Padding points get distances like any other, which nobody reads.
struct StrokeColumns {
  explicit StrokeColumns(const PointSequence& stroke)
      : count(stroke.size()),
        paddedCount((stroke.size() + kLanes - 1) / kLanes * kLanes),
        x(paddedCount, 0.0),
        y(paddedCount, 0.0) {
    for (std::size_t j = 0; j < count; ++j) {
      x[j] = stroke[j][0];
      y[j] = stroke[j][1];
    }
  }

  std::size_t count;
  std::size_t paddedCount;
  std::vector<double> x;
  std::vector<double> y;
};

// Writes the results of stroke points first .. first + blockSize - 1 that exist (padding is
// dropped) into table.
void storeBlock(std::size_t first, std::size_t blockSize, const double* bestDistance,
                const int* bestIndex, std::size_t strokeCount, NearestIndexTable& table) {
  for (std::size_t r = 0; r < blockSize && first + r < strokeCount; ++r) {
    table[first + r] = std::make_pair(bestIndex[r], bestDistance[r]);
  }
}

// Portable kernel: plain C++ on blocks of kLanes stroke points, for machines without AVX2.
void searchPortable(const StrokeColumns& stroke, const PointSequence& contour,
                    NearestIndexTable& table) {
  const Tvec3<double>* contourPos = contour.data();
  const std::uint32_t contourCount = static_cast<std::uint32_t>(contour.size());
  for (std::size_t first = 0; first < stroke.paddedCount; first += kLanes) {
    double strokeX[kLanes];
    double strokeY[kLanes];
    double bestDistance[kLanes];
    int bestIndex[kLanes];
    for (std::size_t r = 0; r < kLanes; ++r) {
      strokeX[r] = stroke.x[first + r];
      strokeY[r] = stroke.y[first + r];
      bestDistance[r] = kNearestSearchNoDistance;
      bestIndex[r] = kNearestSearchNoIndex;
    }
    for (std::uint32_t i = 0; i < contourCount; ++i) {
      const double contourX = contourPos[i][0];
      const double contourY = contourPos[i][1];
      for (std::size_t r = 0; r < kLanes; ++r) {
        const double dy = strokeY[r] - contourY;
        const double dx = strokeX[r] - contourX;
        const double d = dy * dy + dx * dx;
        // Strictly nearer only: the lowest index keeps a tie, NaN compares false.
        const bool nearer = bestDistance[r] > d;
        bestDistance[r] = nearer ? d : bestDistance[r];
        bestIndex[r] = nearer ? static_cast<int>(i) : bestIndex[r];
      }
    }
    storeBlock(first, kLanes, bestDistance, bestIndex, stroke.count, table);
  }
}

#if BRAXCSO_NEAREST_SEARCH_HAS_AVX2

// Contour points per chunk of the AVX2 kernel. The kernel tracks only the best distance per
// contour point and the chunk in which it last fell; the index is found afterwards by going
// through that one chunk again. Longer chunks make the bookkeeping per chunk cheaper and the
// final pass dearer (kChunkPoints pairs per stroke point); 16 keeps both small.
constexpr std::uint32_t kChunkPoints = 16;

// The first contour index in [chunkFirst, chunkFirst + kChunkPoints) whose squared distance from
// (strokeX, strokeY), computed exactly as the kernels compute it, equals bestDistance; the chunk
// must hold one.
int firstIndexAtDistance(double strokeX, double strokeY, const PointSequence& contour,
                         std::uint32_t chunkFirst, double bestDistance) {
  const std::uint32_t chunkEnd =
      chunkFirst + std::min(kChunkPoints, static_cast<std::uint32_t>(contour.size()) - chunkFirst);
  for (std::uint32_t i = chunkFirst; i < chunkEnd; ++i) {
    const double dy = strokeY - contour[i][1];
    const double dx = strokeX - contour[i][0];
    const double d = dy * dy + dx * dx;
    if (d == bestDistance) return static_cast<int>(i);
  }
  return kNearestSearchNoIndex;  // not reached: the chunk gave bestDistance
}

// AVX2 kernel for the stroke points first .. first + Registers * kLanes - 1, each register lane
// serving one stroke point.
//
// Per lane, best = min(d, best) over the contour in ascending order gives the plain loop's
// distance: the packed minimum keeps best when d is NaN or not strictly smaller, just as the
// plain loop's strict comparison does. The plain loop's index is the first one at which that
// minimum occurs. Before it every distance is larger (or NaN), so best last fell in the chunk
// that holds it; that chunk is recorded per lane and searched again at the end for the first
// index at the final distance. A lane whose best never fell keeps index -1.
template <std::size_t Registers>
__attribute__((target("avx2"))) void searchBlockAvx2(const StrokeColumns& stroke, std::size_t first,
                                                     const PointSequence& contour,
                                                     NearestIndexTable& table) {
  constexpr std::size_t kBlockSize = Registers * kLanes;
  constexpr double kNoChunk = -1.0;
  __m256d strokeX[Registers];
  __m256d strokeY[Registers];
  __m256d bestDistance[Registers];
  // Number of the chunk in which bestDistance last fell, counted in doubles (exact for every
  // 32-bit contour size), or kNoChunk.
  __m256d bestChunk[Registers];
  for (std::size_t r = 0; r < Registers; ++r) {
    strokeX[r] = _mm256_loadu_pd(stroke.x.data() + first + r * kLanes);
    strokeY[r] = _mm256_loadu_pd(stroke.y.data() + first + r * kLanes);
    bestDistance[r] = _mm256_set1_pd(kNearestSearchNoDistance);
    bestChunk[r] = _mm256_set1_pd(kNoChunk);
  }

  const Tvec3<double>* contourPos = contour.data();
  const std::uint32_t contourCount = static_cast<std::uint32_t>(contour.size());
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d chunkNumber = _mm256_setzero_pd();
  for (std::uint32_t chunkFirst = 0; chunkFirst < contourCount;) {
    const std::uint32_t chunkEnd = chunkFirst + std::min(kChunkPoints, contourCount - chunkFirst);
    __m256d bestBefore[Registers];
    for (std::size_t r = 0; r < Registers; ++r) bestBefore[r] = bestDistance[r];
    for (std::uint32_t i = chunkFirst; i < chunkEnd; ++i) {
      const __m256d contourX = _mm256_broadcast_sd(&contourPos[i][0]);
      const __m256d contourY = _mm256_broadcast_sd(&contourPos[i][1]);
      for (std::size_t r = 0; r < Registers; ++r) {
        const __m256d dy = _mm256_sub_pd(strokeY[r], contourY);
        const __m256d dx = _mm256_sub_pd(strokeX[r], contourX);
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(dy, dy), _mm256_mul_pd(dx, dx));
        // d < best ? d : best, so a NaN or an equal distance keeps best.
        bestDistance[r] = _mm256_min_pd(d, bestDistance[r]);
      }
    }
    for (std::size_t r = 0; r < Registers; ++r) {
      const __m256d fell = _mm256_cmp_pd(bestDistance[r], bestBefore[r], _CMP_LT_OQ);
      bestChunk[r] = _mm256_blendv_pd(bestChunk[r], chunkNumber, fell);
    }
    chunkNumber = _mm256_add_pd(chunkNumber, one);
    chunkFirst = chunkEnd;
  }

  double distances[kBlockSize];
  double chunks[kBlockSize];
  for (std::size_t r = 0; r < Registers; ++r) {
    _mm256_storeu_pd(distances + r * kLanes, bestDistance[r]);
    _mm256_storeu_pd(chunks + r * kLanes, bestChunk[r]);
  }
  int indices[kBlockSize];
  for (std::size_t k = 0; k < kBlockSize; ++k) {
    indices[k] = kNearestSearchNoIndex;
    if (chunks[k] == kNoChunk || first + k >= stroke.count) continue;
    const std::uint32_t chunkFirst = static_cast<std::uint32_t>(chunks[k]) * kChunkPoints;
    indices[k] = firstIndexAtDistance(stroke.x[first + k], stroke.y[first + k], contour, chunkFirst,
                                      distances[k]);
  }
  storeBlock(first, kBlockSize, distances, indices, stroke.count, table);
}

// AVX2 kernel over the whole stroke: full blocks of kAvx2RegistersPerBlock registers, then the
// remaining registers one at a time, so a short stroke wastes at most one register's padding.
__attribute__((target("avx2"))) void searchAvx2(const StrokeColumns& stroke,
                                                const PointSequence& contour,
                                                NearestIndexTable& table) {
  constexpr std::size_t kFullBlock = kAvx2RegistersPerBlock * kLanes;
  std::size_t first = 0;
  for (; first + kFullBlock <= stroke.paddedCount; first += kFullBlock) {
    searchBlockAvx2<kAvx2RegistersPerBlock>(stroke, first, contour, table);
  }
  for (; first < stroke.paddedCount; first += kLanes) {
    searchBlockAvx2<1>(stroke, first, contour, table);
  }
}

#endif  // BRAXCSO_NEAREST_SEARCH_HAS_AVX2

}  // namespace

bool NearestSearchAvx2Available() {
#if BRAXCSO_NEAREST_SEARCH_HAS_AVX2
  // The runtime's check covers the operating system too (it must save the 256-bit registers).
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

NearestSearchKernel NearestSearchKernelInUse() {
  if (gForcedKernel != NearestSearchKernel::kAuto) return gForcedKernel;
  return NearestSearchAvx2Available() ? NearestSearchKernel::kAvx2 : NearestSearchKernel::kPortable;
}

bool SetNearestSearchKernelForTesting(NearestSearchKernel kernel) {
  if (kernel == NearestSearchKernel::kAvx2 && !NearestSearchAvx2Available()) return false;
  gForcedKernel = kernel;
  return true;
}

NearestIndexTable FindNearestContourIndices(const PointSequence& stroke,
                                            const PointSequence& contour) {
  NearestIndexTable table(stroke.size(),
                          std::make_pair(kNearestSearchNoIndex, kNearestSearchNoDistance));
  if (stroke.empty() || contour.empty()) return table;

  const StrokeColumns columns(stroke);
#if BRAXCSO_NEAREST_SEARCH_HAS_AVX2
  if (NearestSearchKernelInUse() == NearestSearchKernel::kAvx2) {
    searchAvx2(columns, contour, table);
    return table;
  }
#endif
  searchPortable(columns, contour, table);
  return table;
}

NearestIndexTable FindNearestContourIndicesPlain(const PointSequence& stroke,
                                                 const PointSequence& contour) {
  const std::uint32_t strokeCount = static_cast<std::uint32_t>(stroke.size());
  const std::uint32_t contourCount = static_cast<std::uint32_t>(contour.size());
  NearestIndexTable table(strokeCount,
                          std::make_pair(kNearestSearchNoIndex, kNearestSearchNoDistance));
  for (std::uint32_t i = 0; i < contourCount; ++i) {
    const Tvec3<double>& contourPos = contour[i];
    for (std::uint32_t j = 0; j < strokeCount; ++j) {
      const Tvec3<double>& strokePos = stroke[j];
      const double dy = strokePos[1] - contourPos[1];
      const double dx = strokePos[0] - contourPos[0];
      const double d = dy * dy + dx * dx;
      if (table[j].second > d) table[j] = std::make_pair(static_cast<int>(i), d);
    }
  }
  return table;
}

}  // namespace ml
