#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOList.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using V = Tvec3<double>;

constexpr double kVoxelTolerance = 1e-12;

CSOBoundingBox unitBoxAt(const V& minCorner) {
  return CSOBoundingBox(minCorner, minCorner + V(1.0));
}

TEST(CSOBoundingBox, Intersects) {
  const CSOBoundingBox unit = unitBoxAt({0, 0, 0});
  CSOBoundingBox invalid = unitBoxAt({0, 0, 0});
  invalid.extend({std::numeric_limits<double>::quiet_NaN(), 0, 0});
  const struct {
    std::string name;
    CSOBoundingBox other;
    bool meets;
  } cases[] = {
      // An empty box and a box that saw a non-finite point meet nothing, not even themselves.
      {"empty", CSOBoundingBox(), false},
      {"invalid", invalid, false},
      // Overlap, touching face, edge and corner all meet.
      {"overlapping", unitBoxAt({0.5, 0.5, 0.5}), true},
      {"touching face", unitBoxAt({1, 0, 0}), true},
      {"touching edge", unitBoxAt({1, 1, 0}), true},
      {"touching corner", unitBoxAt({1, 1, 1}), true},
      // A gap on one axis separates them.
      {"apart", unitBoxAt({1.001, 0, 0}), false},
      // Corners handed over in any order span the same box.
      {"corners swapped", CSOBoundingBox({0.5, 2, 0.5}, {0.2, 0.5, 0.2}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unit.intersects(c.other), c.meets);
    EXPECT_EQ(c.other.intersects(unit), c.meets);
  }
  EXPECT_FALSE(invalid.isValid());
  EXPECT_FALSE(invalid.intersects(invalid));
}

TEST(CSOBoundingBox, Augment) {
  // Widening by half a voxel closes a gap of 0.4.
  CSOBoundingBox widened = unitBoxAt({0, 0, 0});
  const CSOBoundingBox neighbour = unitBoxAt({1.4, 0, 0});
  EXPECT_FALSE(widened.intersects(neighbour));
  widened.augment(0.5f);
  EXPECT_TRUE(widened.intersects(neighbour));
  EXPECT_EQ(widened.getMin(), V(-0.5));
  EXPECT_EQ(widened.getMax(), V(1.5));

  // Shrinking to a point keeps the box; past that it is empty.
  CSOBoundingBox shrunk = unitBoxAt({0, 0, 0});
  shrunk.augment(-0.5f);
  EXPECT_FALSE(shrunk.isEmpty());
  EXPECT_TRUE(shrunk.contains({0.5, 0.5, 0.5}));
  shrunk.augment(-0.25f);
  EXPECT_TRUE(shrunk.isEmpty());

  // An empty box stays empty.
  CSOBoundingBox empty;
  empty.augment(1.0f);
  EXPECT_TRUE(empty.isEmpty());
}

// World to voxel for voxels of 0.5 x 0.8 x 2.5 world units, turned by 30 degrees about z and
// shifted by (10, 20, 30) voxels: column vectors, the translation in column 3.
TEST(CSOVoxelBoundingBox, RotatedAnisotropicMatrix) {
  const double angle = std::acos(-1.0) / 6.0;
  const double c = std::cos(angle), s = std::sin(angle);
  const double sx = 1.0 / 0.5, sy = 1.0 / 0.8, sz = 1.0 / 2.5;
  const Tmat4<double> worldToVoxel(sx * c, -sx * s, 0, 10,  //
                                   sy * s, sy * c, 0, 20,   //
                                   0, 0, sz, 30,            //
                                   0, 0, 0, 1);
  // A square of side 4 in the slice z = 5, corner at the world origin.
  CSOList list;
  CSO* cso = test::makeCSO(list, {{0, 0, 5}, {4, 0, 5}, {4, 4, 5}, {0, 4, 5}}, true);
  const CSOBoundingBox& box = cso->getVoxelBoundingBox(worldToVoxel);

  // Voxel x = 2 (c wx - s wy) + 10 is least at (0, 4) and greatest at (4, 0); voxel y =
  // 1.25 (s wx + c wy) + 20 is least at the origin and greatest at (4, 4); voxel z = 5 / 2.5 + 30.
  EXPECT_NEAR(box.getMin()[0], sx * (-4 * s) + 10, kVoxelTolerance);
  EXPECT_NEAR(box.getMax()[0], sx * (4 * c) + 10, kVoxelTolerance);
  EXPECT_NEAR(box.getMin()[1], 20, kVoxelTolerance);
  EXPECT_NEAR(box.getMax()[1], sy * (4 * s + 4 * c) + 20, kVoxelTolerance);
  EXPECT_NEAR(box.getMin()[2], 32, kVoxelTolerance);
  EXPECT_NEAR(box.getMax()[2], 32, kVoxelTolerance);

  // The box follows the points: moving the contour refreshes it.
  CSO* moved = test::makeCSO(list, {{0, 0, 10}, {1, 0, 10}});
  EXPECT_NEAR(moved->getVoxelBoundingBox(worldToVoxel).getMin()[2], 34, kVoxelTolerance);
  cso->removeAllSeedAndPathPoints();
  EXPECT_TRUE(cso->getVoxelBoundingBox(worldToVoxel).isEmpty());
}

TEST(CSOVoxelBoundingBox, NonFinitePointMeetsNothing) {
  CSOList list;
  CSO* cso = test::makeCSO(list, {{0, 0, 0}, {4, 4, 0}});
  cso->getSeedPointAt(1)->worldPosition = V(std::numeric_limits<double>::quiet_NaN(), 0, 0);
  cso->getPathPointsAt(0)->setStraight();
  const CSOBoundingBox box = cso->getVoxelBoundingBox(Tmat4<double>::getIdentity());
  EXPECT_FALSE(box.isValid());
  EXPECT_FALSE(box.intersects(CSOBoundingBox({-100, -100, -100}, {100, 100, 100})));
}

// The boxes of a CSO whose plane fit found them on its way, and of one that never had a fit (the
// world box, and from it the voxel box of a matrix that keeps the axes apart), against boxes made
// here point by point. Voxel boxes compare by value and validity: a zero's sign is the one thing
// that may differ, and no comparison of boxes sees it.
TEST(CSOVoxelBoundingBox, FromTheFitEqualsPointByPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string what;
    Tmat4<double> worldToVoxel;
  } matrices[] = {
      {"identity", Tmat4<double>::getIdentity()},
      {"scaled and moved", Tmat4<double>(2, 0, 0, 10.25, 0, 1.25, 0, -3, 0, 0, 0.4, 7, 0, 0, 0, 1)},
      {"mirrored axes", Tmat4<double>(-2, 0, 0, 5, 0, -0.5, 0, 1, 0, 0, -1, 0, 0, 0, 0, 1)},
      {"negative zeros off the axes",
       Tmat4<double>(1, -0.0, -0.0, 0, -0.0, 3, 0, 0, 0, -0.0, 1, 0, -0.0, 0, -0.0, 1)},
      {"an axis flattened to a plane",
       Tmat4<double>(0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      {"huge scale that overflows",
       Tmat4<double>(1e306, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      {"turned (point by point either way)",
       Tmat4<double>(0.6, -0.8, 0, 0, 0.8, 0.6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
      {"projective (point by point either way)",
       Tmat4<double>(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.01, 0, 0, 1)},
      {"infinite entry (point by point either way)",
       Tmat4<double>(inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
  };
  const struct {
    std::string what;
    test::Points points;
  } shapes[] = {
      {"one point", {{1, 2, 3}}},
      {"coincident points", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"square in z = 0 with signed zeros",
       {{-0.0, 0, 0}, {4, -0.0, 0}, {4, 4, -0.0}, {0, 4, 0}, {-0.0, -0.0, -0.0}}},
      {"oblique polygon", {{1, 7, -3}, {8.5, 2, 4}, {3, -6, 1.5}, {-4.25, 0.5, -2}, {-2, 9, 0}}},
      {"far from the origin",
       {{1e300, 2e299, -1e300}, {1.5e300, 2e299, -1e300}, {1e300, 3e299, 0}}},
      {"a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}},
      {"a point that is not finite",
       {{1, 2, 3}, {std::numeric_limits<double>::quiet_NaN(), 0, 0}, {4, 5, 6}}},
  };
  for (const auto& shape : shapes) {
    for (const auto& matrix : matrices) {
      SCOPED_TRACE(shape.what + ", " + matrix.what);
      CSOList list;
      CSO* fitted = test::makeCSO(list, shape.points, true);
      CSO* plain = test::makeCSO(list, shape.points, true);
      Tvec3<double> normal;
      fitted->isInPlane(normal);
      CSOBoundingBox pointByPoint;
      for (const V& p : shape.points) pointByPoint.extend(matrix.worldToVoxel.transformPoint(p));
      CSOBoundingBox world;
      for (const V& p : shape.points) world.extend(p);
      for (CSO* cso : {fitted, plain}) {
        SCOPED_TRACE(cso == fitted ? "after the plane fit" : "without a fit");
        const CSOBoundingBox voxel = cso->getVoxelBoundingBox(matrix.worldToVoxel);
        ASSERT_EQ(voxel.isEmpty(), pointByPoint.isEmpty());
        ASSERT_EQ(voxel.isValid(), pointByPoint.isValid());
        if (voxel.isValid()) {
          for (std::size_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(voxel.getMin()[axis], pointByPoint.getMin()[axis]) << "axis " << axis;
            EXPECT_EQ(voxel.getMax()[axis], pointByPoint.getMax()[axis]) << "axis " << axis;
          }
        }
        const CSOBoundingBox worldBox = cso->getWorldBoundingBox();
        for (std::size_t axis = 0; axis < 3; ++axis) {
          // The world box is the same bits: it keeps the earlier of two tied zeros, as extend does.
          EXPECT_EQ(std::signbit(worldBox.getMin()[axis]), std::signbit(world.getMin()[axis]));
          EXPECT_EQ(worldBox.getMin()[axis], world.getMin()[axis]);
          EXPECT_EQ(std::signbit(worldBox.getMax()[axis]), std::signbit(world.getMax()[axis]));
          EXPECT_EQ(worldBox.getMax()[axis], world.getMax()[axis]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ml
