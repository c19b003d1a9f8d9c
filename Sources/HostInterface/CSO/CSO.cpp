#include "CSO/CSO.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "CSO/CSOList.h"
#include "CSO/CSOPlaneFit.h"

namespace ml {

// Path-point lists are kept in path order with list k joining seed k to seed k+1, so the joined
// seeds always form a prefix of the seed list; a closed CSO has, in addition, the list from its
// last seed back to seed 0 at the end. A list that is not stored holds its two seeds' positions.

CSO::CSO(CSOList* list, int id) : _list(list), _id(id), _seedPoints(this) {}

CSO* CSOSeedPoint::getCSO() const {
  // Only a CSO registers the chunks its seeds lie in.
  return static_cast<CSO*>(const_cast<void*>(cso_detail::ownerOfAddress(this)));
}

CSO::~CSO() = default;

CSOSeedPoint* CSO::getSeedPointAt(unsigned int index) {
  if (index >= _seedPoints.size()) return nullptr;
  handOutSeedsFrom(index);
  seedHandedOut(index);
  return seedUnmarked(index);
}

CSOSeedPoint* CSO::getFirstSeedPoint() {
  return getSeedPointAt(0);
}

CSOSeedPoint* CSO::getLastSeedPoint() {
  return _seedPoints.empty() ? nullptr : getSeedPointAt(numSeedPoints() - 1);
}

const CSOSeedPoint* CSO::getSeedPointAt(unsigned int index) const {
  return index < _seedPoints.size() ? seedUnmarked(index) : nullptr;
}

const CSOSeedPoint* CSO::getFirstSeedPoint() const {
  return getSeedPointAt(0);
}

const CSOSeedPoint* CSO::getLastSeedPoint() const {
  return _seedPoints.empty() ? nullptr : getSeedPointAt(numSeedPoints() - 1);
}

CSOPathPoints* CSO::getPathPointsAt(unsigned int index) {
  if (index >= _numLists) return nullptr;
  // The closing list also hands out seed 0, its tail.
  const bool closingList = _isClosed && index + 1 == _numLists;
  handOutSeedsFrom(closingList ? 0 : index);
  // The list's seeds can be written through it.
  seedHandedOut(index);
  seedHandedOut(closingList ? 0 : index + 1);
  return &storeList(index);
}

const CSOPathPoints* CSO::getPathPointsAt(unsigned int index) const {
  return index < _numLists ? &storeList(index) : nullptr;
}

CSOPathPoints& CSO::storeUnstoredList(unsigned int index) const {
  std::vector<CSOPathPoints*>& table = storedLists().table;
  if (table.empty()) table.resize(_numLists);
  const bool closing = _isClosed && index + 1 == _numLists;
  return *(table[index] = &newList(index, closing));
}

CSOPathPoints& CSO::newList(unsigned int headIndex, bool closing) const {
  const Tvec3<double>& head = seedPosition(headIndex);
  const Tvec3<double>& tail = seedPosition(closing ? 0 : headIndex + 1);
  StoredLists& stored = storedLists();
  if (!stored.free.empty()) {
    CSOPathPoints* list = stored.free.back();
    stored.free.pop_back();
    list->reuse(headIndex, closing, head, tail);
    return *list;
  }
  // The CSO's own pointer: the list hands out its seeds only as the CSO's accessors allow.
  return stored.store.emplace_back(const_cast<CSO*>(this), headIndex, closing, head, tail);
}

void CSO::seedHandedOut(unsigned int index) {
  std::vector<bool>& handedOut = storedLists().seedsHandedOut;
  // Room for twice as many, so that a stroke whose last seed goes out on every drag grows the
  // record now and then rather than on every drag.
  if (index >= handedOut.size())
    handedOut.resize(std::max<std::size_t>(numSeedPoints(), 2 * handedOut.size()));
  handedOut[index] = true;
  // The lists that end and start at the seed: list index-1 and list index among the joined ones,
  // and the closing list, which runs from the last seed to seed 0.
  const unsigned int joined = numJoinedSeedPairs();
  if (index > 0 && index - 1 < joined) storeList(index - 1);
  if (index < joined) storeList(index);
  if (_isClosed && (index == 0 || index + 1 == numSeedPoints())) storeList(_numLists - 1);
}

void CSO::joinSeeds(unsigned int headIndex, bool closing) {
  const unsigned int tailIndex = closing ? 0 : headIndex + 1;
  ++_numLists;
  if (wasHandedOut(headIndex) || wasHandedOut(tailIndex)) {
    // The seed may be written through the pointer while the list keeps what it holds now.
    CSOPathPoints& list = newList(headIndex, closing);
    std::vector<CSOPathPoints*>& table = _stored->table;
    if (table.empty()) table.resize(_numLists - 1);
    table.push_back(&list);
  } else if (hasStoredLists()) {
    _stored->table.push_back(nullptr);
  }
  if (!closing) _straightLists.joined(headIndex);
}

void CSO::removeLastList() {
  --_numLists;
  if (!hasStoredLists()) return;
  StoredLists& stored = *_stored;
  if (CSOPathPoints* list = stored.table.back()) {
    if (list == &stored.store.back()) {
      stored.store.pop_back();
    } else {
      stored.free.push_back(list);  // the other lists keep their places
    }
  }
  stored.table.pop_back();
}

void CSO::joinPendingSeeds() {
  const unsigned int n = numSeedPoints();
  // A new list k is shaped by seed k+1 as a moved seed would shape it.
  markSeedsFrom(numJoinedSeedPairs() + 1);
  for (unsigned int k = numJoinedSeedPairs(); k + 1 < n; ++k) {
    // Pending pairs only exist on an open CSO (appendSeedPoint opens a closed one), so appending
    // keeps the lists in path order.
    joinSeeds(k, false);
  }
}

CSOSeedPoint* CSO::appendSeedPoint() {
  // The closing list would have to run from the new, not yet placed seed; reopen instead and let
  // the caller close again once the seed is placed and joined.
  if (_isClosed) setIsClosed(false);
  CSOSeedPoint& seed = _seedPoints.emplace_back(this);
  handOutSeedsFrom(numSeedPoints() - 1);
  seedHandedOut(numSeedPoints() - 1);
  return &seed;
}

bool CSO::insertPathPointsEndStart() {
  const unsigned int n = numSeedPoints();
  if (n < 2) return false;
  if (numJoinedSeedPairs() + 1 < n) {
    joinPendingSeeds();
    return true;
  }
  if (_isClosed) return false;
  setIsClosed(true);
  return true;
}

bool CSO::appendSeedAndPathPoint(const Tvec3<double>& worldPosition) {
  if (!isFinite(worldPosition)) return false;
  const bool wasClosed = _isClosed;
  if (wasClosed) {
    removeLastList();  // the closing list is rebuilt from the new last seed
    markSeedsFrom(0);  // and the lists at the start lose their old neighbour
  }
  _isClosed = false;
  const unsigned int index = numSeedPoints();
  _seedPoints.emplace_back(this).worldPosition = worldPosition;
  markSeedsFrom(index);
  if (index > 0 && numJoinedSeedPairs() + 1 == index) {
    // Nothing pending: the one new list joins the previous last seed to this one, as
    // joinPendingSeeds would (a contour rebuilt from points goes this way once per point).
    joinSeeds(index - 1, false);
  } else {
    joinPendingSeeds();
  }
  if (wasClosed) setIsClosed(true);
  return true;
}

void CSO::plainSeedsAppended(unsigned int first) {
  // What appendSeedAndPathPoint does for each seed, once: the marks are the lowest seed's, and
  // every seed but a first one is joined to its predecessor by a list left unstored.
  markSeedsFrom(first);
  for (unsigned int k = first > 0 ? first : 1; k < numSeedPoints(); ++k) {
    ++_numLists;
    _straightLists.joined(k - 1);
  }
}

void CSO::removeAllSeedAndPathPoints() {
  markSeedsFrom(0);
  // The stored lists and the record of handed-out seeds go (their storage stays for reuse); the
  // new lists need neither.
  if (_stored) {
    _stored->table.clear();
    _stored->free.clear();
    _stored->store.clear();
    _stored->seedsHandedOut.clear();
  }
  _numLists = 0;
  _seedPoints.clear();
  _isClosed = false;
  _straightLists.allRemoved();
}

void CSO::setIsClosed(bool closed) {
  if (closed == _isClosed) return;
  // Closing or opening changes the neighbours of the lists at both ends.
  markSeedsFrom(0);
  if (closed) {
    const unsigned int n = numSeedPoints();
    if (n < 2) return;
    joinPendingSeeds();
    joinSeeds(n - 1, true);
    _isClosed = true;
  } else {
    removeLastList();
    _isClosed = false;
  }
}

template <typename F>
void CSO::walkPathPoints(F&& visit) const {
  const unsigned int n = numSeedPoints();
  if (!hasStoredLists()) {
    // No list is stored: every one holds its two seeds, so the path is the seeds.
    _seedPoints.forEachOfFirst(n, [&](const CSOSeedPoint& seed) { visit(seed.worldPosition); });
    return;
  }
  // Seed k heads list k for k below `joined`, and the last seed heads the closing list, if any.
  // A stored list of two or more points contributes them without its tail, since the tail is the
  // next list's head (or, for the closing list, the first point); any other seed contributes
  // itself (a list that is not stored holds its head seed, and a stored list of fewer than two
  // points stands for it).
  unsigned int k = 0;
  _seedPoints.forEachOfFirst(n, [&](const CSOSeedPoint& seed) {
    const CSOPathPoints* list = listHeadedBy(k++, n);
    const std::size_t count = list ? list->getNumPathPoints() : 0;
    if (count < 2) {
      visit(seed.worldPosition);
      return;
    }
    const Tvec3<double>* points = list->data();
    for (std::size_t i = 0; i + 1 < count; ++i) visit(points[i]);
  });
}

std::size_t CSO::numPathPointsFlattened() const {
  if (_pathCache.hasFlattened()) return _pathCache.walk->flattened.size();
  const unsigned int n = numSeedPoints();
  if (!hasStoredLists()) return n;
  // As walkPathPoints counts them: a stored list of two or more points without its tail, and one
  // point for every other seed.
  std::size_t count = 0;
  for (unsigned int k = 0; k < n; ++k) {
    const CSOPathPoints* list = listHeadedBy(k, n);
    const std::size_t inList = list ? list->getNumPathPoints() : 0;
    count += inList < 2 ? 1 : inList - 1;
  }
  return count;
}

template <typename F>
void CSO::visitPathPoints(F&& visit) const {
  if (_pathCache.hasFlattened()) {
    for (const Tvec3<double>& p : _pathCache.walk->flattened) visit(p);
  } else {
    walkPathPoints(visit);
  }
}

void CSO::flattenInto(std::vector<Tvec3<double>>& out) const {
  out.clear();
  out.reserve(numSeedPoints());  // exact for straight lists, a good start for curves
  walkPathPoints([&](const Tvec3<double>& p) { out.push_back(p); });
}

const std::vector<Tvec3<double>>& CSO::flattenedPath() const {
  cso_detail::PathCache::Walk& walk = _pathCache.walkBlock();
  if (!walk.hasFlattened) {
    flattenInto(walk.flattened);
    walk.hasFlattened = true;
  }
  return walk.flattened;
}

void CSO::fillPathPointCoordinatesFlattened(std::vector<Tvec3<double>>& out) const {
  if (!_pathCache.hasFlattened()) {
    // Kept only for the queries that walk the points more than once (isInPlane and the
    // self-intersection test): a copy kept here would hold the memory for nothing.
    flattenInto(out);
    return;
  }
  if (out.capacity() == 0) {
    // A caller without storage of its own takes the kept path's: a copy would need as much fresh
    // memory (and the time to touch it) while the kept path stayed unused. The other kept results
    // stay; the path is walked again if a later query needs the points.
    out.swap(_pathCache.walk->flattened);
    _pathCache.walk->hasFlattened = false;
    return;
  }
  out.assign(_pathCache.walk->flattened.begin(), _pathCache.walk->flattened.end());
}

bool CSO::isInPlane(Tvec3<double>& normal) const {
  using Outcome = cso_detail::PathCache::PlaneOutcome;
  Outcome asked;
  asked.hadViewNormal = _list && _list->hasViewNormal();
  if (asked.hadViewNormal) asked.viewNormal = _list->getViewNormal();
  cso_detail::PathCache::Walk& walk = _pathCache.walkBlock();
  std::optional<Outcome>& kept = walk.plane;
  if (!kept || kept->hadViewNormal != asked.hadViewNormal ||
      !cso_detail::sameBits(kept->viewNormal, asked.viewNormal)) {
    const std::vector<Tvec3<double>>& points = flattenedPath();
    if (!walk.fit) walk.fit = cso_detail::fitPlane(points);
    asked.normal = cso_detail::planeNormalWithinTolerance(
        points, *walk.fit, asked.hadViewNormal ? &asked.viewNormal : nullptr);
    kept = asked;
  }
  if (!kept->normal) return false;
  normal = *kept->normal;
  return true;
}

namespace {

// True for a finite matrix that scales and moves each axis on its own, with (0, 0, 0, 1) as its
// last row: the world-to-voxel matrix of every image whose axes are the world's (most CT and MR
// series). Off-axis entries of either zero count.
bool isAxisAlignedAffine(const Tmat4<double>& m) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      const double value = m[row][column];
      if (!std::isfinite(value)) return false;
      // The diagonal (its last entry checked below) and the translation column may be anything.
      const bool mayBeNonZero = row == column || (row < 3 && column == 3);
      if (!mayBeNonZero && value != 0.0) return false;
    }
  }
  return m[3][3] == 1.0;
}

}  // namespace

