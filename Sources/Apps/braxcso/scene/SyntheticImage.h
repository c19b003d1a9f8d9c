// Voxel values of a scene's synthetic image: a background, solid ellipsoids and a fixed noise.
#pragma once

#include <vector>

#include "scene/Scene.h"

namespace ml {
class SoSFMLImage;
}

namespace braxcso {

// The values of every voxel of `image`, x fastest (the values read from a file when it has them),
// placed in the world as `geometry` (an image
// binding already set to the scene image's size, voxel size, origin and orientation) places them.
// Shape edges are smoothed over about one voxel so the slice reads like a scanned image. The
// noise is a hash of the voxel index, the same on every machine.
std::vector<float> paintVoxels(const SceneImage& image, const ml::SoSFMLImage& geometry);

// The value paintVoxels gives voxel (x, y, z), made alone: for a picture of one slice, which
// costs that slice's voxels instead of the whole image's. The voxel must lie inside the image.
float voxelValue(const SceneImage& image, const ml::SoSFMLImage& geometry, int x, int y, int z);

}  // namespace braxcso
