// A CSO keeps the results of its path queries until the path changes. Whatever route a change
// takes, every query afterwards must answer, bit for bit, what a new CSO with the same points
// answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOMath.h"
#include "CSO/CSOPathCache.h"
#include "CSO/CSOPathPoints.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using cso_detail::sameBits;
using test::Points;

const test::ObliqueView kView;
// Off the view plane and outside every box of the contours below.
const Tvec3<double> kMoved = kView.toWorld(40.0, -35.0) + kView.normal * 3.0;

// Two world-to-voxel matrices (column vectors), so the voxel box is asked for more than one.
const Tmat4<double> kWorldToVoxelA(2, 0, 0, 1, 0, 2, 0, -3, 0, 0, 0.5, 7, 0, 0, 0, 1);
const Tmat4<double> kWorldToVoxelB(0, 1, 0, 0, -1, 0, 0, 4, 0, 0, 1, 0, 0, 0, 0, 1);

// Everything the path queries answer.
struct Answers {
  Points flattened;
  Points flattenedAgain;  // into a vector with storage of its own
  bool planar = false;
  Tvec3<double> normal;
  bool planarAgain = false;
  Tvec3<double> normalAgain;
  CSOBoundingBox worldBox;
  CSOBoundingBox voxelBoxA, voxelBoxB, voxelBoxAAgain;
  bool selfIntersecting = false;
};

// Asks every query, some twice and the voxel box for two matrices in turn, as a release does.
Answers ask(CSO& cso) {
  Answers a;
  cso.fillPathPointCoordinatesFlattened(a.flattened);
  a.planar = cso.isInPlane(a.normal);
  a.flattenedAgain.reserve(1);
  cso.fillPathPointCoordinatesFlattened(a.flattenedAgain);
  a.worldBox = cso.getWorldBoundingBox();
  a.voxelBoxA = cso.getVoxelBoundingBox(kWorldToVoxelA);
  a.voxelBoxB = cso.getVoxelBoundingBox(kWorldToVoxelB);
  a.voxelBoxAAgain = cso.getVoxelBoundingBox(kWorldToVoxelA);
  a.planarAgain = cso.isInPlane(a.normalAgain);
  a.selfIntersecting = CSOMath::isSelfIntersecting(&cso);
  return a;
}

void expectSameBox(const CSOBoundingBox& actual, const CSOBoundingBox& expected) {
  EXPECT_EQ(actual.isEmpty(), expected.isEmpty());
  EXPECT_EQ(actual.isValid(), expected.isValid());
  EXPECT_TRUE(sameBits(actual.getMin(), expected.getMin()));
  EXPECT_TRUE(sameBits(actual.getMax(), expected.getMax()));
}

void expectSamePoints(const Points& actual, const Points& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_TRUE(sameBits(actual[i], expected[i])) << "point " << i;
}

void expectSameAnswers(const Answers& actual, const Answers& expected) {
  expectSamePoints(actual.flattened, expected.flattened);
  expectSamePoints(actual.flattenedAgain, expected.flattenedAgain);
  EXPECT_EQ(actual.planar, expected.planar);
  EXPECT_TRUE(sameBits(actual.normal, expected.normal));
  EXPECT_EQ(actual.planarAgain, expected.planarAgain);
  EXPECT_TRUE(sameBits(actual.normalAgain, expected.normalAgain));
  expectSameBox(actual.worldBox, expected.worldBox);
  expectSameBox(actual.voxelBoxA, expected.voxelBoxA);
  expectSameBox(actual.voxelBoxB, expected.voxelBoxB);
  expectSameBox(actual.voxelBoxAAgain, expected.voxelBoxAAgain);
  EXPECT_EQ(actual.selfIntersecting, expected.selfIntersecting);
}

// A new CSO with the same seeds (joined and pending alike), closed state and list points.
CSO* copyOf(CSOList& list, const CSO& cso) {
  CSO* copy = list.addCSO();
  const unsigned int joined = cso.numPathPointLists() - (cso.isClosed() ? 1u : 0u);
  for (unsigned int k = 0; k < cso.numSeedPoints(); ++k) {
    const Tvec3<double> p = cso.getSeedPointAt(k)->worldPosition;
    if (k == 0 || k > joined) {
      copy->appendSeedPoint()->worldPosition = p;
    } else {
      copy->appendSeedAndPathPoint(p);
    }
  }
  if (cso.isClosed()) copy->setIsClosed(true);
  for (unsigned int i = 0; i < cso.numPathPointLists(); ++i)
    copy->getPathPointsAt(i)->setPositions(cso.getPathPointsAt(i)->getPositions());
  return copy;
}

// What each query answers on a new CSO with the same points, one new CSO per query, so that no
// answer can come from a result kept for another query.
Answers askFresh(const CSO& cso, const std::optional<Tvec3<double>>& viewNormal) {
  CSOList list;
  if (viewNormal) list.setViewNormal(*viewNormal);
  Answers a;
  copyOf(list, cso)->fillPathPointCoordinatesFlattened(a.flattened);
  a.flattenedAgain = a.flattened;
  a.planar = copyOf(list, cso)->isInPlane(a.normal);
  a.planarAgain = a.planar;
  a.normalAgain = a.normal;
  a.worldBox = copyOf(list, cso)->getWorldBoundingBox();
  a.voxelBoxA = copyOf(list, cso)->getVoxelBoundingBox(kWorldToVoxelA);
  a.voxelBoxB = copyOf(list, cso)->getVoxelBoundingBox(kWorldToVoxelB);
  a.voxelBoxAAgain = a.voxelBoxA;
  a.selfIntersecting = CSOMath::isSelfIntersecting(copyOf(list, cso));
  return a;
}

