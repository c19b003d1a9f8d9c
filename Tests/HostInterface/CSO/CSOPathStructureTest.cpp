#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using test::makeCSO;
using test::Points;
using V = Tvec3<double>;

constexpr double kPositionTolerance = 1e-12;

bool allFinite(const Points& points) {
  for (const V& p : points) {
    if (!isFinite(p)) return false;
  }
  return true;
}

Points flattened(const CSO& cso) {
  Points out{V(99.0)};  // must be cleared first
  cso.fillPathPointCoordinatesFlattened(out);
  return out;
}

const Points kSquare = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};

// The processor's stroke: two seeds at the press, then one list joining them.
TEST(CSOPathStructure, InsertPathPointsEndStartOnTwoSeeds) {
  CSOList list;
  CSO* stroke = list.addCSO();
  EXPECT_FALSE(stroke->insertPathPointsEndStart());  // no seeds: nothing to join
  for (int i = 0; i < 2; ++i) stroke->appendSeedPoint()->worldPosition = V(3, 4, 5);
  EXPECT_EQ(stroke->numPathPointLists(), 0u);
  EXPECT_EQ(flattened(*stroke), (Points{{3, 4, 5}, {3, 4, 5}}));  // seeds without lists

  EXPECT_TRUE(stroke->insertPathPointsEndStart());
  EXPECT_EQ(stroke->numPathPointLists(), 1u);
  EXPECT_FALSE(stroke->isClosed());
  EXPECT_EQ(stroke->getPathPointsAt(0)->getHeadSeedPoint(), stroke->getSeedPointAt(0));
  EXPECT_EQ(stroke->getPathPointsAt(0)->getTailSeedPoint(), stroke->getSeedPointAt(1));

  // Drag points extend it; its path runs from the press to the last drag point.
  stroke->appendSeedAndPathPoint({6, 4, 5});
  stroke->appendSeedAndPathPoint({9, 5, 5});
  EXPECT_EQ(stroke->numPathPointLists(), 3u);
  const Points path = flattened(*stroke);
  EXPECT_EQ(path.front(), V(3, 4, 5));
  EXPECT_EQ(path.back(), V(9, 5, 5));

  // Once every pair is joined, the call closes the CSO, and then has nothing left to add.
  EXPECT_TRUE(stroke->insertPathPointsEndStart());
  EXPECT_TRUE(stroke->isClosed());
  EXPECT_EQ(stroke->numPathPointLists(), 4u);
  EXPECT_FALSE(stroke->insertPathPointsEndStart());
}

