// Exhaustive nearest-point search in the x-y plane: for every stroke point, the contour point
// nearest to it. Internal to the plug-in (the processor's splice range search and the unit tests
// use it); not part of the library's interface.
//
// Every stroke point is compared with every contour point. The search gives exactly the result of
// the plain loop below, bit for bit, whichever kernel runs:
//
//   for each contour index i, ascending:
//     for each stroke index j, ascending:
//       d = (dy * dy) + (dx * dx)       (dx, dy = stroke[j] - contour[i]; each product rounded)
//       if (table[j].second > d) table[j] = (i, d)
//
// so ties go to the lowest contour index, NaN never replaces an entry, and a stroke point with no
// distance below the largest finite double keeps (-1, largest finite double).
#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

// (nearest contour index, its squared distance), one entry per stroke point, in stroke order.
using NearestIndexTable = std::vector<std::pair<int, double>>;

// Contour index of a table entry for which no contour point was found.
constexpr int kNearestSearchNoIndex = -1;
// Squared distance every table entry starts with: the largest finite double, so that any finite
// distance replaces it and NaN or infinity never does.
constexpr double kNearestSearchNoDistance = std::numeric_limits<double>::max();

// The kernels the search can run on. kAuto lets the search pick the fastest the machine offers.
enum class NearestSearchKernel { kAuto, kPortable, kAvx2 };

// The nearest-index table of stroke against contour (only components 0 and 1 are read), computed
// by the fastest kernel this machine supports (or the one a test forced). An empty stroke gives an
// empty table; an empty contour gives S entries of (-1, largest finite double).
NearestIndexTable FindNearestContourIndices(const std::vector<Tvec3<double>>& stroke,
                                            const std::vector<Tvec3<double>>& contour);

// The same table from the plain loop above, one pair at a time: the reference every kernel must
// match exactly.
NearestIndexTable FindNearestContourIndicesPlain(const std::vector<Tvec3<double>>& stroke,
                                                 const std::vector<Tvec3<double>>& contour);

// Whether this machine (CPU and operating system) can run the AVX2 kernel; checked once.
bool NearestSearchAvx2Available();

// The kernel FindNearestContourIndices runs now: kPortable or kAvx2, never kAuto.
NearestSearchKernel NearestSearchKernelInUse();

// Test hook: makes FindNearestContourIndices run `kernel` (kAuto restores the automatic choice).
// Returns false and changes nothing when kernel is kAvx2 and the machine cannot run it.
bool SetNearestSearchKernelForTesting(NearestSearchKernel kernel);

}  // namespace ml
