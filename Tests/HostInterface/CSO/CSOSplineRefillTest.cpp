// Refilling a spline recomputes only the lists whose seeds may have moved; whatever happened to
// the CSO in between, the result must equal, bit for bit, a fresh fill of the same seeds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOPathPoints.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using test::Points;

bool sameBits(const Points& a, const Points& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Expects the path of `cso` to equal, bit for bit, that of a new CSO with `seeds`, the same closed
// state and one spline fill with `interior` points. The flattened path holds every list point (each
// joint once), and reading it marks no seed as moved, so checking does not change what the next
// refill of `cso` recomputes.
void expectSameAsFreshFill(const CSO& cso, const Points& seeds, int interior) {
  CSOList freshList;
  CSO* fresh = test::makeCSO(freshList, seeds, cso.isClosed());
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(fresh, interior);
  ASSERT_EQ(cso.numPathPointLists(), fresh->numPathPointLists());
  Points actual, expected;
  cso.fillPathPointCoordinatesFlattened(actual);
  fresh->fillPathPointCoordinatesFlattened(expected);
  EXPECT_TRUE(sameBits(actual, expected));
}

Points seedsOf(const CSO& cso) {
  Points seeds;
  for (unsigned int k = 0; k < cso.numSeedPoints(); ++k)
    seeds.push_back(cso.getSeedPointAt(k)->worldPosition);
  return seeds;
}

// A stroke as a press leaves it, with `drags` drag points appended and the spline refilled after
// each (the way the editing tool draws).
CSO* drawStroke(CSOList& list, const Points& dragPoints, int interior) {
  CSO* stroke = list.addCSO();
  for (int i = 0; i < 2; ++i) stroke->appendSeedPoint()->worldPosition = dragPoints.front();
  stroke->insertPathPointsEndStart();
  for (std::size_t i = 1; i < dragPoints.size(); ++i) {
    stroke->appendSeedAndPathPoint(dragPoints[i]);
    CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, interior);
  }
  return stroke;
}

// A wandering drag with repeated points (the mouse resting) and sharp turns.
Points dragPath(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> step(-2.0, 2.0);
  Points points = {{10.0, 20.0, 3.5}};
  for (int i = 1; i < count; ++i) {
    Tvec3<double> next = points.back();
    if (random() % 7 != 0) next = next + Tvec3<double>(step(random), step(random), 0.0);
    points.push_back(next);
  }
  return points;
}

TEST(CSOSplineRefill, DrawingStrokeEqualsFreshFillAfterEveryDrag) {
  for (int interior : {0, 1, 3}) {
    SCOPED_TRACE("interior " + std::to_string(interior));
    const Points path = dragPath(17u + static_cast<std::uint32_t>(interior), 60);
    CSOList list;
    CSO* stroke = list.addCSO();
    Points seeds = {path.front(), path.front()};
    for (const Tvec3<double>& p : seeds) stroke->appendSeedPoint()->worldPosition = p;
    stroke->insertPathPointsEndStart();
    for (std::size_t i = 1; i < path.size(); ++i) {
      stroke->appendSeedAndPathPoint(path[i]);
      seeds.push_back(path[i]);
      CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, interior);
      SCOPED_TRACE("after drag " + std::to_string(i));
      expectSameAsFreshFill(*stroke, seeds, interior);
    }
  }
}

// Every way of changing a filled stroke before the next fill.
TEST(CSOSplineRefill, ChangesBetweenFillsAreAllSeen) {
  constexpr int kInterior = 1;
  const Tvec3<double> moved(-7.0, 4.0, 3.5);
  const struct {
    std::string name;
    std::function<void(CSO&)> change;
    int interiorOfNextFill;
  } cases[] = {
      // Degenerate: nothing changed; the refill keeps every list.
      {"nothing", [](CSO&) {}, kInterior},
      {"middle seed written directly", [&](CSO& c) { c.getSeedPointAt(10)->worldPosition = moved; },
       kInterior},
      {"first seed written directly", [&](CSO& c) { c.getFirstSeedPoint()->worldPosition = moved; },
       kInterior},
      {"last seed written directly", [&](CSO& c) { c.getLastSeedPoint()->worldPosition = moved; },
       kInterior},
      {"seed written through its list",
       [&](CSO& c) { c.getPathPointsAt(12)->getTailSeedPoint()->worldPosition = moved; },
       kInterior},
      {"list points replaced",
       [&](CSO& c) {
         c.getPathPointsAt(5)->setPositions({moved, moved});
       },
       kInterior},
      {"seed written through a pointer kept from before the last fill, then pathChanged",
       [&](CSO& c) {
         CSOSeedPoint* kept = c.getSeedPointAt(8);
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, kInterior);
         kept->worldPosition = moved;
         c.pathChanged();
       },
       kInterior},
      {"closed", [](CSO& c) { c.setIsClosed(true); }, kInterior},
      {"closed, then a seed appended",
       [&](CSO& c) {
         c.setIsClosed(true);
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, kInterior);
         c.appendSeedAndPathPoint(moved);
       },
       kInterior},
      {"seed appended unjoined, placed, then joined",
       [&](CSO& c) {
         c.appendSeedPoint()->worldPosition = moved;
         c.insertPathPointsEndStart();
       },
       kInterior},
      {"filled straight in between",
       [](CSO& c) { CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1); }, kInterior},
      {"refilled with more interior points", [](CSO&) {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSOList list;
    CSO* stroke = drawStroke(list, dragPath(5u, 30), kInterior);
    c.change(*stroke);
    CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, c.interiorOfNextFill);
    expectSameAsFreshFill(*stroke, seedsOf(*stroke), c.interiorOfNextFill);
  }
}

}  // namespace
}  // namespace ml
