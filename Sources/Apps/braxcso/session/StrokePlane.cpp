/*
 * Fits a plane to a contour lying flat within the displayed slice, then slides stroke points along
 * the view normal onto it.
 */
#include "session/StrokePlane.h"

#include <cmath>

#include "mlBRAXCSOSpliceOutcome.h"

namespace braxcso {

std::optional<StrokePlane> strokePlaneFor(const std::vector<ml::Tvec3<double>>& contourPoints,
                                          const ml::Tvec3<double>& contourNormal,
                                          const ml::Tvec3<double>& viewNormal,
                                          const ml::Tvec3<double>& pointOnSlice, double halfSlice) {
  if (contourPoints.empty()) return std::nullopt;
  // Written as a negated comparison so that a NaN dot product is refused too; the same holds for
  // the distance test below.
  if (!(std::fabs(contourNormal.dot(viewNormal)) > ml::kMinParallelNormalDot)) return std::nullopt;
  const double slice = viewNormal.dot(pointOnSlice);
  double offset = 0.0;
  for (const ml::Tvec3<double>& p : contourPoints) {
    if (!(std::fabs(viewNormal.dot(p) - slice) <= halfSlice)) return std::nullopt;
    offset += contourNormal.dot(p);
  }
  offset /= static_cast<double>(contourPoints.size());
  if (!std::isfinite(offset)) return std::nullopt;
  return StrokePlane{contourNormal, offset, viewNormal};
}

ml::Tvec3<double> ontoStrokePlane(const ml::Tvec3<double>& p, const StrokePlane& plane) {
  // Dividing by the normals' dot product makes opposed normals work: normal z 1, view normal z -1,
  // offset 5 and p at z 3 give along -2, so z becomes 5.
  const double along = (plane.offset - plane.normal.dot(p)) / plane.normal.dot(plane.viewNormal);
  return p + plane.viewNormal * along;
}

}  // namespace braxcso
