// Small images shared by the viewer tests.
#pragma once

#include <array>
#include <cmath>

#include "LinearAlgebra/mlRotation.h"
#include "Viewer/SoSFMLImage.h"

namespace ml {
namespace testing {

inline constexpr std::array<double, 9> kIdentityOrientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// 4 x 6 x 8 voxels of 0.5 x 1 x 2 mm, axis-aligned, origin away from zero.
inline SoSFMLImage makeAnisotropicImage() {
  SoSFMLImage image;
  image.setImage({4, 6, 8}, {0.5, 1.0, 2.0}, {10.0, -20.0, 5.0}, kIdentityOrientation);
  return image;
}

// Orientation whose columns are the voxel axes turned by `rotation`, each scaled by a different
// factor (the binding must normalise them).
inline std::array<double, 9> rotatedOrientation(const Rotation& rotation) {
  const double columnScale[3] = {2.0, 0.5, 3.0};
  std::array<double, 9> a{};
  for (int axis = 0; axis < 3; ++axis) {
    Tvec3<double> unit;
    unit[static_cast<std::size_t>(axis)] = 1.0;
    const Tvec3<double> column = rotation.rotate(unit) * columnScale[axis];
    for (int row = 0; row < 3; ++row)
      a[static_cast<std::size_t>(3 * row + axis)] = column[static_cast<std::size_t>(row)];
  }
  return a;
}

// The rotation of the oblique fixture: 35 degrees about a tilted axis.
inline Rotation obliqueRotation() {
  return Rotation(Tvec3<double>(1.0, -2.0, 0.5), 35.0 * 3.14159265358979323846 / 180.0);
}

// 5 x 7 x 9 voxels of 0.7 x 1.3 x 2.9 mm, rotated obliquely in the world.
inline SoSFMLImage makeObliqueImage() {
  SoSFMLImage image;
  image.setImage({5, 7, 9}, {0.7, 1.3, 2.9}, {-3.0, 12.5, 40.0},
                 rotatedOrientation(obliqueRotation()));
  return image;
}

}  // namespace testing
}  // namespace ml
