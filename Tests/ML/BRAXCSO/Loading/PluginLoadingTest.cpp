// The real plug-in file, loaded the way the host loads it: its type, processors made through the
// type, and whole edits driven by device positions as a user's mouse produces them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CSO/CSO.h"
#include "CSO/CSOList.h"
#include "CSO/CSOProcessor.h"
#include "Framework/mlFields.h"
#include "Framework/mlLibrary.h"
#include "Framework/mlRuntime.h"
#include "LinearAlgebra/mlRotation.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"

namespace ml {
namespace {

constexpr const char* kTypeName = "BRAXCSOProcessor";
constexpr double kPi = 3.14159265358979323846;
constexpr int kCirclePoints = 64;
// World tolerance (mm) for points that went into the stroke's plane and back; the backward turn
// uses the reference point's z narrowed to single precision, which shifts points by up to about a
// millionth of a millimetre per 10 mm of coordinate.
constexpr double kWorldTolerance = 1e-5;

class PluginLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = LoadedLibrary::open(BRAXCSO_PLUGIN_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
  }
  void TearDown() override {
    if (library) library->unload();
  }

  // A processor made through the registered type; destroyed before the library goes.
  std::unique_ptr<CSOProcessor> createProcessor() {
    const RuntimeType* type = Runtime::getTypeFromName(kTypeName);
    if (!type) return nullptr;
    Base* base = static_cast<Base*>(type->createInstance());
    auto* processor = dynamic_cast<CSOProcessor*>(base);
    if (!processor) delete base;
    return std::unique_ptr<CSOProcessor>(processor);
  }

  std::unique_ptr<LoadedLibrary> library;
};

TEST_F(PluginLoadingTest, RegistersTheTypeAndRemovesItOnUnload) {
  EXPECT_EQ(library->getDllName(), "BRAXCSO");
  const RuntimeType* type = Runtime::getTypeFromName(kTypeName);
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->getParent(), nullptr);
  EXPECT_STREQ(type->getParent()->getName(), "CSOProcessor");
  EXPECT_TRUE(type->isDerivedFrom("CSOProcessor"));
  EXPECT_EQ(type->getDllName(), "BRAXCSO");

  // Thread codes through the loaded entry change nothing.
  EXPECT_EQ(library->getEntry()(ML_THREAD_ATTACH), 1);
  EXPECT_EQ(library->getEntry()(ML_THREAD_DETACH), 1);
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), type);

  library->unload();
  EXPECT_EQ(Runtime::getTypeFromName(kTypeName), nullptr);
}

TEST_F(PluginLoadingTest, CreatesProcessorsWithTheirFields) {
  std::unique_ptr<CSOProcessor> processor = createProcessor();
  ASSERT_NE(processor, nullptr);
  EXPECT_STREQ(processor->getTypeIdName(), kTypeName);
  EXPECT_EQ(processor->getTypeId(), Runtime::getTypeFromName(kTypeName));
  EXPECT_EQ(processor->getProcessorName(), "CSOModifyProcessor");
  EXPECT_FALSE(processor->isCurrentlyEditing());
  EXPECT_TRUE(processor->couldCloseCSO());
  FieldContainer* fields = processor->getFieldContainer();
  ASSERT_NE(fields, nullptr);
  for (const char* name : {"filteringOn", "filterMode", "discardIntersectingContours"})
    EXPECT_NE(fields->getField(name), nullptr) << name;
  EXPECT_EQ(fields->getField("filteringOn")->getStringValue(), "false");
  EXPECT_EQ(fields->getField("discardIntersectingContours")->getStringValue(), "false");
  processor.reset();
}

// ---------------------------------------------------------------------------------------------
// Whole edits

struct ViewCase {
  const char* name;
  View2DSliceList::SliceOrientation orientation;
  int slice;
  bool rotatedImage;
  bool horizontalStroke;  // a perfectly straight drag along device x
};

// Image with anisotropic voxels; the rotated variant turns its axes obliquely in the world.
bool setUpImage(SoSFMLImage& image, bool rotated) {
  std::array<double, 9> orientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (rotated) {
    const Rotation r(Tvec3<double>(1.0, 2.0, 0.5), 30.0 * kPi / 180.0);
    for (int axis = 0; axis < 3; ++axis) {
      Tvec3<double> unit;
      unit[static_cast<std::size_t>(axis)] = 1.0;
      const Tvec3<double> column = r.rotate(unit);
      for (int row = 0; row < 3; ++row)
        orientation[static_cast<std::size_t>(3 * row + axis)] =
            column[static_cast<std::size_t>(row)];
    }
  }
  return image.setImage({100, 80, 40}, {0.6, 0.9, 2.5}, {-30.0, -36.0, 12.0}, orientation);
}

