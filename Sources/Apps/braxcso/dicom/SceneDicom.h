// Scenes made from DICOM files: a series becomes the scene's image, a structure set's contours
// become the scene's contours, and the contours a session changed are written back as a new RT
// Structure Set.
//
// The world is the DICOM patient coordinate system in mm, as it is for the files. The scene's
// voxel axes are the series' columns, its rows counted from the last one up and its slices counted
// from the last one down: the view draws voxel y upwards, so a slice appears as every DICOM viewer
// shows it (first row at the top), and the axes stay right-handed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DicomImageSeries.h"
#include "DicomStructureSet.h"
#include "scene/Scene.h"

namespace braxcso {

// The values of a scene's series whose headers are read but whose pixel data is still to be
// decoded (see DicomChoice::valuesLater and readPendingValues).
struct PendingValues;

// The SHA-256 digest of a contour's points: their coordinates as little-endian doubles, x, y, z
// point after point, with -0 taken as 0 (so equal points, as == compares them, give equal
// digests). Points that differ give another digest, but for a collision of SHA-256.
using PointsDigest = std::array<std::uint8_t, 32>;
PointsDigest pointsDigest(const std::vector<Vec3>& points);

// What a save needs of a scene contour made from a structure set: where it is in the structure set
// and the digest of its points as read.
struct ContourRead {
  dicom::ContourKey key;
  PointsDigest digest{};
};

struct DicomLink {
  // The structure set the scene's contours come from (when there is one), as read, but without
  // its ROIs and the images they name: the scene's contours were made from them, and a save reads
  // the file again.
  std::optional<dicom::StructureSet> structureSet;
  // The scene's contours made from the structure set, in their order: contour id n is at n - 1.
  std::vector<ContourRead> contoursRead;
  // Every file read, so that no output replaces one of them.
  std::vector<std::filesystem::path> inputFiles;
  // The series as named, made absolute ("" without one), and its Series Instance UID.
  std::filesystem::path series;
  std::string seriesInstanceUid;
  // Each series slice's Instance Number, in the series' order (none where a slice has none).
  std::vector<std::optional<long>> instanceNumbers;
  // What the files gave to warn about, one line each: a structure set that may not belong to the
  // series, the files of a folder that were skipped.
  std::vector<std::string> warnings;
  // The Structure Set Label a saved structure set gets; "" keeps the one read.
  std::string structureSetLabel;
  // With DicomChoice::valuesLater: the series' values still to be decoded, and afterwards why
  // they could not be (see readPendingValues).
  std::shared_ptr<PendingValues> pendingValues;
};

// What a command line adds to a scene's DICOM reference.
struct DicomChoice {
  // Take the structure set found in the series' folder when the reference names none.
  bool structureSetFromFolder = false;
  // Of several found there: the one with this file name, path or SOP Instance UID.
  std::string structureSet;
  // The Structure Set Label of a saved structure set ("" keeps the one read).
  std::string label;
  // Read and check every header, but leave the series' pixel data to readPendingValues: the
  // scene's image then has its geometry and an empty set of values, filled in place later.
  bool valuesLater = false;
};

// The scene image on `geometry` (voxel centres as the series has them) with the axes turned as
// the header says; no values. No preconditions beyond the geometry's own (unit, independent
// orientation columns, positive sizes).
SceneImage sceneImageOf(const dicom::ImageGeometry& geometry);
// Reads the files `reference` names (relative paths from `base`) into `scene`: its image and,
// with a structure set, its contours (ids from 1 in ROI and contour order, the ROI's name as
// label and its colour; closed and open planar contours editable, the others kept but not),
// selecting the contour the reference names, and sets scene.dicomLink. Without a view slice the
// view shows the selected contour's slice (else the middle one). With a series and a structure
// set, the structure set must have the series' Frame of Reference (dicom::checkSeriesMatch);
// what it warns about goes to the link's warnings. Throws dicom::DicomError for a file that
// cannot be read or a structure set of another Frame of Reference, SceneError for a selection no
// contour answers or a slice outside the image, several structure sets in the folder and none
// chosen (the line lists them, naming the folder); `sourceName` names the scene in the others.
void loadDicomScene(Scene& scene, const SceneDicomReference& reference,
                    const std::filesystem::path& base, const std::string& sourceName,
                    const DicomChoice& choice = {});

// Decodes the values that `scene`'s series left for later (DicomChoice::valuesLater) into the
// values its image holds; nothing when there are none. Must run before anything reads the image's
// values, on one thread, once: the viewer runs it on its worker ahead of every request. Returns
// "" when the values are in, else the one line saying why the pixel data could not be decoded
// (the image then stays without values); pendingValuesProblem gives the same line afterwards.
std::string readPendingValues(const Scene& scene);
// Why the values `scene`'s series left for later could not be decoded; "" when they were, or are
// not decoded yet, or none were left for later. For the thread that ran readPendingValues.
std::string pendingValuesProblem(const Scene& scene);

// Reads the scene file at `path` ("-" reads standard input) as readSceneFile does, and then the
// DICOM files it names (paths relative to the scene file's folder; to the current folder for
// standard input) as loadDicomScene does. Throws what those two throw.
Scene loadSceneFile(const std::string& path);

// A structure set with edits, made in memory.
struct SavedStructureSet {
  std::string bytes;  // the whole file
  std::string sopInstanceUid;
  std::size_t editedContours = 0;
};

// The structure set of `link` with every contour whose points in `current` (seeds by scene id)
// differ from the points read (by their digests) written with its new points; other contours and
// ids of contours not made from the structure set are left as they were. It gets the Structure Set
// Label `label`, else the link's, else keeps the one read. Throws dicom::DicomError as
// writeStructureSet does, and SceneError when the link has no structure set.
SavedStructureSet saveStructureSet(const DicomLink& link,
                                   const std::map<int, std::vector<Vec3>>& current,
                                   const std::string& label = {});

// "<stem>-edited.dcm" for the structure set `file`.
std::string editedFileName(const std::filesystem::path& file);

}  // namespace braxcso
