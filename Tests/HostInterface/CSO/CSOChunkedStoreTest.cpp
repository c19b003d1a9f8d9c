#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOChunkedStore.h"
#include "CSO/CSOList.h"

namespace ml {
namespace {

// Counts live elements, so the store's construction and destruction can be checked.
struct Counted {
  explicit Counted(int v, int& live) : value(v), liveCount(&live) { ++*liveCount; }
  ~Counted() { --*liveCount; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  int value;
  int* liveCount;
};

// Elements keep their addresses and values while the store grows across chunk borders, shrinks and
// is cleared and refilled; every element is destroyed once.
TEST(ChunkedStore, KeepsAddressesAndDestroysEachElementOnce) {
  int live = 0;
  {
    cso_detail::ChunkedStore<Counted> store;
    std::vector<const Counted*> addresses;
    constexpr int kCount = 1000;  // several chunks of growing size
    for (int i = 0; i < kCount; ++i) addresses.push_back(&store.emplace_back(i, live));
    ASSERT_EQ(store.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(live, kCount);
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(&store[static_cast<std::size_t>(i)], addresses[static_cast<std::size_t>(i)]);
      ASSERT_EQ(store[static_cast<std::size_t>(i)].value, i);
    }
    store.pop_back();
    EXPECT_EQ(store.back().value, kCount - 2);
    EXPECT_EQ(live, kCount - 1);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(live, 0);
    // Refilled, the elements take the same places again.
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(&store.emplace_back(-i, live), addresses[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(store[17].value, -17);
  }
  EXPECT_EQ(live, 0);
}

// Past the largest chunk size, chunks stop growing; addresses and values still hold across every
// border, and a refill reuses the same places.
TEST(ChunkedStore, KeepsAddressesBeyondTheLargestChunk) {
  int live = 0;
  {
    cso_detail::ChunkedStore<Counted> store;
    std::vector<const Counted*> addresses;
    constexpr int kCount = 30000;  // the growing chunks hold 8,176, each later one 4,096
    for (int i = 0; i < kCount; ++i) addresses.push_back(&store.emplace_back(i, live));
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(&store[static_cast<std::size_t>(i)], addresses[static_cast<std::size_t>(i)]);
      ASSERT_EQ(store[static_cast<std::size_t>(i)].value, i);
    }
    store.clear();
    EXPECT_EQ(live, 0);
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(&store.emplace_back(-i, live), addresses[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(store[20000].value, -20000);
  }
  EXPECT_EQ(live, 0);
}

// A reserved store takes its room in one chunk; growing past it, and clearing and refilling it,
// keeps every address.
TEST(ChunkedStore, ReserveKeepsAddressesAndGrowsOnPastIt) {
  int live = 0;
  {
    cso_detail::ChunkedStore<Counted> store;
    store.reserve(100);
    EXPECT_EQ(store.capacity(), 100u);
    std::vector<const Counted*> addresses;
    for (int i = 0; i < 100; ++i) addresses.push_back(&store.emplace_back(i, live));
    EXPECT_EQ(store.capacity(), 100u);  // nothing more allocated
    EXPECT_EQ(&store[99] - &store[0], 99);
    store.reserve(50);  // less than held: nothing happens
    EXPECT_EQ(store.capacity(), 100u);
    for (int i = 100; i < 5000; ++i) addresses.push_back(&store.emplace_back(i, live));
    const std::size_t wanted = store.capacity() + 1000;
    store.reserve(wanted);  // short by 1000: one chunk of that
    EXPECT_EQ(store.capacity(), wanted);
    while (store.size() < wanted + 10) {
      addresses.push_back(&store.emplace_back(static_cast<int>(store.size()), live));
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      ASSERT_EQ(&store[i], addresses[i]);
      ASSERT_EQ(store[i].value, static_cast<int>(i));
    }
    int visited = 0;
    store.forEachOfFirst(store.size(), [&](const Counted& e) { ASSERT_EQ(e.value, visited++); });
    EXPECT_EQ(visited, static_cast<int>(addresses.size()));
    store.clear();
    for (std::size_t i = 0; i < addresses.size(); ++i)
      ASSERT_EQ(&store.emplace_back(-1, live), addresses[i]);
  }
  EXPECT_EQ(live, 0);
}

// A seed names the CSO that holds it, found from where it lies: for seeds that grew the store
// across chunks or were reserved, after a rebuild, and after another CSO was let go of; a seed
// that no CSO holds names none.
TEST(ChunkedStore, ASeedNamesTheCSOThatHoldsIt) {
  CSOList list;
  CSO* grown = list.addCSO();
  CSO* reserved = list.addCSO();
  CSO* gone = list.addCSO();
  reserved->reserveSeedPoints(300);
  for (int k = 0; k < 5000; ++k) {
    const Tvec3<double> p(k, 0.5 * k, 1.0);
    grown->appendSeedAndPathPoint(p);
    if (k < 300) reserved->appendSeedAndPathPoint(p);
    if (k < 40) gone->appendSeedPoint()->worldPosition = p;
  }
  const CSOSeedPoint* goneSeed = gone->getSeedPointAt(7);
  ASSERT_EQ(goneSeed->getCSO(), gone);
  list.removeCSO(gone, true);
  for (unsigned int k = 0; k < grown->numSeedPoints(); k += 97)
    ASSERT_EQ(grown->getSeedPointAt(k)->getCSO(), grown) << "seed " << k;
  EXPECT_EQ(grown->getLastSeedPoint()->getCSO(), grown);
  for (unsigned int k = 0; k < reserved->numSeedPoints(); ++k)
    ASSERT_EQ(reserved->getSeedPointAt(k)->getCSO(), reserved) << "seed " << k;
  grown->removeAllSeedAndPathPoints();
  grown->appendSeedAndPathPoint(Tvec3<double>(1, 2, 3));
  EXPECT_EQ(grown->getFirstSeedPoint()->getCSO(), grown) << "rebuilt in the chunks it kept";
  const CSOSeedPoint alone(reserved);
  EXPECT_EQ(alone.getCSO(), nullptr);
}

}  // namespace
}  // namespace ml
