// Small builders shared by the contour library's tests.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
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

// The same chain under the changes that must not change whether it crosses itself: as given and
// reversed, and for a closed chain also started at its second point and at its middle, each way
// round. Each comes with a short name for the trace.
template <typename Point>
std::vector<std::pair<std::string, std::vector<Point>>> chainPermutations(
    const std::vector<Point>& chain, bool closed) {
  std::vector<std::pair<std::string, std::vector<Point>>> out;
  auto addBothWays = [&](const std::string& name, std::vector<Point> points) {
    out.emplace_back(name, points);
    std::reverse(points.begin(), points.end());
    out.emplace_back(name + ", reversed", std::move(points));
  };
  addBothWays("as given", chain);
  if (closed && chain.size() > 2) {
    for (const std::size_t start : {std::size_t{1}, chain.size() / 2}) {
      std::vector<Point> rotated = chain;
      std::rotate(rotated.begin(), rotated.begin() + static_cast<std::ptrdiff_t>(start),
                  rotated.end());
      addBothWays("started at point " + std::to_string(start), std::move(rotated));
    }
  }
  return out;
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