// A freehand drag a person might produce: from just outside the circle at `fromDegrees`, bulging
// out by up to a third of the radius, to just outside it at `toDegrees`, sampled every few pixels
// with a slight tremor.
std::vector<Tvec2<double>> freehandBulge(const Tvec2<double>& centre, double radius,
                                         double fromDegrees, double toDegrees) {
  std::vector<Tvec2<double>> device;
  constexpr int kSamples = 40;
  for (int i = 0; i <= kSamples; ++i) {
    const double f = static_cast<double>(i) / kSamples;
    const double angle = (fromDegrees + f * (toDegrees - fromDegrees)) * kPi / 180.0;
    const double r = radius * (1.03 + 0.33 * std::sin(f * kPi)) + 0.4 * std::sin(7.0 * i);
    device.emplace_back(centre[0] + r * std::cos(angle), centre[1] + r * std::sin(angle));
  }
  return device;
}

// A perfectly horizontal drag that flattens the circle's top: it starts and ends just outside the
// circle and runs inside it between, so it stays within the contour's bounding box.
std::vector<Tvec2<double>> horizontalLine(const Tvec2<double>& centre, double radius) {
  std::vector<Tvec2<double>> device;
  const double y = centre[1] + 0.93 * radius;
  for (double x = centre[0] - 0.4 * radius; x <= centre[0] + 0.4 * radius; x += 3.0)
    device.emplace_back(x, y);
  return device;
}

class PluginEditTest : public PluginLoadingTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(PluginEditTest, StrokeReplacesTheArcItRunsAlong) {
  const ViewCase& c = GetParam();
  SoSFMLImage image;
  ASSERT_TRUE(setUpImage(image, c.rotatedImage));
  View2DSliceList sliceList;
  sliceList.setInputImage(&image);
  sliceList.setSliceOrientation(c.orientation);
  sliceList.setSlice(c.slice);
  CSOList list;
  list.setViewNormal(sliceList.getWorldPlaneNormal());
  std::vector<int> masks;
  list.addObserver([&masks](int flags) { masks.push_back(flags); });

  const auto toWorld = [&](const Tvec2<double>& devicePos) {
    Tvec3<double> worldPos;
    EXPECT_TRUE(sliceList.mapDeviceToWorld(devicePos, worldPos));
    return worldPos;
  };

  // The closed 64-point circle contour, drawn on the screen's centre.
  const Tvec2<double> centre(256.0, 256.0);
  const double radius = 120.0;  // device pixels
  CSO* contour = list.addCSO();
  std::vector<Tvec3<double>> circle;
  for (int i = 0; i < kCirclePoints; ++i) {
    const double angle = 2.0 * kPi * i / kCirclePoints;
    circle.push_back(
        toWorld({centre[0] + radius * std::cos(angle), centre[1] + radius * std::sin(angle)}));
    contour->appendSeedPoint()->worldPosition = circle.back();
  }
  contour->insertPathPointsEndStart();
  contour->setIsClosed(true);
  list.selectCSO(contour, false);

  std::unique_ptr<CSOProcessor> processor = createProcessor();
  ASSERT_NE(processor, nullptr);
  const auto send = [&](_View2DEventPhase phase, const Tvec2<double>& devicePos) {
    const Tvec3<double> worldPos = toWorld(devicePos);
    return processor->process(&list, worldPos, 0, nullptr, nullptr, nullptr, nullptr, &sliceList,
                              nullptr, phase, CSOBoundingBox(), 1, false);
  };

  const std::vector<Tvec2<double>> drag =
      c.horizontalStroke ? horizontalLine(centre, radius) : freehandBulge(centre, radius, 20, 110);
  send(EVENT_PRESS, drag.front());
  for (std::size_t i = 1; i < drag.size(); ++i) send(EVENT_DRAG, drag[i]);
  ASSERT_EQ(list.numCSO(), 2u);
  std::vector<Tvec3<double>> strokePoints;
  list.getCSOAt(1)->fillPathPointCoordinatesFlattened(strokePoints);
  ASSERT_GT(strokePoints.size(), drag.size());  // every drag point taken, spline points between
  EXPECT_TRUE(send(EVENT_RELEASE, drag.back()));
  EXPECT_EQ(masks.back(), CSOList::NOTIFICATION_REPAINT | CSOList::NOTIFICATION_CSO_FINISHED |
                              CSOList::NOTIFICATION_GROUP_FINISHED);

