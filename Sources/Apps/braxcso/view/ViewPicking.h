// Which contour a click means, found in device coordinates.
#pragma once

#include <optional>
#include <vector>

#include "scene/Scene.h"

namespace braxcso {

// A click this close to a contour's outline (device pixels) picks it: about the width of the
// drawn line plus the wobble of a hand on a mouse.
constexpr double kPickRadiusPixels = 6.0;

struct PickableContour {
  int id = 0;
  bool closed = false;
  std::vector<Vec2> pathDevice;  // the outline in path order
};

// The contour whose outline passes nearest to `devicePos`, within kPickRadiusPixels (the first in
// list order on a tie); failing that, the smallest closed contour around `devicePos`; nullopt when
// neither. Contours without points are never picked; one point counts as its outline.
std::optional<int> pickContour(const std::vector<PickableContour>& contours, const Vec2& devicePos);

// The squared distance from `p` to the segment from `a` to `b` (all in one plane's coordinates,
// device pixels say), through the point of the segment nearest to `p`. Preconditions: finite
// coordinates. Degenerate case: a segment whose ends coincide measures from `a`. Symmetries: the
// same with `a` and `b` swapped (up to rounding), and unchanged by moving all three points alike.
double squaredDistanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b);

}  // namespace braxcso
