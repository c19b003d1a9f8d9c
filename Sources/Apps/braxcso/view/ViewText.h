// Device paths as the page gets them: flat arrays of rounded device coordinates written straight
// into the answer's text, and the edit that turns one path into another, so that an answer about
// a changed contour carries what changed of it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scene/Scene.h"
#include "session/Session.h"

namespace braxcso {

// Device positions go to the page rounded to this many decimals of a pixel: far finer than a
// screen pixel, and it keeps the answers small.
constexpr int kDevicePathDecimals = 3;

// x, y of each of `world` in `session`'s view, one after the other, rounded to
// kDevicePathDecimals. Empty for no points.
std::vector<double> devicePoints(const Session& session, const std::vector<Vec3>& world);

// Points closer than this (device pixels, in x and in y) to the last one kept are not drawn apart.
constexpr double kDrawnPixels = 0.5;

// `flat` (x, y pairs) without the points that lie within `pixels` in x and in y of the last point
// kept; the first and the last point are always kept. For what is only drawn.
std::vector<double> decimated(const std::vector<double>& flat, double pixels);

// `flat` as a JSON array of numbers appended to `out`, each with at most kDevicePathDecimals
// decimals and no trailing zeros; null for a number that is not finite.
void appendNumbers(std::string& out, const std::vector<double>& flat);
std::string numbersText(const std::vector<double>& flat);

// What turns one flat path into another: turn it round so that its point `shift` comes first,
// drop `remove` points from point `at` on and put `insert` (flat) there, and turn the result
// round so that its point `unshift` from the end comes first (its last `unshift` points first).
struct PathEdit {
  std::size_t shift = 0;
  std::size_t unshift = 0;
  std::size_t at = 0;
  std::size_t remove = 0;
  std::vector<double> insert;
};

// The edit from `before` to `after` (both flat x, y) that keeps their longest common start and,
// after it, their longest common end, with `before` as it is, turned round to start at the
// first of its points that `after` starts with, or `after` turned round to start at the first of
// its points that `before` starts with (a closed outline spliced across its first point starts
// elsewhere, and its undo ends elsewhere), whichever puts in fewest points. Applying it to `before`
// gives `after` exactly; equal paths give an empty edit. Not symmetric: the edit back is
// pathEditBetween(after, before).
PathEdit pathEditBetween(const std::vector<double>& before, const std::vector<double>& after);

}  // namespace braxcso
