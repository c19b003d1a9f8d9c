// A contour segmentation object: seed points joined by path-point lists, open or closed.
//
// An open CSO of n seeds has n-1 path-point lists, list k joining seed k to seed k+1; a closed one
// has n, the last joining seed n-1 back to seed 0. A new list is straight (its two seed positions)
// until a generator (CSOGeneratePathPoints) fills it. Seeds that appendSeedPoint added wait
// unjoined at the end of the seed list until insertPathPointsEndStart (or appendSeedAndPathPoint,
// or closing) joins them, so list k always joins seed k to seed k+1.
//
// A structure set holds a million points in contours rebuilt from points, every list of which is
// straight from its seed to the next; so such a list is not stored at all while it is known to
// hold its two seeds' positions as they are. A list is stored (as a CSOPathPoints) once it holds
// anything else (a generator filled it), once a pointer to it goes out, and from the moment a
// writable pointer to one of its seeds goes out (the seed may then move while the list keeps the
// points it had); a list joined to a seed whose pointer went out is stored from the start. Such a
// contour holds its seed positions and little more.
//
// Refilling a stroke's spline after each drag point must not cost more as the stroke grows, so the
// CSO remembers how its lists were last filled as a spline and which seeds may have moved since.
// Seed positions are written directly (CSOSeedPoint::worldPosition) and list points can be
// replaced (CSOPathPoints::setPositions), neither of which the CSO sees; but every way to such a
// write goes through a writable pointer that the CSO hands out (the non-const getSeedPointAt,
// getFirstSeedPoint, getLastSeedPoint and getPathPointsAt, and appendSeedPoint), so handing out the
// pointer to seed k (or to list k) marks seed k and everything after it as possibly moved. The
// const accessors hand out read-only pointers and mark nothing. Structural changes other than
// appending a seed to an open CSO (closing, opening, removing, joining pending seeds),
// pathChanged() and a linear fill mark every seed. The spline generator then recomputes only the
// lists whose control points include a marked seed: after an appended seed, the last two or three.
// The one write this cannot see is one through a pointer kept from before the last fill; whoever
// does that must call pathChanged() (as every rebuild does) before the next fill.
//
// The path queries (fillPathPointCoordinatesFlattened, isInPlane, getWorldBoundingBox,
// getVoxelBoundingBox) keep their results until the path changes, so a release that asks for all
// of them walks the path once (cso_detail::PathCache). The same marks drop them: handing out a seed
// or list pointer, every structural change, pathChanged() and every generator fill. A kept result
// is always what computing it afresh would give, under the same rule as above: a write through a
// pointer kept from before the last query must be followed by pathChanged() before the next one.
// Likewise a straight fill (fillAllPathPointsLinear with one part) skips the lists known to hold
// their two seeds' current positions already: lists made straight (joined, or by the last straight
// fill) whose seeds no pointer went out for since (cso_detail::StraightListRecord). Every list of
// a contour rebuilt from points is one.
//
// Threads: a CSO, its seeds and its lists are used on one thread, the thread of the viewer that
// shows its list, one call at a time; nothing here is synchronised.
// Lifetimes: the CSO's list owns it; a CSO pointer is valid until the CSO is removed from its list
// (CSOList::removeCSO, removeAllCSOs) or the list is destroyed, so a caller that keeps one past a
// call checks it against the list (CSOList::getCSOById) first. Seed and list pointers, writable or
// read-only, stay valid while the CSO grows (appending keeps every address) until their seed or
// list is removed: removeAllSeedAndPathPoints removes all of them, and opening a closed CSO
// (setIsClosed(false), appendSeedPoint, appendSeedAndPathPoint) removes its closing list. They may
// be kept and read past a call; writes through them follow the rule above. The reference
// getVoxelBoundingBox returns is valid until the next call on this CSO. Const queries fill the
// cache and the const getPathPointsAt stores the list it hands out, so even a const CSO is not to
// be shared between threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOChunkedStore.h"
#include "CSO/CSOPathCache.h"
#include "CSO/CSOPathPoints.h"
#include "CSO/CSOSeedPoint.h"
#include "CSO/CSOSplineFillRecord.h"
#include "CSO/CSOStraightListRecord.h"
#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSOList;

class CSO {
 public:
  // CSOs are made by CSOList::addCSO, which owns them.
  CSO(CSOList* list, int id);
  ~CSO();
  CSO(const CSO&) = delete;
  CSO& operator=(const CSO&) = delete;

