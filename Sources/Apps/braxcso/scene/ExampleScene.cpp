#include "scene/ExampleScene.h"

#include <cmath>
#include <cstdint>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"

namespace braxcso {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// The image: 160 x 160 voxels of 0.8 x 0.8 mm in one 2.5 mm thick slice, 128 mm across.
constexpr int kImageVoxels = 160;
constexpr double kInPlaneVoxelMm = 0.8;
constexpr double kSliceThicknessMm = 2.5;
// The slice plane passes through the middle of the one slice.
constexpr double kSlicePlaneZMm = 0.5 * kSliceThicknessMm;

// The structure: a disc with a smaller disc bulging out of its upper right side.
constexpr double kBodyCenterX = 60.0, kBodyCenterY = 62.0, kBodyRadiusMm = 26.0;
constexpr double kBumpCenterX = 84.0, kBumpCenterY = 74.0, kBumpRadiusMm = 10.0;
constexpr double kBodyValue = 0.85;
// A second, dimmer structure up and to the right, about 11 mm from the bump.
constexpr double kSecondCenterX = 100.0, kSecondCenterY = 100.0, kSecondRadiusMm = 9.0;
constexpr double kSecondValue = 0.6;
constexpr double kBackgroundValue = 0.12;
constexpr double kNoiseAmplitude = 0.05;

// Contours sit just outside the edges they outline, as a drawn outline does.
constexpr double kContourOffsetMm = 0.4;
constexpr int kBodyContourSeeds = 20;
constexpr int kSecondContourSeeds = 12;

// The stroke runs counterclockwise around the body from below the bump to above it, following the
// outer edge of body and bump.
constexpr double kStrokeStartDegrees = -14.0;
constexpr double kStrokeEndDegrees = 66.0;
constexpr int kDenseStrokeSamples = 2000;
// A hand moves a mouse by a few pixels between two events, never quite evenly, and wobbles a
// little across its path.
constexpr double kMeanEventSpacingPixels = 6.5;
constexpr double kEventSpacingJitterPixels = 1.5;
constexpr double kAcrossJitterPixels = 0.8;

constexpr int kViewportPixels = 512;
// Zoomed in on the two structures, as a person would before correcting an outline.
constexpr double kViewZoom = 1.4;
constexpr double kViewPanX = -42.0, kViewPanY = -48.0;

// A small fixed pseudo-random sequence, so that the example is the same on every machine.
class Wobble {
 public:
  // Uniform in [-1, 1].
  double next() {
    _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(_state >> 11) / static_cast<double>(1ULL << 53) * 2.0 - 1.0;
  }

 private:
  std::uint64_t _state = 20240611u;
};

double roundTo(double value, double step) {
  return std::round(value / step) * step;
}

std::vector<Vec3> circleSeeds(double cx, double cy, double radius, int count) {
  std::vector<Vec3> seeds;
  for (int i = 0; i < count; ++i) {
    const double a = 2.0 * kPi * i / count;
    seeds.push_back({roundTo(cx + radius * std::cos(a), 0.01),
                     roundTo(cy + radius * std::sin(a), 0.01), kSlicePlaneZMm});
  }
  return seeds;
}

// Distance from the body centre to the outer edge of body and bump along direction `angle`.
double outerEdgeRadius(double angle) {
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double dx = kBumpCenterX - kBodyCenterX, dy = kBumpCenterY - kBodyCenterY;
  const double along = ux * dx + uy * dy;
  const double discriminant = along * along - (dx * dx + dy * dy) + kBumpRadiusMm * kBumpRadiusMm;
  double radius = kBodyRadiusMm;
  if (discriminant >= 0.0) radius = std::max(radius, along + std::sqrt(discriminant));
  return radius;
}

}  // namespace

