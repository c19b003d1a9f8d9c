// Image binding of the 2D viewer: voxel grid, its placement in the world, and voxel values.
#include "Viewer/SoSFMLImage.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ml {

namespace {

bool isPositiveFinite(double v) {
  return std::isfinite(v) && v > 0.0;
}

// Number of voxels of `size` (all components >= 1), or false when it does not fit a size_t.
bool voxelCount(const Tvec3<int>& size, std::size_t& count) {
  const std::size_t limit = std::numeric_limits<std::size_t>::max();
  std::size_t n = 1;
  for (int i = 0; i < 3; ++i) {
    const auto s = static_cast<std::size_t>(size[i]);
    // Dividing the limit detects an overflow before the multiplication could wrap around.
    if (n > limit / s) return false;
    n *= s;
  }
  count = n;
  return true;
}

// The SbMatrix form of a column-vector Tmat4: its transpose, narrowed to float.
SbMatrix toSbMatrix(const Tmat4<double>& t) {
  SbMatrix m;
  // The swapped indices move the translation from column 3 to row 3: t[0][3] lands in m[3][0].
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = static_cast<float>(t[j][i]);
  return m;
}

}  // namespace

bool SoSFMLImage::setImage(const Tvec3<int>& size, const Tvec3<double>& voxelSize,
                           const Tvec3<double>& origin, const std::array<double, 9>& orientation,
                           std::vector<float> voxels) {
  // An empty vector becomes a null pointer. Both branches yield a pointer to floats, which selects
  // the overload that does the checks and stores the values.
  return setImage(
      size, voxelSize, origin, orientation,
      voxels.empty() ? nullptr : std::make_shared<const std::vector<float>>(std::move(voxels)));
}

bool SoSFMLImage::setImage(const Tvec3<int>& size, const Tvec3<double>& voxelSize,
                           const Tvec3<double>& origin, const std::array<double, 9>& orientation,
                           std::shared_ptr<const StoredVoxels> voxels) {
  std::size_t count = 0;
  if (voxels && !voxels->codes.empty() &&
      (!voxelCount(size, count) || voxels->codes.size() != count))
    return false;
  // The typed null pointer picks the float overload; a bare nullptr would fit both shared-pointer
  // overloads. That call checks the geometry and resets _stored, so the stored values can only be
  // assigned after it succeeds.
  if (!setImage(size, voxelSize, origin, orientation, std::shared_ptr<const std::vector<float>>()))
    return false;
  _stored = std::move(voxels);
  return true;
}

bool SoSFMLImage::setImage(const Tvec3<int>& size, const Tvec3<double>& voxelSize,
                           const Tvec3<double>& origin, const std::array<double, 9>& orientation,
                           std::shared_ptr<const std::vector<float>> voxels) {
  for (int i = 0; i < 3; ++i) {
    if (size[i] < 1 || !isPositiveFinite(voxelSize[i]) || !std::isfinite(origin[i])) return false;
  }
  for (double v : orientation) {
    if (!std::isfinite(v)) return false;
  }
  std::size_t count = 0;
  if (!voxelCount(size, count)) return false;
  // A non-null but empty vector passes and counts as an image without values, see
  // hasVoxelValues().
  if (voxels && !voxels->empty() && voxels->size() != count) return false;

  // Columns of the voxel-to-world matrix: unit axis direction times voxel size; translation the
  // origin.
  Tmat4<double> voxelToWorld = Tmat4<double>::getIdentity();
  for (int axis = 0; axis < 3; ++axis) {
    // The orientation is row-major, so the direction of axis 1, for example, is made of entries 1,
    // 4 and 7.
    const Tvec3<double> column(orientation[axis], orientation[3 + axis], orientation[6 + axis]);
    const double length = column.length();
    if (!isPositiveFinite(length)) return false;
    // With direction (0, 2, 0) and voxel size 0.5 the column becomes (0, 0.5, 0), so one voxel
    // step moves half a world unit whatever the length of the direction given.
    for (int row = 0; row < 3; ++row)
      voxelToWorld[row][axis] = column[row] / length * voxelSize[axis];
  }
  for (int row = 0; row < 3; ++row) voxelToWorld[row][3] = origin[row];

  Tmat4<double> worldToVoxel;
  // Parallel axes pass the length test above, but they leave the matrix without an inverse.
  if (!invertMatrix(voxelToWorld, worldToVoxel)) return false;

  // Members are written only once every check has passed, which is what keeps the previous image
  // intact on failure.
  _isValid = true;
  _size = size;
  _voxelSize = voxelSize;
  _origin = origin;
  _voxelToWorld = voxelToWorld;
  _worldToVoxel = worldToVoxel;
  _voxels = std::move(voxels);
  // getVoxelValue() prefers stored values, so codes left over from an earlier image would hide the
  // new floats.
  _stored.reset();
  return true;
}

