// The scene a replay starts from: an image placed in the world, the view that shows it, the
// processor's fields, the contours in the viewer's list and the mouse events to replay.
//
// Every member has the default that a scene file gets when it leaves the key out; the reader
// (SceneReader.h) fills the model and checks every value, so code that receives a Scene may rely
// on the ranges documented here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace braxcso {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

// Limits on what one scene may hold. They keep a mistaken or hostile file from making the program
// allocate without bound; each is far above what a hand-made or recorded scene needs.
constexpr std::size_t kMaxSceneFileBytes = 16u * 1024u * 1024u;
constexpr int kMaxNestingDepth = 32;
constexpr std::size_t kMaxContours = 10000;
constexpr std::size_t kMaxSeedsPerContour = 100000;
constexpr std::size_t kMaxEvents = 100000;
// Seeds of all contours and events together.
constexpr std::size_t kMaxTotalPoints = 1000000;
constexpr std::size_t kMaxImageShapes = 64;
constexpr int kMaxImageSizePerAxis = 4096;
constexpr long long kMaxImageVoxels = 16LL * 1024 * 1024;
constexpr int kMaxViewportPixels = 8192;

// A solid ellipsoid painted into the synthetic image, axis-aligned in the world.
struct ImageShape {
  Vec3 centerWorld{0.0, 0.0, 0.0};
  Vec3 radiiWorld{1.0, 1.0, 1.0};  // mm, each > 0
  double value = 1.0;
};

struct SceneImage {
  std::array<int, 3> size{256, 256, 1};  // voxels per axis, 1 .. kMaxImageSizePerAxis
  Vec3 voxelSize{1.0, 1.0, 1.0};         // mm, each > 0
  Vec3 origin{0.0, 0.0, 0.0};            // world position of the outer corner of voxel (0, 0, 0)
  // Row-major; its columns are the world directions of voxel axes x, y and z (not singular).
  std::array<double, 9> orientation{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  // Voxel values, used for drawing only: the background, shapes painted over it in order (a
  // later shape covers an earlier one), and a fixed pseudo-random noise of this amplitude.
  double background = 0.0;
  double noise = 0.0;  // >= 0
  std::vector<ImageShape> shapes;

  // True when the image has any voxel content worth computing.
  bool hasContent() const { return !shapes.empty() || noise > 0.0 || background != 0.0; }
};

enum class ViewOrientation { Axial, Coronal, Sagittal };

struct SceneView {
  ViewOrientation orientation = ViewOrientation::Axial;
  // The slice shown; without one, the middle slice along the slice axis.
  std::optional<int> slice;
  double zoom = 1.0;                      // > 0
  Vec2 pan{0.0, 0.0};                     // device pixels
  std::array<int, 2> viewport{512, 512};  // device pixels, 1 .. kMaxViewportPixels
};

struct SceneFields {
  bool filteringOn = false;
  std::string filterMode = "X";  // "X" or "Y"
  bool discardIntersectingContours = false;
};

enum class PathKind { Linear, Spline };

struct SceneContour {
  int id = 0;  // >= 1, unique within the scene; defaults to the contour's 1-based position
  std::vector<Vec3> seedsWorld;
  bool closed = true;
  bool editable = true;
  bool selected = false;
  Vec3 color{1.0, 1.0, 0.0};  // r, g, b in [0, 1]
  PathKind path = PathKind::Linear;
};

// Phases as the viewer numbers them; any other integer is passed to the processor unchanged.
constexpr int kPhasePress = 0;
constexpr int kPhaseDrag = 1;
constexpr int kPhaseRelease = 2;

struct SceneEvent {
  int phase = kPhasePress;
  // Exactly one of the two positions is given.
  std::optional<Vec3> worldPos;
  std::optional<Vec2> devicePos;
};

struct Scene {
  SceneImage image;
  SceneView view;
  SceneFields fields;
  std::vector<SceneContour> contours;
  std::vector<SceneEvent> events;
};

// "press", "drag", "release" for 0, 1, 2; the number as text otherwise.
std::string phaseName(int phase);
const char* orientationName(ViewOrientation orientation);
const char* pathKindName(PathKind kind);

}  // namespace braxcso
