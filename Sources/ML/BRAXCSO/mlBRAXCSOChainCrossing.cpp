// Chain crossing test.
#include "mlBRAXCSOChainCrossing.h"

#include <cstddef>

#include "CSO/CSOGeometry.h"

namespace ml {

bool chainsMeet(const PointSequence& first, const PointSequence& second) {
  // Scratch outputs of the host's segment distance; nothing reads them.
  Tvec3<double> closestPointOnFirst;
  bool isParallel = false;
  for (std::size_t a = 0; a + 1 < first.size(); ++a) {
    for (std::size_t b = 0; b + 1 < second.size(); ++b) {
      const double distance = CSOGeometry::computeSegmentSegmentDistance(
          first[a], first[a + 1], second[b], second[b + 1], closestPointOnFirst, isParallel);
      if (distance < kSegmentsMeetDistance) return true;
    }
  }
  return false;
}

PointSequence contourChain(const PointSequence& points, bool closed) {
  PointSequence chain = points;
  if (closed && points.size() >= 2) chain.push_back(points.front());
  return chain;
}

}  // namespace ml
