// Point sets the benchmarks run on: smooth, non-self-intersecting shapes of a given size, so that
// no test can stop early at a crossing and every benchmark sees its worst case.
#pragma once

#include <cmath>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace bench {

using Points = std::vector<Tvec3<double>>;

inline constexpr double kPi = 3.14159265358979323846;

// An open Archimedean spiral of `count` points in the plane z = `worldZ`, about `centre`, from
// radius `innerRadius` outwards by `ringSpacing` per turn, over `turns` turns (world units, mm).
// Its rings never meet, so a self-intersection test has to look at every segment.
inline Points spiralPoints(int count, const Tvec3<double>& centre, double innerRadius,
                           double ringSpacing, double turns) {
  Points points;
  points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double turn = turns * i / (count > 1 ? count - 1 : 1);
    const double angle = 2.0 * kPi * turn;
    const double radius = innerRadius + ringSpacing * turn;
    points.emplace_back(centre[0] + radius * std::cos(angle), centre[1] + radius * std::sin(angle),
                        centre[2]);
  }
  return points;
}

// `count` points on a circle of `radius` about `centre` in its z plane, counter-clockwise from
// angle `startDegrees`, spread over `sweepDegrees` (360 for a closed contour: the last point stops
// one step short of the first).
inline Points arcPoints(int count, const Tvec3<double>& centre, double radius, double startDegrees,
                        double sweepDegrees) {
  Points points;
  points.reserve(static_cast<std::size_t>(count));
  const bool fullCircle = sweepDegrees >= 360.0;
  const int steps = fullCircle ? count : (count > 1 ? count - 1 : 1);
  for (int i = 0; i < count; ++i) {
    const double angle = (startDegrees + sweepDegrees * i / steps) * kPi / 180.0;
    points.emplace_back(centre[0] + radius * std::cos(angle), centre[1] + radius * std::sin(angle),
                        centre[2]);
  }
  return points;
}

}  // namespace bench
}  // namespace ml
