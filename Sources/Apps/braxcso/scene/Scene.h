// The scene a replay starts from: an image placed in the world, the view that shows it, the
// processor's fields, the contours in the viewer's list and the mouse events to replay.
//
// Every member has the default that a scene file gets when it leaves the key out; the reader
// (SceneReader.h) fills the model and checks every value, so code that receives a Scene may rely
// on the ranges documented here.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Viewer/SoSFMLImage.h"
#include "scene/Limits.h"

namespace braxcso {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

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
  // Voxel values read from a file (a DICOM series), x fastest, in place of the synthetic ones;
  // shared, since every session on the scene holds the scene. Never written to a scene file.
  std::shared_ptr<const std::vector<float>> values;
  // The same held as a file stores them (16 bits with slope and intercept), in place of `values`.
  std::shared_ptr<const ml::StoredVoxels> storedValues;
  // The window the file asks its values to be shown with: centre and width (> 0).
  std::optional<std::array<double, 2>> window;
  std::string modality;  // of the file the values come from ("CT", "MR", ...), "" otherwise
  // Low values are drawn light and high values dark (a MONOCHROME1 DICOM series).
  bool inverted = false;

  // True when the image has any voxel content worth computing. Values read from a file may be
  // empty for a while (a series decoded after the viewer starts) or for good (its pixel data
  // turned out damaged then).
  bool hasContent() const {
    return (values && !values->empty()) || (storedValues && !storedValues->codes.empty()) ||
           !shapes.empty() || noise > 0.0 || background != 0.0;
  }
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
  std::string label;  // what the viewer's list calls it (a structure set's ROI name), or ""

  // The structure set's ROI Number; none outside a structure set.
  std::optional<long> roi;
  // Why a contour read from a file is not editable ("" when it is, or for no reason given).
  std::string lockReason;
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

// The DICOM files a scene is made from, as the scene file names them (SceneDicom.h reads them):
// the image comes from the series (or, without one, is made to cover the structure set), the
// contours from the structure set.
struct SceneDicomReference {
  std::string series;             // a folder of slices or one slice file; "" for none
  std::string seriesInstanceUid;  // picks one series of a folder holding several; "" for the only
  std::string structureSet;       // an RT Structure Set file; "" for none
  // The contour to select: its ROI, by name or by ROI Number ("" selects nothing), and its index
  // in the ROI's contours, from 0.
  std::string selectRoi;
  int selectContour = 0;
};

struct DicomLink;

struct Scene {
  SceneImage image;
  SceneView view;
  SceneFields fields;
  std::vector<SceneContour> contours;
  std::vector<SceneEvent> events;
  std::optional<SceneDicomReference> dicom;
  // What the DICOM files were read into (set once they are read): the structure set the contours
  // come from, for writing the edited ones back.
  std::shared_ptr<const DicomLink> dicomLink;
};

// The names of one enumeration's values, in the order the documentation lists them: the reader
// accepts exactly these, and every writer writes them.
template <class E>
struct NamedValue {
  E value;
  const char* name;
};
template <class E, std::size_t N>
struct NameTable {
  std::array<NamedValue<E>, N> entries;

  // The name of `value`, or nullptr when it has none.
  constexpr const char* nameOf(E value) const {
    for (const NamedValue<E>& entry : entries)
      if (entry.value == value) return entry.name;
    return nullptr;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const NamedValue<E>& entry : entries) out.emplace_back(entry.name);
    return out;
  }
};

constexpr NameTable<ViewOrientation, 3> kOrientationNames{
    {{{ViewOrientation::Axial, "axial"},
      {ViewOrientation::Coronal, "coronal"},
      {ViewOrientation::Sagittal, "sagittal"}}}};
constexpr NameTable<PathKind, 2> kPathKindNames{
    {{{PathKind::Linear, "linear"}, {PathKind::Spline, "spline"}}}};
constexpr NameTable<int, 3> kPhaseNames{
    {{{kPhasePress, "press"}, {kPhaseDrag, "drag"}, {kPhaseRelease, "release"}}}};
// The processor's filter modes, by the names its enumeration field takes.
constexpr NameTable<int, 2> kFilterModeNames{{{{0, "X"}, {1, "Y"}}}};

// "press", "drag", "release" for 0, 1, 2; the number as text otherwise.
std::string phaseName(int phase);
const char* orientationName(ViewOrientation orientation);
const char* pathKindName(PathKind kind);

}  // namespace braxcso
