// Monotonic filter: thinning a stroke so that it runs one way along a screen axis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeometryTestFixtures.h"
#include "mlBRAXCSOProcessor.h"
#include "mlBRAXCSOScreenMapping.h"

namespace ml {
namespace {

using Mode = BRAXCSOProcessor::MonotonicFilterModes;

class GeometryMonotonicFilterTest : public ::testing::Test {
 protected:
  // A stroke whose point k is shown at device coordinate filtered[k] on the filtered axis and at
  // device coordinate k on the other axis, so each point can be told apart after filtering.
  static PointSequence strokeAlong(Mode mode, const std::vector<double>& filtered) {
    PointSequence stroke;
    for (std::size_t k = 0; k < filtered.size(); ++k) {
      const double other = static_cast<double>(k);
      stroke.push_back(mode == BRAXCSOProcessor::FILTER_MODE_X
                           ? AxialViewAtZoom2::worldAtDevice(filtered[k], other)
                           : AxialViewAtZoom2::worldAtDevice(other, filtered[k]));
    }
    return stroke;
  }

  // Indices (into the unfiltered stroke) of the points that survived, in their order.
  static std::vector<int> survivors(const PointSequence& original, const PointSequence& result) {
    std::vector<int> indices;
    for (const Tvec3<double>& p : result) {
      int found = -1;
      for (std::size_t k = 0; k < original.size(); ++k) {
        if (original[k] == p) found = static_cast<int>(k);
      }
      indices.push_back(found);
    }
    return indices;
  }

  AxialViewAtZoom2 view;
};

TEST_F(GeometryMonotonicFilterTest, KeepsPointsThatDoNotTurnBack) {
  struct Case {
    const char* what;
    std::vector<double> deviceCoordinates;
    std::vector<int> kept;  // 0-based indices into the input, in result order
  } cases[] = {
      {"empty stroke", {}, {}},
      {"one point", {10}, {0}},
      {"two points keep both, increasing", {10, 20}, {0, 1}},
      {"two points keep both, decreasing, in their order", {20, 10}, {0, 1}},
      {"all on one coordinate stays whole", {15, 15, 15, 15}, {0, 1, 2, 3}},
      {"compare with the last kept point, equal counts",
       {10, 12, 11, 15, 15, 14, 20},
       {0, 1, 3, 4, 6}},
      {"reversal: walk from the smaller end, result in input order",
       {20, 25, 18, 19, 10},
       {1, 3, 4}},
      {"equal ends: no reversal, dips below the running maximum go", {10, 5, 10}, {0, 2}},
      {"equal ends: the walk starts at the input's first point", {10, 12, 11, 10}, {0, 1}},
      {"after reversal the first point stays when it is the maximum",
       {30, 25, 18, 19, 10},
       {0, 1, 3, 4}},
  };
  for (Mode mode : {BRAXCSOProcessor::FILTER_MODE_X, BRAXCSOProcessor::FILTER_MODE_Y}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (mode == BRAXCSOProcessor::FILTER_MODE_X ? " (X)" : " (Y)"));
      const PointSequence original = strokeAlong(mode, c.deviceCoordinates);
      PointSequence stroke = original;
      stroke = monotonicFilter(&view.sliceList, stroke, mode);
      EXPECT_EQ(survivors(original, stroke), c.kept);

      // Filtering the result again in the same view and mode changes nothing.
      const PointSequence once = stroke;
      stroke = monotonicFilter(&view.sliceList, stroke, mode);
      EXPECT_EQ(stroke, once);
    }
  }
}

// Only the chosen axis counts: a stroke running mostly along device x is thinned by its y.
TEST_F(GeometryMonotonicFilterTest, OtherAxisIsIgnored) {
  const PointSequence original{
      AxialViewAtZoom2::worldAtDevice(0, 10), AxialViewAtZoom2::worldAtDevice(40, 12),
      AxialViewAtZoom2::worldAtDevice(80, 11), AxialViewAtZoom2::worldAtDevice(60, 15)};
  PointSequence byY = original;
  byY = monotonicFilter(&view.sliceList, byY, BRAXCSOProcessor::FILTER_MODE_Y);
  EXPECT_EQ(survivors(original, byY), (std::vector<int>{0, 1, 3}));

  PointSequence byX = original;
  byX = monotonicFilter(&view.sliceList, byX, BRAXCSOProcessor::FILTER_MODE_X);
  EXPECT_EQ(survivors(original, byX), (std::vector<int>{0, 1, 2}));
}

// Without an image no point can be placed on the screen; the stroke keeps its first point only, so
// a non-empty stroke stays non-empty.
TEST_F(GeometryMonotonicFilterTest, WithoutImageOnlyTheFirstPointSurvives) {
  View2DSliceList noImage;
  const PointSequence original = strokeAlong(BRAXCSOProcessor::FILTER_MODE_X, {10, 20, 30});
  PointSequence stroke = original;
  stroke = monotonicFilter(&noImage, stroke, BRAXCSOProcessor::FILTER_MODE_X);
  EXPECT_EQ(survivors(original, stroke), (std::vector<int>{0}));
}

}  // namespace
}  // namespace ml
