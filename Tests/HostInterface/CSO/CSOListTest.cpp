#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOList.h"

namespace ml {
namespace {

// Three CSOs a, b, c (ids 1, 2, 3).
struct CSOListOfThree : ::testing::Test {
  CSOList list;
  CSO* a = list.addCSO();
  CSO* b = list.addCSO();
  CSO* c = list.addCSO();
};

TEST_F(CSOListOfThree, OwnershipAndIds) {
  EXPECT_EQ(list.numCSO(), 3u);
  EXPECT_EQ(a->getId(), 1);
  EXPECT_EQ(c->getId(), 3);
  EXPECT_EQ(a->getCSOList(), &list);
  EXPECT_EQ(list.getCSOAt(1), b);
  EXPECT_EQ(list.getCSOAt(3), nullptr);
  EXPECT_EQ(list.getCSOById(3), c);
  EXPECT_EQ(list.getCSOById(7), nullptr);

  // Removal keeps the order of the rest; ids are never reused.
  EXPECT_TRUE(list.removeCSO(b, false));
  EXPECT_EQ(list.numCSO(), 2u);
  EXPECT_EQ(list.getCSOAt(1), c);
  EXPECT_FALSE(list.containsCSO(b));
  EXPECT_EQ(list.addCSO()->getId(), 4);

  // A CSO of another list, or none, is not removed.
  CSOList other;
  EXPECT_FALSE(list.removeCSO(other.addCSO(), false));
  EXPECT_FALSE(list.removeCSO(nullptr, false));
  EXPECT_EQ(other.numCSO(), 1u);
}

TEST_F(CSOListOfThree, SelectionKeepsSelectionOrder) {
  EXPECT_EQ(list.getSelectedCSOAt(0), nullptr);
  list.selectCSO(c, false);
  list.selectCSO(a, true);
  list.selectCSO(c, true);  // already selected: stays where it is
  EXPECT_EQ(list.numSelectedCSOs(), 2u);
  EXPECT_EQ(list.getSelectedCSOAt(0), c);
  EXPECT_EQ(list.getSelectedCSOAt(1), a);

  // Removing a selected CSO drops it from the selection.
  list.removeCSO(c, false);
  EXPECT_EQ(list.numSelectedCSOs(), 1u);
  EXPECT_EQ(list.getSelectedCSOAt(0), a);

  // Selecting without adding replaces; a CSO of another list is ignored.
  list.selectCSO(b, false);
  CSOList other;
  list.selectCSO(other.addCSO(), true);
  EXPECT_EQ(list.numSelectedCSOs(), 1u);
  EXPECT_EQ(list.getSelectedCSOAt(0), b);
  list.deselectCSO(b);
  EXPECT_FALSE(list.isSelected(b));
}

TEST_F(CSOListOfThree, Observers) {
  std::vector<std::string> calls;
  auto record = [&calls](const char* who, int flags) {
    calls.push_back(std::string(who) + " " + std::to_string(flags));
  };
  int first = 0, fourth = 0;
  first = list.addObserver([&](int flags) {
    record("first", flags);
    list.removeObserver(first);  // an observer may remove itself
  });
  list.addObserver([&](int flags) {
    record("second", flags);
    if (calls.size() == 2) {
      // Added during a round: heard only from the next round on.
      list.addObserver([&](int f) { record("late", f); });
    }
  });
  list.addObserver([&](int flags) {
    record("third", flags);
    list.removeObserver(fourth);  // not called any more in this round
  });
  fourth = list.addObserver([&](int flags) { record("fourth", flags); });

  list.notifyObservers(CSOList::NOTIFICATION_REPAINT);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "third 1"}));

  calls.clear();
  list.removeCSO(a, true);
  EXPECT_EQ(calls, (std::vector<std::string>{"second 16", "third 16", "late 16"}));
}

TEST(CSOListViewNormal, StoredAsUnitAndClearedByDegenerateNormals) {
  CSOList list;
  EXPECT_FALSE(list.hasViewNormal());
  list.setViewNormal({0, 0, -3});
  ASSERT_TRUE(list.hasViewNormal());
  EXPECT_EQ(list.getViewNormal(), Tvec3<double>(0, 0, -1));
  list.setViewNormal({0, 0, 0});
  EXPECT_FALSE(list.hasViewNormal());
}

}  // namespace
}  // namespace ml
