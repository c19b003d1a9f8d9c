// Generators that fill the path-point lists of a CSO from its seed points.
#pragma once

namespace ml {

class CSO;

class CSOGeneratePathPoints {
 public:
  // Replaces every path-point list with a smooth curve through the seed points (a centripetal
  // Catmull-Rom spline; wraps around for a closed CSO). `interiorPointsPerSegment` is the number of
  // curve points placed strictly between two consecutive seeds (0 gives straight lists). Stays
  // finite when consecutive seeds coincide: a zero-length segment (or one with a non-finite end)
  // stays straight, its two seed positions without interior points. Does nothing for a null CSO.
  //
  // Only the lists whose control points may have changed since the CSO's last spline fill with
  // the same argument are recomputed (the CSO tracks them; see CSO.h): after one appended seed,
  // the last two or three. The others already hold, bit for bit, what recomputing them would give.
  static void fillAllPathPointsSplineApproximation(CSO* cso, int interiorPointsPerSegment);

  // Replaces every path-point list with a straight line cut into `partsPerSegment` equal parts
  // (values below 1 count as 1, which leaves each list as its two seed positions).
  static void fillAllPathPointsLinear(CSO* cso, int partsPerSegment);
};

}  // namespace ml
