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

// Fine points of a ThinnedPath are never more than this many path points apart.
constexpr std::size_t kThinnedPathFineSpan = 64;

// A path's thinnings, made once, from which any run of it is drawn (thinnedRunFrom): the indices
// thinnedRun keeps of the whole path (from 0: n points open, n + 1 closed), and a finer thinning
// to half the tolerance whose points are never more than kThinnedPathFineSpan apart. Both
// ascending, each index once.
struct ThinnedPath {
  bool closed = false;
  double pixels = 0.0;
  std::vector<std::size_t> kept;
  std::vector<std::size_t> fine;
};

// The thinnings of `flat` (x, y pairs) within `pixels`, for thinnedRunFrom. Preconditions as for
// thinnedRun. Degenerate case: an empty path gives empty thinnings. Costs a thinning of the whole
// path, twice (once per stroke in a preview).
ThinnedPath thinnedPath(const std::vector<double>& flat, bool closed, double pixels);

// A run of a path (first, count as for thinnedRun) as drawn within the tolerance `path` was made
// with, x, y pairs, `path` made from this `flat`: the points of the whole path's thinning that
// lie inside the run, and from each of the run's ends to the nearest of those (or from end to end
// when there is none) the fine points between, thinned again to what the fine thinning left of
// the tolerance, with the few points between an end and its fine neighbour thinned as they are.
// Every point of the run lies within the tolerance of the segment of the result that spans it,
// and the ends are the run's ends, as with thinnedRun of the run itself (a few more points may
// be kept than there); the cost is the kept and fine points inside the run near its ends, not the
// run's length. Degenerate cases: the whole path is `path`'s kept points (a closed one back to
// its first); an empty run or path gives none. Symmetries: the path reversed gives a line within
// the same tolerance, not always through the same points.
std::vector<double> thinnedRunFrom(const std::vector<double>& flat, const ThinnedPath& path,
                                   std::size_t first, std::size_t count);

}  // namespace braxcso
