// Device paths as the page gets them: flat arrays of rounded device coordinates written straight
// into the answer's text, and the edit that turns one path into another, so that an answer about
// a changed contour carries what changed of it; and the view's mappings worked out once for the
// many points of a contour.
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

// `v` rounded to kDevicePathDecimals decimals as a device path holds it: std::round(v / 0.001) *
// 0.001, to the bit (halves away from zero, -0 kept; NaN and infinities as they are).
double roundedToDevicePath(double v);

// One voxel coordinate of world points in an image, worked out for many points: what
// `image.mapWorldToVoxel(world)[axis]` gives, bit for bit (the image's matrix's own
// transformPointComponent), without the other two. Holds a copy of what it needs.
class VoxelCoordinate {
 public:
  VoxelCoordinate(const ml::SoSFMLImage& image, std::size_t axis);
  double operator()(const ml::Tvec3<double>& p) const {
    // An image without geometry gives the world position back, as mapWorldToVoxel does.
    return _valid ? _worldToVoxel.transformPointComponent(p, _axis) : p[_axis];
  }

 private:
  bool _valid = false;
  int _axis = 0;
  ml::Tmat4<double> _worldToVoxel;
};

// The device position of world points in one view of a session, worked out once for many points:
// the view's placement (device = centre + pan + (voxel - mid) * pixels per voxel, along the
// horizontal and vertical voxel axes) read from the slice list, and each point's voxel position
// from the image. Gives what Session::devicePositionOf gives, bit for bit, the same operations in
// the same order; a view without a valid placement asks the session for every point. Holds
// references: use it while the session and its view stay as they are.
class DeviceMapping {
 public:
  explicit DeviceMapping(const Session& session);
  ml::Tvec2<double> operator()(const ml::Tvec3<double>& world) const;

 private:
  const Session& _session;
  bool _placed = false;
  VoxelCoordinate _voxelX;
  VoxelCoordinate _voxelY;
  double _centreX = 0.0;
  double _centreY = 0.0;
  double _midVoxelX = 0.0;
  double _midVoxelY = 0.0;
  double _pixelsPerVoxelX = 0.0;
  double _pixelsPerVoxelY = 0.0;
};

// The shown slice's plane, found once for many points rather than for each one: the world distance
// of a point from it is what View2DSliceList::getDistanceToSlicePlane gives, bit for bit (the
// plane through voxel coordinate slice + 0.5 along the slice axis, the same operations), NaN
// without a valid image.
class SlicePlane {
 public:
  explicit SlicePlane(const ml::View2DSliceList& view);
  double distanceTo(const ml::Tvec3<double>& world) const;

 private:
  bool _valid = false;
  ml::Tvec3<double> _point;
  ml::Tvec3<double> _normal;
};

// x, y of each of `world` in `session`'s view, one after the other, rounded to
// kDevicePathDecimals. Empty for no points.
std::vector<double> devicePoints(const Session& session, const std::vector<Vec3>& world);

// devicePoints(session, world), taking the points that `world` shares with `before` from
// `beforeDevice`, which must be devicePoints(session, before) in the same view: its longest
// common start and end with `before` as it is, or its longest run that goes along `before` (round
// its end) through one of a few points spread over `before` (a closed outline spliced across its
// first point starts elsewhere; an edit of one section keeps one run), whichever covers more.
// Every point taken is the same world point, so the numbers are those of mapping every point, at
// the cost of comparing the two paths and mapping only what differs.
std::vector<double> devicePointsAfter(const Session& session, const std::vector<Vec3>& world,
                                      const std::vector<Vec3>& before,
                                      const std::vector<double>& beforeDevice);

// A line drawn through fewer points strays at most this far (device pixels) from the one drawn
// through all of them.
constexpr double kDrawnPixels = 0.5;

// `flat` (x, y pairs) as a polyline drawn within `pixels` of it: the first and the last point, and
// between two kept points every point that lies farther than `pixels` from the segment joining
// them, found by halving at the farthest (Douglas-Peucker). A smooth curve keeps a few points
// however finely it is sampled. Fewer than three points come back as they are; a run that comes
// back to its first point (a closed outline drawn whole) measures from that point. The input
// reversed gives a polyline within the same distance (the points kept may differ where two tie for
// farthest). For what is only drawn.
std::vector<double> simplified(const std::vector<double>& flat, double pixels);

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
