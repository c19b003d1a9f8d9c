// What a CSO remembers of its last path queries (the flattened path, the plane fit and the
// planarity outcome, the world box and the voxel box), so that one release, which asks for each of
// them about the same unchanged contour, walks the path once. Internal to the host library (CSO).
//
// Every entry is exactly what recomputing it would give: the CSO drops the whole cache on every
// change it can see, which is every change there is but a write through a pointer kept from
// before the last query; such a write must be followed by CSO::pathChanged() (see CSO.h).
// The flattened path is kept only by the queries that walk it more than once (the plane fit, the
// self-intersection test); the boxes and fillPathPointCoordinatesFlattened use it when it is
// there and walk the structure otherwise, so a contour that is only boxed and copied (another
// contour in the crossing test) keeps no copy of its points. Dropping keeps the storage, so a
// contour that is rebuilt and queried again allocates nothing for it; a caller that asks for the
// path into a vector without storage of its own is handed that storage instead of a copy, and the
// path alone is walked again when needed.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOPlaneFit.h"
#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {
namespace cso_detail {

// True when the two values are the same bits (so NaN matches NaN and -0 does not match +0): a
// result computed from one is then the result the other would give.
template <typename T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct PathCache {
  // The planarity outcome for the view normal it was judged with.
  struct PlaneOutcome {
    bool hadViewNormal = false;
    Tvec3<double> viewNormal;             // zero when there was none
    std::optional<Tvec3<double>> normal;  // nothing: not planar
  };
  // What only a contour asked for its plane or crossings (a stroke, its target) keeps, in a block
  // made on first use: every contour of a structure set has a PathCache.
  struct Walk {
    bool hasFlattened = false;
    std::vector<Tvec3<double>> flattened;  // kept allocated while dropped
    std::optional<PlaneFit> fit;           // fitPlane of the flattened path
    std::optional<PlaneOutcome> plane;
  };

  void drop() {
    if (walk) {
      walk->hasFlattened = false;
      walk->fit.reset();
      walk->plane.reset();
    }
    worldBox.reset();
    hasVoxelBox = false;
  }
  bool hasFlattened() const { return walk && walk->hasFlattened; }
  const std::optional<PlaneFit>* fit() const { return walk ? &walk->fit : nullptr; }
  Walk& walkBlock() {
    if (!walk) walk = std::make_unique<Walk>();
    return *walk;
  }

  std::optional<CSOBoundingBox> worldBox;
  // The CSO's voxel box was walked with the matrix in voxelBoxMatrix (made on first use; the box
  // itself lives in the CSO, which hands out a reference to it). A matrix that only scales and
  // moves each axis needs neither: its box is the world box's corners transformed.
  bool hasVoxelBox = false;
  std::unique_ptr<Tmat4<double>> voxelBoxMatrix;
  std::unique_ptr<Walk> walk;
};

}  // namespace cso_detail
}  // namespace ml
