// Which contour a click means, found in device coordinates, and the thinning of device paths to
// what a screen shows.
#pragma once

#include <cstddef>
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

// The points of a run of a flat path (x, y pairs) that a line drawn within `pixels` of the run goes
// through: the run is the `count` points from point `first` on, round the path's end (its last
// point is followed by its first), so a closed outline drawn whole is (0, n + 1). Kept are the
// run's first and last point and, between two kept points, every point farther than `pixels`
// from the segment joining them, found by halving at the farthest (Douglas-Peucker); a run whose
// ends are one point measures from that point. Returns positions along the run, ascending.
// Preconditions: first < n and count <= n + 1 (n the path's points), finite coordinates.
// Degenerate cases: fewer than three points are all kept; an empty path or run gives none.
// Symmetries: the run reversed keeps the same points but where two are exactly as far.
std::vector<std::size_t> thinnedRun(const std::vector<double>& flat, std::size_t first,
                                    std::size_t count, double pixels);

// A run of a path (first, count as for thinnedRun) as drawn within `pixels`, x, y pairs, from
// `wholeKept`, thinnedRun of the whole path with the same `pixels` (from 0, n points for an open
// path and n + 1 for a closed one): the points of the whole path's thinning that lie inside the
// run, each end joined to the run's own end by a thinning of the points between the two. Every
// point of the run lies within `pixels` of the segment of the result that spans it, and the ends
// are the run's ends, as with thinnedRun of the run itself; the cost is the kept points inside
// plus the points between each end and the kept point next to it, not the run's length.
// Preconditions as for thinnedRun, on a closed path a run may go round its end; `wholeKept` made
// from this path. Degenerate case: the whole path is `wholeKept` itself.
std::vector<double> thinnedRunFrom(const std::vector<double>& flat, bool closed,
                                   const std::vector<std::size_t>& wholeKept, std::size_t first,
                                   std::size_t count, double pixels);

}  // namespace braxcso