TEST(CSOPathStructure, FlattenedPathListsEveryPointOnce) {
  const struct {
    std::string name;
    bool closed;
    int parts;
    Points expected;
  } cases[] = {
      {"empty open", false, 1, {}},
      // Straight lists: the seeds, each once; closed adds no repeated first point.
      {"open straight", false, 1, kSquare},
      {"closed straight", true, 1, kSquare},
      // Lists cut in two: joints once, midpoints between.
      {"open halves",
       false,
       2,
       {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 2, 0}, {4, 4, 0}, {2, 4, 0}, {0, 4, 0}}},
      {"closed halves",
       true,
       2,
       {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 2, 0}, {4, 4, 0}, {2, 4, 0}, {0, 4, 0}, {0, 2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSOList list;
    CSO* cso = makeCSO(list, c.name == "empty open" ? Points{} : kSquare, c.closed);
    CSOGeneratePathPoints::fillAllPathPointsLinear(cso, c.parts);
    EXPECT_EQ(flattened(*cso), c.expected);
  }
}

TEST(CSOPathStructure, SeedEditing) {
  CSOList list;
  CSO* cso = makeCSO(list, kSquare, true);
  EXPECT_EQ(cso->numPathPointLists(), 4u);

  // A closed CSO stays closed; its closing list now starts at the new seed.
  EXPECT_TRUE(cso->appendSeedAndPathPoint({-1, 2, 0}));
  EXPECT_TRUE(cso->isClosed());
  EXPECT_EQ(cso->numPathPointLists(), 5u);
  EXPECT_EQ(cso->getPathPointsAt(4)->getHeadSeedPoint(), cso->getSeedPointAt(4));
  EXPECT_EQ(cso->getPathPointsAt(4)->getTailSeedPoint(), cso->getSeedPointAt(0));
  EXPECT_EQ(flattened(*cso).size(), 5u);

  // A non-finite position is refused and changes nothing.
  EXPECT_FALSE(cso->appendSeedAndPathPoint({std::numeric_limits<double>::quiet_NaN(), 0, 0}));
  EXPECT_EQ(cso->numSeedPoints(), 5u);

  // Opening drops the closing list; a single seed cannot close.
  cso->setIsClosed(false);
  EXPECT_EQ(cso->numPathPointLists(), 4u);
  cso->removeAllSeedAndPathPoints();
  EXPECT_EQ(cso->numSeedPoints(), 0u);
  EXPECT_EQ(cso->numPathPointLists(), 0u);
  cso->appendSeedAndPathPoint({1, 1, 1});
  cso->setIsClosed(true);
  EXPECT_FALSE(cso->isClosed());
  EXPECT_EQ(flattened(*cso), (Points{{1, 1, 1}}));
}

// Each list starts and ends exactly on its seeds, holds the requested interior points (none where
// its two seeds coincide: nothing to bend, and copies would only add duplicate points), and stays
// finite where consecutive seeds coincide.
void expectSplineLists(const CSO& cso, int interior) {
  for (unsigned int k = 0; k < cso.numPathPointLists(); ++k) {
    SCOPED_TRACE("list " + std::to_string(k));
    const CSOPathPoints* list = cso.getPathPointsAt(k);
    const bool zeroLength =
        list->getHeadSeedPoint()->worldPosition == list->getTailSeedPoint()->worldPosition;
    ASSERT_EQ(list->getNumPathPoints(), zeroLength ? 2u : static_cast<std::size_t>(interior) + 2);
    EXPECT_EQ(list->getPositions().front(), list->getHeadSeedPoint()->worldPosition);
    EXPECT_EQ(list->getPositions().back(), list->getTailSeedPoint()->worldPosition);
    EXPECT_TRUE(allFinite(list->getPositions()));
  }
}

TEST(CSOSplineApproximation, CoincidentSeedsStayFinite) {
  const struct {
    std::string name;
    Points seeds;
    bool closed;
  } cases[] = {
      // All seeds at one place.
      {"all coincident", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, false},
      // A stroke: the press twice, then drag points.
      {"stroke start", {{0, 0, 0}, {0, 0, 0}, {1, 0.5, 0}, {2, 1.5, 0}, {3, 1.7, 0}}, false},
      // Coincident seeds in the middle and at the end.
      {"repeated middle and end", {{0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 0, 0}}, false},
      // A closed contour whose closing seed repeats the first.
      {"closed repeat", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int interior : {1, 5}) {
      CSOList list;
      CSO* cso = makeCSO(list, c.seeds, c.closed);
      CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(cso, interior);
      expectSplineLists(*cso, interior);
      EXPECT_TRUE(allFinite(flattened(*cso)));
    }
  }
}

// On a straight line, a spline has no room to bend: interior points lie strictly between their
// seeds, also for the segments next to the coincident press seeds.
TEST(CSOSplineApproximation, InteriorPointsLieBetweenTheirSeeds) {
  CSOList list;
  CSO* stroke = makeCSO(list, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(stroke, 3);
  expectSplineLists(*stroke, 3);
  for (unsigned int k = 1; k < stroke->numPathPointLists(); ++k) {
    SCOPED_TRACE("list " + std::to_string(k));
    const Points& points = stroke->getPathPointsAt(k)->getPositions();
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
      EXPECT_GT(points[i][0], points[i - 1][0]);
      EXPECT_LT(points[i][0], points.back()[0]);
      EXPECT_NEAR(points[i][1], 0.0, kPositionTolerance);
    }
  }
  // The zero-length first list is just its two seeds.
  EXPECT_EQ(stroke->getPathPointsAt(0)->getPositions(), (Points{{0, 0, 0}, {0, 0, 0}}));
}

TEST(CSOSplineApproximation, ClosedSplineIsSmoothThroughEverySeed) {
  CSOList list;
  CSO* cso = makeCSO(list, kSquare, true);
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(cso, 1);
  expectSplineLists(*cso, 1);
  // By symmetry, each side's midpoint bulges outward from the square's centre.
  const V centre(2, 2, 0);
  for (unsigned int k = 0; k < 4; ++k) {
    const CSOPathPoints* side = cso->getPathPointsAt(k);
    const V chordMid = (side->getPositions().front() + side->getPositions().back()) * 0.5;
    EXPECT_GT((side->getPathPointAt(1) - centre).length(), (chordMid - centre).length());
  }
  // Zero interior points give straight lists.
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(cso, 0);
  EXPECT_EQ(flattened(*cso), kSquare);
  CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(nullptr, 1);  // no crash
}

// Every way of reading a list agrees after every way of changing it.
TEST(CSOPathStructure, ListReadsAgreeAfterEveryChange) {
  CSOList list;
  CSO* cso = makeCSO(list, kSquare, true);
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"new straight lists", [] {}},
      {"spline fill", [&] { CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(cso, 3); }},
      {"linear fill over a spline",
       [&] { CSOGeneratePathPoints::fillAllPathPointsLinear(cso, 1); }},
      {"seed moved, list straightened",
       [&] {
         cso->getSeedPointAt(1)->worldPosition = V(5, 1, 0);
         cso->getPathPointsAt(0)->setStraight();
         cso->getPathPointsAt(1)->setStraight();
       }},
      {"cut into parts", [&] { CSOGeneratePathPoints::fillAllPathPointsLinear(cso, 3); }},
      {"seed appended", [&] { cso->appendSeedAndPathPoint(V(-1, 2, 0)); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    for (unsigned int k = 0; k < cso->numPathPointLists(); ++k) {
      const CSOPathPoints* path = cso->getPathPointsAt(k);
      const Points& positions = path->getPositions();
      ASSERT_EQ(positions.size(), path->getNumPathPoints());
      ASSERT_GE(positions.size(), 2u);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(positions[i], path->getPathPointAt(i));
        EXPECT_EQ(positions[i], path->data()[i]);
      }
      EXPECT_EQ(positions.front(), path->getHeadSeedPoint()->worldPosition);
      EXPECT_EQ(positions.back(), path->getTailSeedPoint()->worldPosition);
    }
  }
}

