#include "scene/SyntheticImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Viewer/SoSFMLImage.h"

namespace braxcso {

namespace {

// Fraction of a voxel's value taken by a shape whose surface passes through the voxel centre.
constexpr double kEdgeCoverageAtSurface = 0.5;
// Largest hash value of the noise, for scaling it to [-1, 1].
constexpr double kMaxHash = 4294967295.0;

// A 32-bit integer hash (Wang's mix) of a voxel index.
std::uint32_t hashVoxel(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint32_t h = x * 73856093u ^ y * 19349663u ^ z * 83492791u;
  h = (h ^ 61u) ^ (h >> 16);
  h *= 9u;
  h ^= h >> 4;
  h *= 0x27d4eb2du;
  h ^= h >> 15;
  return h;
}

// Approximate signed distance (world units, negative inside) of a point from the surface of an
// axis-aligned ellipsoid: the level-set value divided by its gradient length. Exact for spheres,
// close enough near the surface of others for smoothing an edge.
double signedDistance(const ImageShape& shape, const ml::Tvec3<double>& worldPos) {
  double s2 = 0.0;
  double g2 = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double d = worldPos[i] - shape.centerWorld[i];
    const double r = shape.radiiWorld[i];
    s2 += (d / r) * (d / r);
    g2 += (d / (r * r)) * (d / (r * r));
  }
  const double s = std::sqrt(s2);
  if (s == 0.0) return -*std::min_element(shape.radiiWorld.begin(), shape.radiiWorld.end());
  return (s - 1.0) / (std::sqrt(g2) / s);
}

}  // namespace

namespace {

// Smoothing width: one voxel along the finest axis.
double edgeWidthOf(const SceneImage& image) {
  return *std::min_element(image.voxelSize.begin(), image.voxelSize.end());
}

float syntheticValue(const SceneImage& image, const ml::SoSFMLImage& geometry, double edgeWidth,
                     int x, int y, int z) {
  const ml::Tvec3<double> worldPos =
      geometry.mapVoxelToWorld(ml::Tvec3<double>(x + 0.5, y + 0.5, z + 0.5));
  double value = image.background;
  for (const ImageShape& shape : image.shapes) {
    const double coverage =
        std::clamp(kEdgeCoverageAtSurface - signedDistance(shape, worldPos) / edgeWidth, 0.0, 1.0);
    value += coverage * (shape.value - value);
  }
  if (image.noise > 0.0) {
    const double unit = hashVoxel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(z)) /
                            kMaxHash * 2.0 -
                        1.0;
    value += image.noise * unit;
  }
  return static_cast<float>(value);
}

}  // namespace

std::vector<float> paintVoxels(const SceneImage& image, const ml::SoSFMLImage& geometry) {
  if (image.values) return *image.values;
  const int nx = image.size[0];
  const int ny = image.size[1];
  const int nz = image.size[2];
  const double edgeWidth = edgeWidthOf(image);
  std::vector<float> voxels(static_cast<std::size_t>(nx) * ny * nz);
  std::size_t index = 0;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x, ++index)
        voxels[index] = syntheticValue(image, geometry, edgeWidth, x, y, z);
  return voxels;
}

float voxelValue(const SceneImage& image, const ml::SoSFMLImage& geometry, int x, int y, int z) {
  if (image.values)
    return (*image.values)[(static_cast<std::size_t>(z) * image.size[1] + y) * image.size[0] + x];
  return syntheticValue(image, geometry, edgeWidthOf(image), x, y, z);
}

}  // namespace braxcso