Points circle(int count, double radius) {
  Points points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * 3.141592653589793 * i / count;
    points.push_back(kView.toWorld(radius * std::cos(angle), radius * std::sin(angle)));
  }
  return points;
}

// Seeds placed one by one and not joined yet, on a line in the view plane: the flattened path is
// the seed positions, so a write to any seed shows.
CSO* placedSeeds(CSOList& list) {
  CSO* cso = list.addCSO();
  for (int i = 0; i < 12; ++i) cso->appendSeedPoint()->worldPosition = kView.toWorld(i, 0.5 * i);
  return cso;
}

// A closed contour filled as a spline: its lists hold points of their own.
CSO* filledContour(CSOList& list) {
  CSO* cso = test::makeCSO(list, circle(16, 10.0), true);
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(cso, 2);
  return cso;
}

TEST(CSOPathCache, EveryChangeRouteGivesFreshAnswers) {
  const struct {
    std::string what;
    std::function<CSO*(CSOList&)> make;
    // May change the view normal the list is given (nothing: none).
    std::function<void(CSO&, std::optional<Tvec3<double>>&)> change;
  } cases[] = {
      // Degenerate: nothing changed; every answer comes from what was kept.
      {"nothing, seeds only", placedSeeds, [](CSO&, std::optional<Tvec3<double>>&) {}},
      {"nothing, filled contour", filledContour, [](CSO&, std::optional<Tvec3<double>>&) {}},
      // Seeds written through the pointers the CSO hands out.
      {"seed written", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.getSeedPointAt(5)->worldPosition = kMoved; }},
      {"first seed written", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         c.getFirstSeedPoint()->worldPosition = kMoved;
       }},
      {"last seed written", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.getLastSeedPoint()->worldPosition = kMoved; }},
      {"seed placed by appendSeedPoint", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.appendSeedPoint()->worldPosition = kMoved; }},
      {"seed kept from before the last query written, then pathChanged", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         CSOSeedPoint* kept = c.getSeedPointAt(3);
         ask(c);
         kept->worldPosition = kMoved;
         c.pathChanged();
       }},
      // Lists written through the pointers the CSO hands out.
      {"list points replaced", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         c.getPathPointsAt(4)->setPositions({kMoved, kMoved});
       }},
      {"head seed written through its list, list set straight", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         CSOPathPoints* list = c.getPathPointsAt(6);
         list->getHeadSeedPoint()->worldPosition = kMoved;
         list->setStraight();
       }},
      {"first seed written through the closing list, list set straight", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         CSOPathPoints* closing = c.getPathPointsAt(c.numPathPointLists() - 1);
         closing->getTailSeedPoint()->worldPosition = kMoved;
         closing->setStraight();
       }},
      // Structural changes.
      {"pending seeds joined", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         c.getLastSeedPoint()->worldPosition = kMoved;
         c.insertPathPointsEndStart();
       }},
      {"closed", placedSeeds, [](CSO& c, std::optional<Tvec3<double>>&) { c.setIsClosed(true); }},
      {"opened", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.setIsClosed(false); }},
      {"seed and path point appended to a closed contour", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.appendSeedAndPathPoint(kMoved); }},
      {"seed appended unjoined to a closed contour (opens it)", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.appendSeedPoint()->worldPosition = kMoved; }},
      {"everything removed", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) { c.removeAllSeedAndPathPoints(); }},
      {"rebuilt the way a release rewrites its target", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         c.setInsertRemoveSeedPoint();
         c.removeAllSeedAndPathPoints();
         for (const Tvec3<double>& p : circle(9, 4.0)) c.appendSeedAndPathPoint(p);
         c.setIsClosed(true);
         CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1);
         c.pathChanged();
       }},
      // Generator fills.
      {"filled straight in parts", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 3);
       }},
      {"filled straight", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1);
       }},
      {"refilled as a spline with other interior points", filledContour,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 1);
       }},
      {"pending seeds joined, then filled as a spline", placedSeeds,
       [](CSO& c, std::optional<Tvec3<double>>&) {
         c.insertPathPointsEndStart();
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 3);
       }},
      // The list's view normal, which planarity depends on.
      {"view normal reversed", placedSeeds,
       [](CSO&, std::optional<Tvec3<double>>& normal) { normal = -*normal; }},
      {"view normal cleared", placedSeeds,
       [](CSO&, std::optional<Tvec3<double>>& normal) { normal.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Given as it comes, not of unit length: the list scales it.
    std::optional<Tvec3<double>> viewNormal = kView.normal * 2.0;
    CSOList list;
    list.setViewNormal(*viewNormal);
    CSO* cso = c.make(list);
    ask(*cso);  // fills every kept result
    c.change(*cso, viewNormal);
    if (viewNormal) {
      list.setViewNormal(*viewNormal);
    } else {
      list.clearViewNormal();
    }
    const Answers afterChange = ask(*cso);
    expectSameAnswers(afterChange, askFresh(*cso, viewNormal));
  }
}

}  // namespace
}  // namespace ml
