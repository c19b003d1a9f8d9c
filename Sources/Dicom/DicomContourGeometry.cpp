#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "DicomError.h"
#include "DicomStructureSet.h"

namespace braxcso::dicom {

namespace {

// Contour planes closer than this along the normal are one slice, or closer than the precision
// of the coarsest contour's text where that is coarser.
constexpr double kPlaneMergeToleranceMm = 0.01;
// Contour normals closer than this (about half a degree) are one orientation.
constexpr double kSameNormal = 1e-2;

}  // namespace

PlaneFit fitPlane(const std::vector<Vec3>& points) {
  PlaneFit fit;
  if (points.size() < 3) return fit;
  Vec3 centroid;
  for (const Vec3& p : points) centroid += p;
  centroid = centroid / double(points.size());
  // Newell's normal over the closed polygon, relative to the centroid; for a figure that turns
  // both ways it can vanish, and the widest triangle from the first point decides instead.
  Vec3 normal;
  double scale = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3 a = points[i] - centroid;
    const Vec3 b = points[(i + 1) % points.size()] - centroid;
    normal += Vec3((a[1] - b[1]) * (a[2] + b[2]), (a[2] - b[2]) * (a[0] + b[0]),
                   (a[0] - b[0]) * (a[1] + b[1]));
    scale = std::max(scale, a.lengthSquared());
  }
  if (!(scale > 0)) return fit;
  if (normal.length() <= 1e-9 * scale) {
    const Vec3 u = points[1] - points[0];
    normal = Vec3();
    for (std::size_t i = 2; i < points.size(); ++i) {
      const Vec3 candidate = u.cross(points[i] - points[0]);
      if (candidate.lengthSquared() > normal.lengthSquared()) normal = candidate;
    }
    if (normal.length() <= 1e-9 * scale) return fit;
  }
  fit.normal = normal.normalized();
  fit.offset = fit.normal.dot(centroid);
  for (const Vec3& p : points)
    fit.maxDistance = std::max(fit.maxDistance, std::abs(fit.normal.dot(p) - fit.offset));
  return fit;
}

ImageGeometry geometryForContours(const StructureSet& set, double pixelSize, double margin) {
  ImageGeometry geometry;
  // The normal of the first planar contour that has one decides the orientation, refined by the
  // mean of the normals that agree with it (rounded text tilts each contour's a little).
  double merge = kPlaneMergeToleranceMm;
  std::vector<std::pair<Vec3, Vec3>> planar;  // normal (pointing along its largest axis), centroid
  for (const Roi& roi : set.rois)
    for (const Contour& contour : roi.contours) {
      if (!isEditable(contour)) continue;
      if (contour.decimals >= 0) merge = std::max(merge, planarTolerance(contour.decimals));
      const PlaneFit fit = fitPlane(contour.points);
      if (fit.normal.lengthSquared() == 0) continue;
      Vec3 n = fit.normal;
      std::size_t largest = 0;
      for (std::size_t i = 1; i < 3; ++i)
        if (std::abs(n[i]) > std::abs(n[largest])) largest = i;
      if (n[largest] < 0) n = -n;
      Vec3 centroid;
      for (const Vec3& p : contour.points) centroid += p;
      planar.emplace_back(n, centroid / double(contour.points.size()));
    }
  Vec3 normal(0, 0, 1);
  if (!planar.empty()) {
    Vec3 sum;
    for (const auto& [n, centroid] : planar)
      if ((n - planar.front().first).length() < kSameNormal) sum += n;
    normal = sum.normalized();
  }
  std::vector<double> offsets;
  for (const auto& [n, centroid] : planar)
    if ((n - normal).length() < kSameNormal) offsets.push_back(normal.dot(centroid));
  const Vec3 axis = std::abs(normal[0]) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  const Vec3 row = (axis - normal * axis.dot(normal)).normalized();
  const Vec3 column = normal.cross(row);
  geometry.orientation = {row, column, normal};

  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  bool any = false;
  for (const Roi& roi : set.rois)
    for (const Contour& contour : roi.contours)
      for (const Vec3& p : contour.points) {
        const double c[3] = {p.dot(row), p.dot(column), p.dot(normal)};
        for (int i = 0; i < 3; ++i) {
          low[i] = any ? std::min(low[i], c[i]) : c[i];
          high[i] = any ? std::max(high[i], c[i]) : c[i];
        }
        any = true;
      }

  // Planes within `merge` of the one before are one plane, at their mean.
  std::sort(offsets.begin(), offsets.end());
  std::vector<double> planes;
  std::size_t inPlane = 0;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (i > 0 && offsets[i] - offsets[i - 1] <= merge) {
      planes.back() += (offsets[i] - planes.back()) / double(++inPlane);
    } else {
      planes.push_back(offsets[i]);
      inPlane = 1;
    }
  }
  double spacing = 1.0;
  double first = planes.empty() ? (low[2] + high[2]) / 2 : planes.front();
  std::size_t slices = 1;
  if (planes.size() > 1) {
    spacing = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < planes.size(); ++i)
      spacing = std::min(spacing, planes[i] - planes[i - 1]);
    const double range = planes.back() - planes.front();
    // The step of a grid from the first plane to the last with every plane on it (within
    // `merge`), near `step`; 0 when there is none. The step is fitted to the whole range, so that
    // rounding in the closest two planes does not add up along it.
    auto grid = [&](double step) {
      const double steps = std::round(range / step);
      if (steps < 1) return 0.0;
      const double fitted = range / steps;
      for (double d : planes) {
        const double k = (d - first) / fitted;
        if (std::abs(k - std::round(k)) * fitted > merge) return 0.0;
      }
      return fitted;
    };
    while (grid(spacing) == 0 && range / (spacing / 2) < double(kMaxSlices - 1)) spacing /= 2;
    if (grid(spacing) > 0) spacing = grid(spacing);
    if (range / spacing > double(kMaxSlices - 1)) spacing = range / double(kMaxSlices - 1);
    slices = static_cast<std::size_t>(std::llround(range / spacing)) + 1;
  }
  double size[2];
  for (int i = 0; i < 2; ++i) size[i] = (any ? high[i] - low[i] : 0) + 2 * margin;
  double pixel = pixelSize;
  const double widest = std::max(size[0], size[1]);
  // Each side takes ceil(size / pixel) + 1 pixels; the division can round up past a whole number,
  // so a coarser pixel leaves room for one more.
  if (std::ceil(widest / pixel) + 1 > double(kMaxImageDimension))
    pixel = widest / double(kMaxImageDimension - 2);
  geometry.size = {static_cast<std::size_t>(std::ceil(size[0] / pixel)) + 1,
                   static_cast<std::size_t>(std::ceil(size[1] / pixel)) + 1, slices};
  geometry.voxelSize = Vec3(pixel, pixel, spacing);
  geometry.origin =
      row * ((any ? low[0] : 0) - margin) + column * ((any ? low[1] : 0) - margin) + normal * first;
  return geometry;
}

}  // namespace braxcso::dicom