  int getId() const { return _id; }
  CSOList* getCSOList() const { return _list; }
  const std::string& getLabel() const { return _label; }
  void setLabel(const std::string& label) { _label = label; }

  // Seed points.
  unsigned int numSeedPoints() const { return static_cast<unsigned int>(_seedPoints.size()); }
  // Null when out of range (or there is none). Each marks the seed it returns as possibly moved.
  CSOSeedPoint* getSeedPointAt(unsigned int index);
  CSOSeedPoint* getFirstSeedPoint();
  CSOSeedPoint* getLastSeedPoint();
  // The same seeds to read: these mark nothing.
  const CSOSeedPoint* getSeedPointAt(unsigned int index) const;
  const CSOSeedPoint* getFirstSeedPoint() const;
  const CSOSeedPoint* getLastSeedPoint() const;
  // Makes room for `count` seed points, so that appending up to that many (and joining them)
  // allocates nothing more: for a caller that knows how many points a contour will have.
  void reserveSeedPoints(unsigned int count) { _seedPoints.reserve(count); }
  // Appends a seed point at (0, 0, 0) without joining it to anything; the caller sets its
  // position and later joins it (insertPathPointsEndStart). A closed CSO is opened first (its
  // closing list would otherwise start at a seed that has no position yet).
  CSOSeedPoint* appendSeedPoint();
  // Joins seeds that appendSeedPoint left unjoined: adds a straight list for every consecutive
  // pair of seeds that has none yet (for a new CSO of two seeds: the one list between them; the CSO
  // stays open). When every consecutive pair is joined already and the CSO is open with at least
  // two seeds, adds the list from the last seed to the first instead, which closes the CSO. Returns
  // false when it added nothing.
  bool insertPathPointsEndStart();
  // Appends a seed point at `worldPosition`, joined to the previous last seed by a straight list
  // (a closed CSO stays closed: its closing list then runs from the new seed to seed 0). Seeds that
  // appendSeedPoint left unjoined are joined on the way. Returns false only when the position has
  // a NaN or infinite component (nothing is appended then).
  bool appendSeedAndPathPoint(const Tvec3<double>& worldPosition);
  // Appends `count` seed points, the i-th at positionAt(i) (a Tvec3<double>, asked for once per
  // i, in order), leaving the CSO exactly as appendSeedAndPathPoint called for each in turn would:
  // a position with a NaN or infinite component is skipped. Returns how many were appended. For a
  // contour rebuilt from points: an open CSO with nothing pending and no seed or list handed out
  // (every rebuilt one) takes them without the per-point bookkeeping.
  template <typename PositionAt>
  unsigned int appendSeedAndPathPoints(std::size_t count, PositionAt&& positionAt);
  // Removes every seed point and path-point list; the CSO is open afterwards.
  void removeAllSeedAndPathPoints();

  // Path-point lists, in path order.
  unsigned int numPathPointLists() const { return _numLists; }
  // Null when out of range; marks the list's head seed as possibly moved (and the list as changed).
  CSOPathPoints* getPathPointsAt(unsigned int index);
  // The same list to read (it is stored from here on, see the top of this file); marks nothing.
  const CSOPathPoints* getPathPointsAt(unsigned int index) const;

  // Closing adds a straight list from the last seed to the first (needs at least two seeds; seeds
  // left unjoined are joined first); opening removes it.
  bool isClosed() const { return _isClosed; }
  void setIsClosed(bool closed);

  bool getEditableState() const { return _isEditable; }
  void setEditableState(bool editable) { _isEditable = editable; }
  Tvec3<double> getColor() const { return _color; }
  void setColor(const Tvec3<double>& rgb) { _color = rgb; }
  // How the viewer draws seed points: 0 none, 1 dots, 2 squares.
  int getMarkerMode() const { return _markerMode; }
  void setMarkerMode(int mode) { _markerMode = mode; }

  // Every path point once, in path order: the joint between two lists appears once, and a closed
  // path does not repeat its first point at its end. A CSO with seeds but no lists gives its seed
  // positions. `out` is cleared first.
  void fillPathPointCoordinatesFlattened(std::vector<Tvec3<double>>& out) const;
  // How many points fillPathPointCoordinatesFlattened gives, without copying them: the seed count
  // for a CSO whose lists are all unstored, else one walk over the lists.
  std::size_t numPathPointsFlattened() const;