void SoSFMLImage::clearImage() {
  *this = SoSFMLImage();
}

// A matrix column is as long as the voxel size, so it is normalised again here. An axis outside 0
// to 2 gives the zero vector; without an image the identity matrix yields the coordinate axes.
Tvec3<double> SoSFMLImage::getAxisDirection(int axis) const {
  if (axis < 0 || axis > 2) return Tvec3<double>();
  return Tvec3<double>(_voxelToWorld[0][axis], _voxelToWorld[1][axis], _voxelToWorld[2][axis])
      .normalized();
}

float SoSFMLImage::getVoxelValue(int x, int y, int z) const {
  if (!hasVoxelValues()) return 0.0f;
  if (x < 0 || y < 0 || z < 0 || x >= _size[0] || y >= _size[1] || z >= _size[2]) return 0.0f;
  const auto sx = static_cast<std::size_t>(_size[0]);
  const auto sy = static_cast<std::size_t>(_size[1]);
  // Widened before multiplying, as the product may exceed an int. In a 4 x 3 x 2 image, voxel (1,
  // 2, 1) is at 1 + 4 * (2 + 3 * 1) = 21.
  const std::size_t index = static_cast<std::size_t>(x) +
                            sx * (static_cast<std::size_t>(y) + sy * static_cast<std::size_t>(z));
  if (_stored) {
    const StoredVoxels& s = *_stored;
    // Code 100 with offset -10, slope 0.5 and intercept 2 gives 90 * 0.5 + 2 = 47.
    return static_cast<float>((static_cast<double>(s.codes[index]) + s.offset) * s.slope +
                              s.intercept);
  }
  return (*_voxels)[index];
}

void SoSFMLImage::mapWorldToVoxel(float x, float y, float z, float& vx, float& vy,
                                  float& vz) const {
  if (!_isValid) return;
  const Tvec3<double> voxel = _worldToVoxel.transformPoint(Tvec3<double>(x, y, z));
  vx = static_cast<float>(voxel[0]);
  vy = static_cast<float>(voxel[1]);
  vz = static_cast<float>(voxel[2]);
}

void SoSFMLImage::mapVoxelToWorld(float vx, float vy, float vz, float& x, float& y,
                                  float& z) const {
  if (!_isValid) return;
  const Tvec3<double> world = _voxelToWorld.transformPoint(Tvec3<double>(vx, vy, vz));
  x = static_cast<float>(world[0]);
  y = static_cast<float>(world[1]);
  z = static_cast<float>(world[2]);
}

Tvec3<double> SoSFMLImage::mapWorldToVoxel(const Tvec3<double>& world) const {
  return _isValid ? _worldToVoxel.transformPoint(world) : world;
}

Tvec3<double> SoSFMLImage::mapVoxelToWorld(const Tvec3<double>& voxel) const {
  return _isValid ? _voxelToWorld.transformPoint(voxel) : voxel;
}

// Unlike the single-precision mapping functions, this overwrites the output even without an image.
void SoSFMLImage::getWorldToVoxelMatrix(SbMatrix& m) const {
  m = _isValid ? toSbMatrix(_worldToVoxel) : SbMatrix();
}

void SoSFMLImage::getVoxelToWorldMatrix(SbMatrix& m) const {
  m = _isValid ? toSbMatrix(_voxelToWorld) : SbMatrix();
}

}  // namespace ml