const CSOBoundingBox& CSO::getVoxelBoundingBox(const Tmat4<double>& worldToVoxel) {
  if (isAxisAlignedAffine(worldToVoxel)) {
    const CSOBoundingBox worldBox = getWorldBoundingBox();
    if (worldBox.isValid() && !worldBox.isEmpty()) {
      // Each voxel coordinate is then a rounded m*x + (+-0) + (+-0) + t of its world coordinate
      // alone, and every step of that is monotone in x; so the transformed corners of the world
      // box (kept, or found in the plane fit's first pass) are the least and greatest transformed
      // points, in value (a zero's sign aside, which no comparison of boxes sees).
      _voxelBoundingBox.clear();
      _voxelBoundingBox.extend(worldToVoxel.transformPoint(worldBox.getMin()));
      _voxelBoundingBox.extend(worldToVoxel.transformPoint(worldBox.getMax()));
      _pathCache.hasVoxelBox = false;  // the box is no longer the one of the kept matrix
      return _voxelBoundingBox;
    }
  }
  std::unique_ptr<Tmat4<double>>& keptMatrix = _pathCache.voxelBoxMatrix;
  if (!_pathCache.hasVoxelBox || !cso_detail::sameBits(*keptMatrix, worldToVoxel)) {
    // Any matrix, and a path with a point that is not finite (its box is invalid either way).
    _voxelBoundingBox.clear();
    visitPathPoints([&](const Tvec3<double>& worldPos) {
      _voxelBoundingBox.extend(worldToVoxel.transformPoint(worldPos));
    });
    if (!keptMatrix) keptMatrix = std::make_unique<Tmat4<double>>();
    *keptMatrix = worldToVoxel;
    _pathCache.hasVoxelBox = true;
  }
  return _voxelBoundingBox;
}

CSOBoundingBox CSO::getWorldBoundingBox() const {
  if (!_pathCache.worldBox) {
    const std::optional<cso_detail::PlaneFit>* fit = _pathCache.fit();
    if (fit && *fit && (*fit)->hasBox) {
      _pathCache.worldBox = CSOBoundingBox::fromExtremes((*fit)->low, (*fit)->high);
    } else {
      CSOBoundingBox box;
      visitPathPoints([&](const Tvec3<double>& worldPos) { box.extend(worldPos); });
      _pathCache.worldBox = box;
    }
  }
  return *_pathCache.worldBox;
}

void CSO::pathChanged() {
  // A rebuild may have written anything, through pointers of any age.
  markSeedsFrom(0);
  _straightLists.lost();
  ++_pathChangeCount;
  _insertRemoveSeedPoint = false;
}

}  // namespace ml