  // True when the path points lie in one plane, every point within the planarity tolerance (0.05
  // world units, see CSOPlaneFit.h) of their least-squares plane, with that plane's unit normal
  // written to `normal` (facing the way of the list's view normal, when it has one). Points that
  // lie within the tolerance of a line take the view normal of the CSO's list when every point lies
  // within the tolerance of that view plane, and otherwise the plane through the line that comes
  // nearest the view plane (a line along the view normal, or without one, has no plane); fewer than
  // two distinct points are not planar. On false `normal` is left alone.
  bool isInPlane(Tvec3<double>& normal) const;

  // The axis-aligned box of the path points after `worldToVoxel` (column vectors, translation in
  // column 3). The reference stays valid until the next call on this CSO.
  const CSOBoundingBox& getVoxelBoundingBox(const Tmat4<double>& worldToVoxel);
  // The box of the path points in world coordinates.
  CSOBoundingBox getWorldBoundingBox() const;

  // Marks the coming rebuild as one that inserts or removes seed points, so seed indices from
  // before it are not valid afterwards; pathChanged() clears the mark.
  void setInsertRemoveSeedPoint() { _insertRemoveSeedPoint = true; }
  bool isInsertRemoveSeedPoint() const { return _insertRemoveSeedPoint; }
  // Ends a rebuild of the points: counts the change (and clears the insert/remove mark).
  void pathChanged();
  unsigned long getPathChangeCount() const { return _pathChangeCount; }

 private:
  friend class CSOGeneratePathPoints;
  friend class CSOMath;
  friend class CSOPathPoints;

  // Spline-fill bookkeeping (see the top of this file). A seed that may have moved may also have
  // changed every path query's result.
  void markSeedsFrom(unsigned int index) const {
    _splineFill.markSeedsFrom(index);
    _pathCache.drop();
  }
  // A pointer to seed `index` goes out (or to list `index`, whose seeds are index and index+1):
  // also the lists at and after seed index-1 are no longer known straight.
  void handOutSeedsFrom(unsigned int index) {
    markSeedsFrom(index);
    _straightLists.seedsHandedOutFrom(index);
  }
  // A writable pointer to seed `index` goes out: the lists it heads or ends are stored with the
  // points they hold now, and lists joined to it later are stored from the start.
  void seedHandedOut(unsigned int index);
  bool wasHandedOut(unsigned int index) const {
    return _stored && index < _stored->seedsHandedOut.size() && _stored->seedsHandedOut[index];
  }
  unsigned int firstSplineListToRefill(int interiorCount) const {
    return _splineFill.firstListToRefill(interiorCount, _isClosed, numSeedPoints(),
                                         numPathPointLists());
  }
  void splineFillDone(int interiorCount) {
    _splineFill.fillDone(interiorCount, _isClosed, numSeedPoints());
  }
  void splineFillLost() { _splineFill.fillLost(); }
  // A generator rewrites lists (through storeList and storedList, which mark nothing); a straight
  // fill leaves every list known straight.
  void listsRewritten(bool allStraight) {
    _pathCache.drop();
    if (allStraight) {
      _straightLists.straightFillDone(numJoinedSeedPairs());
    } else {
      _straightLists.lost();
    }
  }
  // Lists before this one already hold their seeds' current positions, straight.
  unsigned int firstListNotKnownStraight() const {
    return std::min(_straightLists.knownStraight(), numJoinedSeedPairs());
  }
  // Seed positions and lists for the generators, without marking anything.
  const Tvec3<double>& seedPosition(unsigned int index) const {
    return _seedPoints[index].worldPosition;
  }
  CSOSeedPoint* seedUnmarked(unsigned int index) { return &_seedPoints[index]; }
  const CSOSeedPoint* seedUnmarked(unsigned int index) const { return &_seedPoints[index]; }
  // List `index` when it is stored; null while it holds its two seeds' positions as they are.
  CSOPathPoints* storedList(unsigned int index) const {
    return hasStoredLists() ? _stored->table[index] : nullptr;
  }
  // List `index`, stored from here on (const: storing it changes none of its points).
  CSOPathPoints& storeList(unsigned int index) const {
    CSOPathPoints* stored = storedList(index);
    return stored ? *stored : storeUnstoredList(index);
  }
  CSOPathPoints& storeUnstoredList(unsigned int index) const;
  // A new stored list holding its seeds' positions, in a place let go of or at the store's end.
  CSOPathPoints& newList(unsigned int headIndex, bool closing) const;

