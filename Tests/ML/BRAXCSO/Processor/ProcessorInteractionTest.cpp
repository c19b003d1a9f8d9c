// Press, drag and release through process(): the notification masks, the stroke it keeps in the
// list, the drag threshold, and the interaction state between calls.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "ProcessorScene.h"
#include "mlBRAXCSOScreenMapping.h"

namespace ml {
namespace {

using test::Access;
using test::kSliceZ;
using test::Points;
using test::ProcessorScene;

constexpr int kNone = CSOList::NOTIFICATION_NONE;
constexpr int kRepaint = CSOList::NOTIFICATION_REPAINT;
constexpr int kFinished = CSOList::NOTIFICATION_REPAINT | CSOList::NOTIFICATION_CSO_FINISHED |
                          CSOList::NOTIFICATION_GROUP_FINISHED;

enum class Selection { None, NotEditable, Editable };

struct Step {
  int phase;
  Tvec3<double> worldPos;
  int expectedMask;  // kNone: no notification and false
};

struct MaskCase {
  const char* name;
  Selection selection;
  std::vector<Step> steps;
  bool targetRewritten;
};

Points bulge() {
  return ProcessorScene::bulgeStrokeOverPoints2To4();
}

// Press at the first bulge point, drag through the rest, release at the last.
std::vector<Step> fullStroke(int releaseMask) {
  const Points points = bulge();
  std::vector<Step> steps{{EVENT_PRESS, points.front(), kNone}};
  for (std::size_t i = 1; i < points.size(); ++i)
    steps.push_back({EVENT_DRAG, points[i], kRepaint});
  steps.push_back({EVENT_RELEASE, points.back(), releaseMask});
  return steps;
}

// The same stroke moved to another slice: planar and parallel, but its box misses the target's.
std::vector<Step> strokeOnAnotherSlice() {
  std::vector<Step> steps = fullStroke(kRepaint);
  for (Step& s : steps) s.worldPos[2] += 6.0;
  return steps;
}

const Tvec3<double> kOnTarget(32.0, 40.0, kSliceZ);

const MaskCase kMaskCases[] = {
    // A press adds no flag, whatever it finds.
    {"PressWithoutSelection", Selection::None, {{EVENT_PRESS, kOnTarget, kNone}}, false},
    {"PressOnNonEditable", Selection::NotEditable, {{EVENT_PRESS, kOnTarget, kNone}}, false},
    {"PressOnEditable", Selection::Editable, {{EVENT_PRESS, kOnTarget, kNone}}, false},
    // Idle drags are silent; idle releases still repaint.
    {"DragWhileIdle", Selection::Editable, {{EVENT_DRAG, kOnTarget, kNone}}, false},
    {"ReleaseWhileIdle", Selection::Editable, {{EVENT_RELEASE, kOnTarget, kRepaint}}, false},
    {"ReleaseAfterNonEditablePress",
     Selection::NotEditable,
     {{EVENT_PRESS, kOnTarget, kNone},
      {EVENT_DRAG, bulge()[5], kNone},
      {EVENT_RELEASE, bulge()[5], kRepaint}},
     false},
    // A stroke of only its two press seeds is discarded.
    {"ReleaseWithoutDragPoint",
     Selection::Editable,
     {{EVENT_PRESS, kOnTarget, kNone}, {EVENT_RELEASE, kOnTarget, kRepaint}},
     false},
    {"ReleaseThatRewrites", Selection::Editable, fullStroke(kFinished), true},
    {"ReleaseThatIsRefused", Selection::Editable, strokeOnAnotherSlice(), false},
    // Phases other than press, drag and release do nothing.
    {"PhaseThree", Selection::Editable, {{3, kOnTarget, kNone}}, false},
    {"PhaseMinusOne", Selection::Editable, {{-1, kOnTarget, kNone}}, false},
    {"PhaseLarge", Selection::Editable, {{1000, kOnTarget, kNone}}, false},
};

class ProcessorMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ProcessorMaskTest, MasksAndResults) {
  const MaskCase& c = GetParam();
  ProcessorScene scene;
  CSO* target = nullptr;
  if (c.selection != Selection::None) {
    target = scene.addSelectedTarget();
    target->setEditableState(c.selection == Selection::Editable);
  }
  std::optional<test::CSOSnapshot> before;
  if (target) before.emplace(target);

  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    const std::size_t masksBefore = scene.masks.size();
    const bool notified = scene.event(static_cast<_View2DEventPhase>(s.phase), s.worldPos);
    EXPECT_EQ(notified, s.expectedMask != kNone) << "step " << i;
    if (s.expectedMask == kNone) {
      EXPECT_EQ(scene.masks.size(), masksBefore) << "step " << i;
    } else {
      ASSERT_EQ(scene.masks.size(), masksBefore + 1) << "step " << i;
      EXPECT_EQ(scene.masks.back(), s.expectedMask) << "step " << i;
    }
    EXPECT_EQ(Access::currentPosition(*scene.processor), s.worldPos) << "step " << i;
    EXPECT_EQ(Access::csoList(*scene.processor), &scene.list) << "step " << i;
  }
  if (target) {
    EXPECT_EQ(!(test::CSOSnapshot(target) == *before), c.targetRewritten);
  }
  // After a release no stroke is left behind.
  if (c.steps.back().phase == EVENT_RELEASE) {
    EXPECT_FALSE(scene.processor->isCurrentlyEditing());
    EXPECT_EQ(Access::strokeCSO(*scene.processor), nullptr);
    EXPECT_EQ(scene.list.numCSO(), target ? 1u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessorMaskTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ProcessorPressTest, PressOutcomes) {
  ProcessorScene scene;
  // No selection: nothing starts, the target is cleared.
  Access::setTargetCSO(*scene.processor, nullptr);
  EXPECT_FALSE(scene.press(kOnTarget));
  EXPECT_EQ(scene.list.numCSO(), 0u);
  EXPECT_FALSE(scene.processor->isCurrentlyEditing());

  // An editable selection: one new CSO with two seeds at the press position, in the target's
  // colour, not selected.
  CSO* target = scene.addSelectedTarget();
  target->setColor(Tvec3<double>(0.25, 0.5, 1.0));
  EXPECT_FALSE(scene.press(kOnTarget));
  ASSERT_EQ(scene.list.numCSO(), 2u);
  CSO* stroke = scene.list.getCSOAt(1);
  EXPECT_EQ(Access::strokeCSO(*scene.processor), stroke);
  EXPECT_EQ(Access::targetCSO(*scene.processor), target);
  EXPECT_TRUE(scene.processor->isCurrentlyEditing());
  ASSERT_EQ(stroke->numSeedPoints(), 2u);
  EXPECT_EQ(stroke->getSeedPointAt(0)->worldPosition, kOnTarget);
  EXPECT_EQ(stroke->getSeedPointAt(1)->worldPosition, kOnTarget);
  EXPECT_EQ(stroke->numPathPointLists(), 1u);
  EXPECT_FALSE(stroke->isClosed());
  EXPECT_EQ(stroke->getColor(), Tvec3<double>(0.25, 0.5, 1.0));
  EXPECT_EQ(stroke->getMarkerMode(), 0);
  EXPECT_EQ(stroke->getLabel(), "");
  EXPECT_FALSE(scene.list.isSelected(stroke));
  EXPECT_TRUE(scene.masks.empty());
}

TEST(ProcessorPressTest, OnlyTheFirstSelectedCSOCounts) {
  struct Case {
    const char* name;
    bool firstEditable;
    bool secondEditable;
    bool expectStroke;
  };
  const Case cases[] = {
      {"non-editable first, editable second: no stroke", false, true, false},
      {"editable first, non-editable second: the first is the target", true, false, true},
  };
  for (const Case& c : cases) {
    ProcessorScene scene;
    CSO* first = test::makeCSO(scene.list, test::circlePoints(32, 32, 8, 10), true);
    CSO* second = test::makeCSO(scene.list, test::circlePoints(32, 32, 4, 10), true);
    first->setEditableState(c.firstEditable);
    second->setEditableState(c.secondEditable);
    scene.list.selectCSO(first, false);
    scene.list.selectCSO(second, true);
    scene.press(kOnTarget);
    EXPECT_EQ(scene.processor->isCurrentlyEditing(), c.expectStroke) << c.name;
    EXPECT_EQ(Access::targetCSO(*scene.processor), c.expectStroke ? first : nullptr) << c.name;
    EXPECT_EQ(scene.list.numCSO(), c.expectStroke ? 3u : 2u) << c.name;
  }
}

// A press that comes while a stroke is in progress ends that stroke first, so no stroke is left
// behind in the list.
TEST(ProcessorPressTest, PressWhileDrawingEndsTheStrokeInProgress) {
  ProcessorScene scene;
  CSO* target = scene.addSelectedTarget();
  scene.press(kOnTarget);
  // Compared by id: the new stroke may reuse the old one's storage.
  const int firstStrokeId = Access::strokeCSO(*scene.processor)->getId();
  scene.drag(bulge()[3]);

  scene.press(bulge()[0]);  // the target is still selected and editable
  ASSERT_EQ(scene.list.numCSO(), 2u);
  EXPECT_EQ(scene.list.getCSOById(firstStrokeId), nullptr);
  EXPECT_EQ(Access::strokeCSO(*scene.processor), scene.list.getCSOAt(1));
  EXPECT_EQ(scene.list.getCSOAt(1)->numSeedPoints(), 2u);
  EXPECT_TRUE(scene.processor->isCurrentlyEditing());

  target->setEditableState(false);
  scene.press(bulge()[0]);  // now nothing may be edited: the stroke goes, drawing ends
  EXPECT_EQ(scene.list.numCSO(), 1u);
  EXPECT_EQ(Access::strokeCSO(*scene.processor), nullptr);
  EXPECT_FALSE(scene.processor->isCurrentlyEditing());
  EXPECT_EQ(Access::targetCSO(*scene.processor), nullptr);
}

TEST(ProcessorDragTest, TwoPixelThreshold) {
  ProcessorScene scene;
  scene.addSelectedTarget();
  const Tvec3<double> pressPos(20.0, 20.0, kSliceZ);
  const Tvec3<double> twoPixels = pressPos + Tvec3<double>(0.25, 0.0, 0.0);     // exactly 4.0
  const Tvec3<double> justBelow = twoPixels + Tvec3<double>(0.0, 0.2495, 0.0);  // 3.984
  ASSERT_EQ(squaredScreenDistance(&scene.sliceList, pressPos, twoPixels), 4.0f);
  ASSERT_LT(squaredScreenDistance(&scene.sliceList, twoPixels, justBelow), 4.0f);
  const Tvec3<double> nan(std::numeric_limits<double>::quiet_NaN());

  struct Case {
    const char* name;
    Tvec3<double> worldPos;
    unsigned int seedsAfter;
  };
  const Case cases[] = {
      {"exactly 2 pixels from the last seed: added", twoPixels, 3},
      {"just under 2 pixels from the new last seed: not added", justBelow, 3},
      {"a position that is not a number: not added", nan, 3},
  };
  scene.press(pressPos);
  CSO* stroke = Access::strokeCSO(*scene.processor);
  for (const Case& c : cases) {
    scene.masks.clear();
    EXPECT_TRUE(scene.drag(c.worldPos)) << c.name;
    EXPECT_EQ(scene.masks, std::vector<int>{kRepaint}) << c.name;
    EXPECT_EQ(stroke->numSeedPoints(), c.seedsAfter) << c.name;
  }
  EXPECT_EQ(stroke->getLastSeedPoint()->worldPosition, twoPixels);
  // The path was refilled as a spline: one interior point on the segment to the drag point, none
  // on the zero-length segment between the two press seeds.
  EXPECT_EQ(test::flattened(stroke).size(), 4u);
}

TEST(ProcessorStateTest, TargetIsKeptAfterReleasesAndOtherPhasesChangeNothing) {
  ProcessorScene scene;
  CSO* target = scene.addSelectedTarget();
  scene.stroke(bulge());  // rewrites
  EXPECT_EQ(Access::targetCSO(*scene.processor), target);
  scene.stroke({kOnTarget, kOnTarget});  // no drag point accepted
  EXPECT_EQ(Access::targetCSO(*scene.processor), target);

  scene.press(kOnTarget);
  CSO* stroke = Access::strokeCSO(*scene.processor);
  const Tvec3<double> elsewhere(1.0, 2.0, 3.0);
  CSOList otherList;
  EXPECT_FALSE(scene.processor->process(
      &otherList, elsewhere, 0, nullptr, nullptr, nullptr, nullptr, &scene.sliceList, nullptr,
      static_cast<_View2DEventPhase>(3), CSOBoundingBox(), 1, false));
  EXPECT_EQ(Access::csoList(*scene.processor), &otherList);
  EXPECT_EQ(Access::currentPosition(*scene.processor), elsewhere);
  EXPECT_EQ(Access::strokeCSO(*scene.processor), stroke);
  EXPECT_EQ(Access::targetCSO(*scene.processor), target);
  EXPECT_TRUE(scene.processor->isCurrentlyEditing());
  EXPECT_EQ(scene.list.numCSO(), 2u);
}

// Someone else may remove the stroke or the target between press and release; their pointers then
// dangle and must not be touched (the address sanitizer would see it).
TEST(ProcessorStateTest, CSOsRemovedBehindTheProcessorsBack) {
  struct Case {
    const char* name;
    bool removeStroke;
    bool removeTarget;
    bool resetInsteadOfRelease;
  };
  const Case cases[] = {
      {"stroke removed, then release", true, false, false},
      {"target removed, then release", false, true, false},
      {"both removed, then release", true, true, false},
      {"stroke removed, then reset", true, false, true},
  };
  for (const Case& c : cases) {
    ProcessorScene scene;
    CSO* target = scene.addSelectedTarget();
    const Points points = bulge();
    scene.press(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) scene.drag(points[i]);
    CSO* stroke = Access::strokeCSO(*scene.processor);
    if (c.removeStroke) scene.list.removeCSO(stroke, false);
    if (c.removeTarget) scene.list.removeCSO(target, false);
    const unsigned int remaining = scene.list.numCSO();
    std::optional<test::CSOSnapshot> targetBefore;
    if (!c.removeTarget) targetBefore.emplace(target);
    scene.masks.clear();

    if (c.resetInsteadOfRelease) {
      scene.processor->resetInteractionState();
      EXPECT_TRUE(scene.masks.empty()) << c.name;
    } else {
      EXPECT_TRUE(scene.release(points.back())) << c.name;
      EXPECT_EQ(scene.masks, std::vector<int>{kRepaint}) << c.name;
    }
    EXPECT_FALSE(scene.processor->isCurrentlyEditing()) << c.name;
    EXPECT_EQ(Access::strokeCSO(*scene.processor), nullptr) << c.name;
    // The stroke leaves the list if it was still there; a remaining target is left as it was.
    const unsigned int expectedRemaining = c.removeStroke ? remaining : remaining - 1;
    EXPECT_EQ(scene.list.numCSO(), expectedRemaining) << c.name;
    if (targetBefore) {
      EXPECT_TRUE(test::CSOSnapshot(target) == *targetBefore) << c.name;
    }
  }
}

}  // namespace
}  // namespace ml
