// A straight fill skips the lists known to hold their seeds' current positions already; whatever
// happened to the CSO since its last straight fill, the result must equal, bit for bit, a straight
// fill of a new CSO with the same seeds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CSO/CSO.h"
#include "CSO/CSOGeneratePathPoints.h"
#include "CSO/CSOList.h"
#include "CSO/CSOPathCache.h"
#include "CSO/CSOPathPoints.h"
#include "CSOTestSupport.h"

namespace ml {
namespace {

using cso_detail::sameBits;
using test::Points;

const Tvec3<double> kMoved(-7.0, 4.0, 3.5);

// A contour rebuilt from points the way a release rewrites its target, before its pathChanged():
// every list is known straight.
CSO* rebuiltContour(CSOList& list, bool closed) {
  CSO* cso = list.addCSO();
  cso->setInsertRemoveSeedPoint();
  cso->removeAllSeedAndPathPoints();
  for (int i = 0; i < 24; ++i) cso->appendSeedAndPathPoint(Tvec3<double>(i, (i * i) % 7, 2.0));
  if (closed) cso->setIsClosed(true);
  CSOGeneratePathPoints::fillAllPathPointsLinear(cso, 1);
  return cso;
}

// Every list of `cso` must hold what a straight fill of a new CSO with its seeds gives.
void expectSameAsFreshStraightFill(const CSO& cso) {
  Points seeds;
  for (unsigned int k = 0; k < cso.numSeedPoints(); ++k)
    seeds.push_back(cso.getSeedPointAt(k)->worldPosition);
  CSOList freshList;
  CSO* fresh = test::makeCSO(freshList, seeds, cso.isClosed());
  CSOGeneratePathPoints::fillAllPathPointsLinear(fresh, 1);
  ASSERT_EQ(cso.numPathPointLists(), fresh->numPathPointLists());
  for (unsigned int k = 0; k < cso.numPathPointLists(); ++k) {
    const Points& actual = cso.getPathPointsAt(k)->getPositions();
    const Points& expected = fresh->getPathPointsAt(k)->getPositions();
    ASSERT_EQ(actual.size(), expected.size()) << "list " << k;
    for (std::size_t i = 0; i < actual.size(); ++i)
      EXPECT_TRUE(sameBits(actual[i], expected[i])) << "list " << k << ", point " << i;
  }
}

TEST(CSOStraightRefill, ChangesBetweenStraightFillsAreAllSeen) {
  const struct {
    std::string what;
    bool closed;
    std::function<void(CSO&)> change;
  } cases[] = {
      // Degenerate: nothing changed; the refill keeps every list.
      {"nothing", true, [](CSO&) {}},
      {"middle seed written", true, [](CSO& c) { c.getSeedPointAt(10)->worldPosition = kMoved; }},
      {"first seed written", true, [](CSO& c) { c.getFirstSeedPoint()->worldPosition = kMoved; }},
      {"last seed written", false, [](CSO& c) { c.getLastSeedPoint()->worldPosition = kMoved; }},
      {"tail seed written through its list", false,
       [](CSO& c) { c.getPathPointsAt(12)->getTailSeedPoint()->worldPosition = kMoved; }},
      {"first seed written through the closing list", true,
       [](CSO& c) {
         c.getPathPointsAt(c.numPathPointLists() - 1)->getTailSeedPoint()->worldPosition = kMoved;
       }},
      {"list points replaced", true,
       [](CSO& c) {
         c.getPathPointsAt(5)->setPositions({kMoved, kMoved, kMoved});
       }},
      {"seed handed out, then the lists joined, then the seed written", false,
       [](CSO& c) {
         CSOSeedPoint* seed = c.appendSeedPoint();
         c.insertPathPointsEndStart();
         seed->worldPosition = kMoved;
       }},
      {"seed written through a pointer kept from before the last fill, then pathChanged", true,
       [](CSO& c) {
         CSOSeedPoint* kept = c.getSeedPointAt(8);
         CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 1);
         kept->worldPosition = kMoved;
         c.pathChanged();
       }},
      {"seed and path point appended", true, [](CSO& c) { c.appendSeedAndPathPoint(kMoved); }},
      {"opened", true, [](CSO& c) { c.setIsClosed(false); }},
      {"closed", false, [](CSO& c) { c.setIsClosed(true); }},
      {"filled as a spline in between", true,
       [](CSO& c) { CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(&c, 2); }},
      {"filled straight in parts in between", false,
       [](CSO& c) { CSOGeneratePathPoints::fillAllPathPointsLinear(&c, 3); }},
      {"everything removed, seeds placed and joined", true,
       [](CSO& c) {
         c.removeAllSeedAndPathPoints();
         for (int i = 0; i < 5; ++i) c.appendSeedPoint()->worldPosition = kMoved * i;
         c.insertPathPointsEndStart();
       }},
      {"path changed after a rebuild", true, [](CSO& c) { c.pathChanged(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSOList list;
    CSO* cso = rebuiltContour(list, c.closed);
    c.change(*cso);
    CSOGeneratePathPoints::fillAllPathPointsLinear(cso, 1);
    expectSameAsFreshStraightFill(*cso);
  }
}

}  // namespace
}  // namespace ml
