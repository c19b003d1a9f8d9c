// Small helpers that the processor's tests, property test, fuzz target and benchmarks share.
#pragma once

#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOList.h"
#include "CSO/CSOProcessor.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "Viewer/View2DEvent.h"
#include "Viewer/View2DSliceList.h"

namespace ml {
namespace testsupport {

// A CSO in `list` with one seed per point, joined by straight path lists, so that its flattened
// path is exactly `worldPoints`.
inline CSO* addStraightContour(CSOList& list, const std::vector<Tvec3<double>>& worldPoints,
                               bool closed) {
  CSO* cso = list.addCSO();
  for (const Tvec3<double>& p : worldPoints) cso->appendSeedPoint()->worldPosition = p;
  cso->insertPathPointsEndStart();
  if (closed) cso->setIsClosed(true);
  return cso;
}

inline std::vector<Tvec3<double>> flattenedPath(const CSO* cso) {
  std::vector<Tvec3<double>> points;
  cso->fillPathPointCoordinatesFlattened(points);
  return points;
}

// One mouse event at a world position, as the viewer hands it in (left button, no shift, nothing
// under the pointer); returns what process() returned.
inline bool sendEvent(CSOProcessor& processor, CSOList& list, View2DSliceList& sliceList,
                      _View2DEventPhase phase, const Tvec3<double>& worldPos) {
  return processor.process(&list, worldPos, 0, nullptr, nullptr, nullptr, nullptr, &sliceList,
                           nullptr, phase, CSOBoundingBox(), 1, false);
}

}  // namespace testsupport
}  // namespace ml
