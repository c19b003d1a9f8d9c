// The image a 2D viewer shows: its voxel grid placed in the world, and optionally its voxel values.
//
// World position of a voxel coordinate v: origin + A * diag(voxelSize) * v, where the columns of A
// are the world directions of the voxel x, y and z axes. Voxel coordinates are continuous; voxel
// (i, j, k) covers [i, i+1) x [j, j+1) x [k, k+1), so its centre is at (i+0.5, j+0.5, k+0.5) and
// the origin is the outer corner of voxel (0, 0, 0).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "Viewer/SbMatrix.h"

namespace ml {

// Voxel values held as a file stores them, in 16 bits: value = (code + offset) * slope + intercept,
// worked out in double and rounded to float (as a reader that made floats of them would).
struct StoredVoxels {
  std::vector<std::uint16_t> codes;  // x fastest
  double offset = 0.0;
  double slope = 1.0;
  double intercept = 0.0;
};

class SoSFMLImage {
 public:
  // A binding without an image.
  SoSFMLImage() = default;

  // Binds an image of `size` voxels. `orientation` holds A row-major (its columns the world
  // directions of the voxel axes; they need not be unit length and are normalised here).
  // `voxels`, when not empty, holds size[0]*size[1]*size[2] values, x fastest. Returns false and
  // keeps the previous image when a size is below 1, a voxel size is not positive and finite, the
  // origin is not finite, the orientation is singular or not finite, or `voxels` has another count.
  bool setImage(const Tvec3<int>& size, const Tvec3<double>& voxelSize, const Tvec3<double>& origin,
                const std::array<double, 9>& orientation, std::vector<float> voxels = {});
  // The same with values shared with their owner rather than copied (a large series held once);
  // null stands for no values.
  bool setImage(const Tvec3<int>& size, const Tvec3<double>& voxelSize, const Tvec3<double>& origin,
                const std::array<double, 9>& orientation,
                std::shared_ptr<const std::vector<float>> voxels);
  // The same with stored values, shared (null stands for no values).
  bool setImage(const Tvec3<int>& size, const Tvec3<double>& voxelSize, const Tvec3<double>& origin,
                const std::array<double, 9>& orientation,
                std::shared_ptr<const StoredVoxels> voxels);
  void clearImage();
  bool isValid() const { return _isValid; }

  const Tvec3<int>& getImageSize() const { return _size; }
  const Tvec3<double>& getVoxelSize() const { return _voxelSize; }
  const Tvec3<double>& getOrigin() const { return _origin; }
  // World direction (unit length) of voxel axis 0, 1 or 2.
  Tvec3<double> getAxisDirection(int axis) const;
  bool hasVoxelValues() const {
    return (_voxels && !_voxels->empty()) || (_stored && !_stored->codes.empty());
  }
  // The value of voxel (x, y, z); 0 outside the image or without values.
  float getVoxelValue(int x, int y, int z) const;

  // World to voxel in single precision, as the viewer does it. Without an image the outputs are
  // left alone.
  void mapWorldToVoxel(float x, float y, float z, float& vx, float& vy, float& vz) const;
  void mapVoxelToWorld(float vx, float vy, float vz, float& x, float& y, float& z) const;
  // The same in double precision (for the host's own drawing and event mapping). Without an image
  // the point is returned unchanged.
  Tvec3<double> mapWorldToVoxel(const Tvec3<double>& world) const;
  Tvec3<double> mapVoxelToWorld(const Tvec3<double>& voxel) const;

  // The transforms as SbMatrix (row vectors, translation in row 3). Without an image: identity.
  void getWorldToVoxelMatrix(SbMatrix& m) const;
  void getVoxelToWorldMatrix(SbMatrix& m) const;
  // The same as Tmat4 (column vectors, translation in column 3), in double precision.
  const Tmat4<double>& getWorldToVoxelMatrixD() const { return _worldToVoxel; }
  const Tmat4<double>& getVoxelToWorldMatrixD() const { return _voxelToWorld; }

 private:
  bool _isValid = false;
  Tvec3<int> _size;
  Tvec3<double> _voxelSize{1.0, 1.0, 1.0};
  Tvec3<double> _origin;
  Tmat4<double> _voxelToWorld = Tmat4<double>::getIdentity();
  Tmat4<double> _worldToVoxel = Tmat4<double>::getIdentity();
  // Never changed once set: copies of the binding share them.
  std::shared_ptr<const std::vector<float>> _voxels;
  std::shared_ptr<const StoredVoxels> _stored;
};

}  // namespace ml
