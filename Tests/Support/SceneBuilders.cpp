/*
 * Builds contours in a caller's list, reads their paths back as points and passes single mouse
 * events to a processor, keeping no state between calls.
 */
#include "SceneBuilders.h"

#include "CSO/CSO.h"
#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOList.h"
#include "CSO/CSOSeedPoint.h"
#include "Viewer/View2DSliceList.h"

namespace ml {
namespace testsupport {

CSO* addStraightContour(CSOList& list, const std::vector<Tvec3<double>>& worldPoints, bool closed) {
  CSO* cso = list.addCSO();
  for (const Tvec3<double>& p : worldPoints) cso->appendSeedPoint()->worldPosition = p;
  // Runs after the loop because the path is joined from the seeds, so they must all exist by now.
  cso->insertPathPointsEndStart();
  if (closed) cso->setIsClosed(true);
  return cso;
}

std::vector<Tvec3<double>> flattenedPath(const CSO* cso) {
  std::vector<Tvec3<double>> points;
  cso->fillPathPointCoordinatesFlattened(points);
  return points;
}

bool sendEvent(CSOProcessor& processor, CSOList& list, View2DSliceList& sliceList,
               _View2DEventPhase phase, const Tvec3<double>& worldPos) {
  // Only the phase and position describe the event; the other event arguments are fixed, so a drag
  // takes several calls on one processor.
  return processor.process(&list, worldPos, 0, nullptr, nullptr, nullptr, nullptr, &sliceList,
                           nullptr, phase, CSOBoundingBox(), 1, false);
}

}  // namespace testsupport
}  // namespace ml