  // Only the contour is left, closed and in the view plane.
  ASSERT_EQ(list.numCSO(), 1u);
  EXPECT_EQ(list.getCSOAt(0), contour);
  EXPECT_TRUE(contour->isClosed());
  std::vector<Tvec3<double>> result;
  contour->fillPathPointCoordinatesFlattened(result);
  Tvec3<double> normal;
  EXPECT_TRUE(contour->isInPlane(normal));
  for (const Tvec3<double>& p : result)
    EXPECT_LT(sliceList.getDistanceToSlicePlane(p), kWorldTolerance);

  // The stroke's points are in the contour in one run (possibly across the end of the sequence),
  // with the arc it ran along gone and the rest of the circle kept.
  const auto indexOf = [&](const Tvec3<double>& p) {
    for (std::size_t i = 0; i < result.size(); ++i)
      if ((result[i] - p).length() < kWorldTolerance) return static_cast<long>(i);
    return -1L;
  };
  // The press leaves two coinciding points at the stroke's start, of which the contour keeps one;
  // look for the whole run rather than for single points. A stroke drawn against the contour's
  // direction runs backwards.
  strokePoints.erase(std::unique(strokePoints.begin(), strokePoints.end()), strokePoints.end());
  const auto runMatches = [&](std::size_t start, long direction) {
    const long n = static_cast<long>(result.size());
    for (std::size_t k = 0; k < strokePoints.size(); ++k) {
      const long i = ((static_cast<long>(start) + direction * static_cast<long>(k)) % n + n) % n;
      if ((result[static_cast<std::size_t>(i)] - strokePoints[k]).length() >= kWorldTolerance)
        return false;
    }
    return true;
  };
  bool foundRun = false;
  for (std::size_t start = 0; start < result.size() && !foundRun; ++start)
    foundRun = runMatches(start, 1) || runMatches(start, -1);
  EXPECT_TRUE(foundRun);
  // Which circle points lie under the stroke: those whose angle on the screen lies within the
  // stroke's angular span (with a margin of one circle step on each side for the nearest points).
  const auto deviceAngle = [&](const Tvec2<double>& d) {
    double a = std::atan2(d[1] - centre[1], d[0] - centre[0]) * 180.0 / kPi;
    return a < 0.0 ? a + 360.0 : a;
  };
  double fromDeg = deviceAngle(drag.front());
  double toDeg = deviceAngle(drag.back());
  if (fromDeg > toDeg) std::swap(fromDeg, toDeg);
  const double step = 360.0 / kCirclePoints;
  std::size_t kept = 0;
  for (int i = 0; i < kCirclePoints; ++i) {
    const double angle = step * i;
    if (angle > fromDeg + step && angle < toDeg - step) {
      EXPECT_LT(indexOf(circle[static_cast<std::size_t>(i)]), 0) << "replaced point " << i;
    } else if (angle < fromDeg - step || angle > toDeg + step) {
      EXPECT_GE(indexOf(circle[static_cast<std::size_t>(i)]), 0) << "kept point " << i;
    }
    if (indexOf(circle[static_cast<std::size_t>(i)]) >= 0) ++kept;
  }
  EXPECT_EQ(result.size(), kept + strokePoints.size());
  processor.reset();
}

const ViewCase kViewCases[] = {
    // Axial views of an axis-aligned image, freehand and perfectly horizontal.
    {"AxialFreehand", View2DSliceList::AXIAL, 17, false, false},
    {"AxialHorizontal", View2DSliceList::AXIAL, 17, false, true},
    // A coronal view: the plane is x-z in the world.
    {"CoronalFreehand", View2DSliceList::CORONAL, 40, false, false},
    {"CoronalHorizontal", View2DSliceList::CORONAL, 40, false, true},
    // An axial view of a rotated image: an oblique plane in the world.
    {"ObliqueFreehand", View2DSliceList::AXIAL, 17, true, false},
    {"ObliqueHorizontal", View2DSliceList::AXIAL, 17, true, true},
};

INSTANTIATE_TEST_SUITE_P(Views, PluginEditTest, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace ml
