#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "CSO/CSOChunkedStore.h"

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

}  // namespace
}  // namespace ml