// A contour rebuilt from points stores none of its lists until it has to; whatever happens to it,
// its lists and path must be, bit for bit, those of the same contour built from handed-out seeds,
// every list of which is stored from the start.
TEST(CSOPathStructure, ListsNotStoredReadAsStoredOnes) {
  const V moved(-3.25, 7.5, 0.125);
  const struct {
    std::string what;
    std::function<void(CSO&)> change;
  } cases[] = {
      {"nothing", [](CSO&) {}},
      {"middle seed written", [&](CSO& c) { c.getSeedPointAt(3)->worldPosition = moved; }},
      {"first seed written", [&](CSO& c) { c.getFirstSeedPoint()->worldPosition = moved; }},
      {"last seed written", [&](CSO& c) { c.getLastSeedPoint()->worldPosition = moved; }},
      {"tail seed written through its list",
       [&](CSO& c) { c.getPathPointsAt(2)->getTailSeedPoint()->worldPosition = moved; }},
      {"first seed written through the last list",
       [&](CSO& c) {
         c.getPathPointsAt(c.numPathPointLists() - 1)->getTailSeedPoint()->worldPosition = moved;
       }},
      {"seed written, then filled straight",
       [&](CSO& c) {
         c.getSeedPointAt(4)->worldPosition = moved;
         CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1);
       }},
      {"seed written, then filled as a spline",
       [&](CSO& c) {
         c.getSeedPointAt(4)->worldPosition = moved;
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 2);
       }},
      {"filled in parts", [](CSO& c) { CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 3); }},
      {"seed placed, joined, then written again",
       [&](CSO& c) {
         CSOSeedPoint* seed = c.appendSeedPoint();
         seed->worldPosition = moved;
         c.insertPathPointsEndStart();
         seed->worldPosition = moved * 2.0;
       }},
      {"seed and path point appended, then the last seed written",
       [&](CSO& c) {
         c.appendSeedAndPathPoint(moved);
         c.getLastSeedPoint()->worldPosition = moved * 2.0;
       }},
      {"first seed written, then opened and closed",
       [&](CSO& c) {
         c.getFirstSeedPoint()->worldPosition = moved;
         c.setIsClosed(!c.isClosed());
         c.setIsClosed(!c.isClosed());
       }},
      {"rebuilt from points, then a seed written",
       [&](CSO& c) {
         c.removeAllSeedAndPathPoints();
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p * 3.0);
         c.getSeedPointAt(1)->worldPosition = moved;
       }},
  };
  const Points seeds = {{0, 0, 0}, {4, 0, 0}, {5, 2, 0}, {4, 4, 0}, {2, 5, 0}, {0, 4, 0}};
  for (const auto& c : cases) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(c.what + (closed ? ", closed" : ", open"));
      CSOList list;
      CSO* stored = makeCSO(list, seeds, closed);
      CSO* rebuilt = list.addCSO();
      for (const V& p : seeds) rebuilt->appendSeedAndPathPoint(p);
      rebuilt->setIsClosed(closed);
      c.change(*stored);
      c.change(*rebuilt);
      EXPECT_EQ(flattened(*rebuilt), flattened(*stored));
      ASSERT_EQ(rebuilt->numPathPointLists(), stored->numPathPointLists());
      const CSO& reader = *rebuilt;  // read-only, as the reads must not change the lists
      for (unsigned int k = 0; k < reader.numPathPointLists(); ++k)
        EXPECT_EQ(reader.getPathPointsAt(k)->getPositions(),
                  static_cast<const CSO&>(*stored).getPathPointsAt(k)->getPositions())
            << "list " << k;
      EXPECT_EQ(flattened(*rebuilt), flattened(*stored));
    }
  }
}