Scene makeExampleScene() {
  Scene scene;
  SceneImage& image = scene.image;
  image.size = {kImageVoxels, kImageVoxels, 1};
  image.voxelSize = {kInPlaneVoxelMm, kInPlaneVoxelMm, kSliceThicknessMm};
  image.origin = {0.0, 0.0, 0.0};
  image.background = kBackgroundValue;
  image.noise = kNoiseAmplitude;
  const double thick = kSliceThicknessMm;
  image.shapes = {
      {{kBodyCenterX, kBodyCenterY, kSlicePlaneZMm},
       {kBodyRadiusMm, kBodyRadiusMm, thick},
       kBodyValue},
      {{kBumpCenterX, kBumpCenterY, kSlicePlaneZMm},
       {kBumpRadiusMm, kBumpRadiusMm, thick},
       kBodyValue},
      {{kSecondCenterX, kSecondCenterY, kSlicePlaneZMm},
       {kSecondRadiusMm, kSecondRadiusMm, thick},
       kSecondValue},
  };
  scene.view.orientation = ViewOrientation::Axial;
  scene.view.slice = 0;
  scene.view.viewport = {kViewportPixels, kViewportPixels};
  scene.view.zoom = kViewZoom;
  scene.view.pan = {kViewPanX, kViewPanY};

  SceneContour body;
  body.id = 1;
  body.seedsWorld =
      circleSeeds(kBodyCenterX, kBodyCenterY, kBodyRadiusMm + kContourOffsetMm, kBodyContourSeeds);
  body.selected = true;
  body.color = {1.0, 0.84, 0.0};
  body.path = PathKind::Spline;
  SceneContour second;
  second.id = 2;
  second.seedsWorld = circleSeeds(kSecondCenterX, kSecondCenterY,
                                  kSecondRadiusMm + kContourOffsetMm, kSecondContourSeeds);
  second.color = {0.25, 0.8, 1.0};
  second.path = PathKind::Spline;
  scene.contours = {body, second};

  // The stroke in device pixels, through the same view the replay uses.
  ml::SoSFMLImage geometry;
  geometry.setImage(ml::Tvec3<int>(image.size[0], image.size[1], image.size[2]),
                    ml::Tvec3<double>(image.voxelSize[0], image.voxelSize[1], image.voxelSize[2]),
                    ml::Tvec3<double>(0.0, 0.0, 0.0), image.orientation);
  ml::View2DSliceList view;
  view.setInputImage(&geometry);
  view.setSlice(0);
  view.setViewport(kViewportPixels, kViewportPixels);
  view.setZoom(kViewZoom);
  view.setPan(ml::Tvec2<double>(kViewPanX, kViewPanY));

  std::vector<ml::Tvec2<double>> dense;
  for (int i = 0; i <= kDenseStrokeSamples; ++i) {
    const double angle = (kStrokeStartDegrees +
                          (kStrokeEndDegrees - kStrokeStartDegrees) * i / kDenseStrokeSamples) *
                         kDegree;
    const double r = outerEdgeRadius(angle) + kContourOffsetMm;
    ml::Tvec2<double> devicePos;
    view.mapWorldToDevice(ml::Tvec3<double>(kBodyCenterX + r * std::cos(angle),
                                            kBodyCenterY + r * std::sin(angle), kSlicePlaneZMm),
                          devicePos);
    dense.push_back(devicePos);
  }
  Wobble wobble;
  std::vector<Vec2> strokeDevice;
  double travelled = 0.0;
  double nextAt = 0.0;
  for (std::size_t i = 0; i < dense.size(); ++i) {
    if (i > 0) {
      const ml::Tvec2<double> step = dense[i] - dense[i - 1];
      travelled += std::sqrt(step[0] * step[0] + step[1] * step[1]);
    }
    if (travelled + 1e-9 < nextAt && i + 1 < dense.size()) continue;
    // The path's normal at this sample, for the wobble across it.
    const ml::Tvec2<double> along =
        dense[std::min(i + 1, dense.size() - 1)] - dense[i > 0 ? i - 1 : 0];
    const double length = std::sqrt(along[0] * along[0] + along[1] * along[1]);
    const double across = kAcrossJitterPixels * wobble.next();
    const double nx = length > 0.0 ? -along[1] / length : 0.0;
    const double ny = length > 0.0 ? along[0] / length : 0.0;
    // Mouse positions are whole pixels.
    strokeDevice.push_back(
        {std::round(dense[i][0] + across * nx), std::round(dense[i][1] + across * ny)});
    nextAt = travelled + kMeanEventSpacingPixels + kEventSpacingJitterPixels * wobble.next();
  }

  scene.events.push_back({kPhasePress, std::nullopt, strokeDevice.front()});
  for (std::size_t i = 1; i < strokeDevice.size(); ++i)
    scene.events.push_back({kPhaseDrag, std::nullopt, strokeDevice[i]});
  scene.events.push_back({kPhaseRelease, std::nullopt, strokeDevice.back()});
  return scene;
}

}  // namespace braxcso