  // The flattened path (see fillPathPointCoordinatesFlattened), kept in the cache; valid until the
  // next change of the CSO.
  const std::vector<Tvec3<double>>& flattenedPath() const;
  void flattenInto(std::vector<Tvec3<double>>& out) const;
  // Calls visit(worldPos) for every path point in flattened order: from the structure, or from the
  // kept path when there is one (the same points).
  template <typename F>
  void walkPathPoints(F&& visit) const;
  // The list seed k heads in the flattened walk (k below the seed count `n`): list k for the
  // joined ones, the closing list for the last seed of a closed CSO, else none; null also while
  // that list is not stored. Precondition: hasStoredLists().
  const CSOPathPoints* listHeadedBy(unsigned int k, unsigned int n) const {
    return k < numJoinedSeedPairs()  ? _stored->table[k]
           : _isClosed && k + 1 == n ? _stored->table[_numLists - 1]
                                     : nullptr;
  }
  template <typename F>
  void visitPathPoints(F&& visit) const;

  // Adds the straight list from seed headIndex to the next seed, or (closing) back to seed 0.
  void joinSeeds(unsigned int headIndex, bool closing);
  // Removes the last list (the closing one).
  void removeLastList();
  // Lists that join seed k to seed k+1 (all lists but the closing one).
  unsigned int numJoinedSeedPairs() const { return numPathPointLists() - (_isClosed ? 1u : 0u); }
  // Adds the straight lists for every consecutive pair of seeds not yet joined.
  void joinPendingSeeds();
  // Appending a seed needs nothing but the seed and its list: the CSO is open, every seed is
  // joined, and no list is stored nor any seed handed out (so each new list is one left unstored).
  bool appendsPlainly() const {
    return !_isClosed && numJoinedSeedPairs() + 1 >= numSeedPoints() &&
           (!_stored || (_stored->table.empty() && _stored->seedsHandedOut.empty()));
  }
  // The lists between seeds `first` .. numSeedPoints()-1 and their predecessors, appended plainly.
  void plainSeedsAppended(unsigned int first);

  CSOList* _list;
  int _id;
  unsigned int _numLists = 0;
  std::string _label;
  // Chunked stores keep every seed and stored list at its address while the CSO grows and shrinks
  // (callers hold pointers to them), allocate them in large chunks rather than one by one, and
  // keep the chunks when the CSO is rebuilt (letting go of them would cost a rewrite of a large
  // contour more than the rest of it).
  cso_detail::ChunkedStore<CSOSeedPoint> _seedPoints;
  // What a CSO with stored lists or handed-out seeds keeps, in a block made on first use (a
  // contour rebuilt from points has neither): the table of lists, empty while no list is stored
  // and else one entry per list, null for one that is not (see the top of this file); the stored
  // lists, with those removed from the middle of the store (a closing list stored before others)
  // waiting to be used again; and the seeds a writable pointer went out for since every seed was
  // last removed.
  struct StoredLists {
    std::vector<CSOPathPoints*> table;
    cso_detail::ChunkedStore<CSOPathPoints> store;
    std::vector<CSOPathPoints*> free;
    std::vector<bool> seedsHandedOut;
  };
  bool hasStoredLists() const { return _stored && !_stored->table.empty(); }
  StoredLists& storedLists() const {
    if (!_stored) _stored = std::make_unique<StoredLists>();
    return *_stored;
  }
  mutable std::unique_ptr<StoredLists> _stored;
  bool _isClosed = false;
  bool _isEditable = true;
  bool _insertRemoveSeedPoint = false;
  int _markerMode = 1;
  Tvec3<double> _color{1.0, 1.0, 0.0};
  unsigned long _pathChangeCount = 0;
  CSOBoundingBox _voxelBoundingBox;
  // Marked through const accessors (handing out a pointer), hence mutable.
  mutable cso_detail::SplineFillRecord _splineFill;
  // Filled by const queries, dropped by const accessors, hence mutable.
  mutable cso_detail::PathCache _pathCache;
  // Changed by const accessors, hence mutable.
  mutable cso_detail::StraightListRecord _straightLists;
};

template <typename PositionAt>
unsigned int CSO::appendSeedAndPathPoints(std::size_t count, PositionAt&& positionAt) {
  unsigned int appended = 0;
  if (!appendsPlainly()) {
    for (std::size_t i = 0; i < count; ++i)
      if (appendSeedAndPathPoint(positionAt(i))) ++appended;
    return appended;
  }
  const unsigned int first = numSeedPoints();
  for (std::size_t i = 0; i < count; ++i) {
    const Tvec3<double> position = positionAt(i);
    if (!isFinite(position)) continue;
    _seedPoints.emplace_back(this).worldPosition = position;
    ++appended;
  }
  if (appended > 0) plainSeedsAppended(first);
  return appended;
}

}  // namespace ml