// Appending many points at once leaves the CSO as appending them one by one does, from every kind
// of CSO it may start from (a rebuild's empty one and the others), and every later change then
// finds it the same; the path's point count, asked without a copy, is the copy's size.
TEST(CSOPathStructure, AppendingManyIsAppendingOneByOne) {
  const V moved(7, -3, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string what;
    std::function<void(CSO&)> setUp;
  } starts[] = {
      {"new", [](CSO&) {}},
      {"open with seeds",
       [](CSO& c) {
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p);
       }},
      {"closed",
       [](CSO& c) {
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p);
         c.setIsClosed(true);
       }},
      {"seeds pending",
       [](CSO& c) {
         for (const V& p : kSquare) c.appendSeedPoint()->worldPosition = p;
       }},
      {"one seed pending", [](CSO& c) { c.appendSeedPoint()->worldPosition = V(1, 1, 1); }},
      {"a seed handed out",
       [&](CSO& c) {
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p);
         c.getSeedPointAt(2)->worldPosition = moved;
       }},
      {"a list stored",
       [](CSO& c) {
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p);
         static_cast<const CSO&>(c).getPathPointsAt(1);
       }},
      {"filled as a spline",
       [](CSO& c) {
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p);
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 2);
       }},
      {"rebuilt after stored lists",
       [&](CSO& c) {
         for (const V& p : kSquare) c.appendSeedAndPathPoint(p);
         c.getPathPointsAt(1);
         c.removeAllSeedAndPathPoints();
         c.pathChanged();
       }},
  };
  const struct {
    std::string what;
    Points points;
  } appended[] = {
      {"none", {}},
      {"one", {{2, 3, 0}}},
      {"a pentagon", {{10, 0, 0}, {14, 2, 0}, {13, 6, 0}, {9, 6, 0}, {8, 2, 0}}},
      {"with points that are not finite",
       {{nan, 0, 0}, {5, 5, 0}, {0, inf, 0}, {6, 5, 0}, {6, 6, -inf}, {5, 6, 0}}},
  };
  const struct {
    std::string what;
    std::function<void(CSO&)> change;
  } afterwards[] = {
      {"nothing", [](CSO&) {}},
      {"filled straight", [](CSO& c) { CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1); }},
      {"filled as a spline",
       [](CSO& c) { CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 3); }},
      {"a seed written, then filled straight",
       [&](CSO& c) {
         if (CSOSeedPoint* seed = c.getSeedPointAt(c.numSeedPoints() / 2))
           seed->worldPosition = moved;
         CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1);
       }},
      {"asked whether it lies in a plane (which keeps the path)",
       [](CSO& c) {
         CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 2);
         V normal;
         c.isInPlane(normal);
       }},
      {"closed, then one more appended",
       [](CSO& c) {
         c.setIsClosed(true);
         c.appendSeedAndPathPoint(V(-2, -2, 0));
       }},
  };
  for (const auto& start : starts) {
    for (const auto& points : appended) {
      for (const auto& after : afterwards) {
        SCOPED_TRACE(start.what + ", " + points.what + ", then " + after.what);
        CSOList list;
        CSO* many = list.addCSO();
        CSO* single = list.addCSO();
        for (CSO* c : {many, single}) start.setUp(*c);
        const std::size_t finite = static_cast<std::size_t>(std::count_if(
            points.points.begin(), points.points.end(), [](const V& p) { return isFinite(p); }));
        std::size_t asked = 0;
        EXPECT_EQ(many->appendSeedAndPathPoints(points.points.size(),
                                                [&](std::size_t i) {
                                                  EXPECT_EQ(i, asked++);
                                                  return points.points[i];
                                                }),
                  finite);
        EXPECT_EQ(asked, points.points.size());
        for (const V& p : points.points) single->appendSeedAndPathPoint(p);
        for (CSO* c : {many, single}) after.change(*c);

        // Counted without a copy, as the copy counts them.
        EXPECT_EQ(many->numPathPointsFlattened(), flattened(*single).size());
        EXPECT_EQ(flattened(*many), flattened(*single));
        EXPECT_EQ(many->isClosed(), single->isClosed());
        EXPECT_EQ(many->getPathChangeCount(), single->getPathChangeCount());
        const CSO& reader = *many;
        const CSO& reference = *single;
        ASSERT_EQ(reader.numSeedPoints(), reference.numSeedPoints());
        for (unsigned int k = 0; k < reader.numSeedPoints(); ++k) {
          EXPECT_EQ(reader.getSeedPointAt(k)->worldPosition,
                    reference.getSeedPointAt(k)->worldPosition);
          EXPECT_EQ(reader.getSeedPointAt(k)->getCSO(), many);
        }
        ASSERT_EQ(reader.numPathPointLists(), reference.numPathPointLists());
        for (unsigned int k = 0; k < reader.numPathPointLists(); ++k)
          EXPECT_EQ(reader.getPathPointsAt(k)->getPositions(),
                    reference.getPathPointsAt(k)->getPositions())
              << "list " << k;
      }
    }
  }
}

}  // namespace
}  // namespace ml
