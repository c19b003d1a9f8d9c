// Small builders shared by the contour library's tests.
#pragma once

#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOList.h"
#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace test {

using Points = std::vector<Tvec3<double>>;

// A CSO in `list` with one seed per point (any point, non-finite ones included), joined by
// straight lists.
inline CSO* makeCSO(CSOList& list, const Points& worldPositions, bool closed = false) {
  CSO* cso = list.addCSO();
  for (const Tvec3<double>& p : worldPositions) cso->appendSeedPoint()->worldPosition = p;
  cso->insertPathPointsEndStart();
  if (closed) cso->setIsClosed(true);
  return cso;
}

// An oblique view plane: world = origin + deviceX * u + deviceY * v, with u and v orthonormal.
struct ObliqueView {
  Tvec3<double> origin{120.5, -80.25, 33.3};
  Tvec3<double> u = Tvec3<double>(2.0, -1.0, 0.5).normalized();
  Tvec3<double> v = u.cross(Tvec3<double>(1.0, 2.0, 3.0)).normalized();
  Tvec3<double> normal = u.cross(v);

  Tvec3<double> toWorld(double deviceX, double deviceY) const {
    return origin + u * deviceX + v * deviceY;
  }
  Points toWorld(const std::vector<std::pair<double, double>>& devicePositions) const {
    Points out;
    for (const auto& [x, y] : devicePositions) out.push_back(toWorld(x, y));
    return out;
  }
};

}  // namespace test
}  // namespace ml
