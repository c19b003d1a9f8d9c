// Reading a DICOM image series (single-frame CT, MR or similar slices) into one volume of values
// in the patient coordinate system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace braxcso::dicom {

using Vec3 = ml::Tvec3<double>;

struct PatientInfo {
  std::string name;       // (0010,0010), as stored (components separated by ^)
  std::string id;         // (0010,0020)
  std::string birthDate;  // (0010,0030), YYYYMMDD
  std::string sex;        // (0010,0040)
};

struct Window {
  double center = 0;
  double width = 0;  // > 0
};

// Where the voxels of a volume sit in the patient coordinate system (mm). Voxel (i, j, k) is at
// origin + orientation[0] * i * voxelSize[0] + orientation[1] * j * voxelSize[1]
//        + orientation[2] * k * voxelSize[2].
struct ImageGeometry {
  std::array<std::size_t, 3> size{};  // columns, rows, slices
  Vec3 origin;                        // centre of the first voxel of the first slice
  // Unit columns: along a row (increasing column), down a column (increasing row), and the slice
  // normal (the cross product of the two), the direction in which slices follow each other.
  std::array<Vec3, 3> orientation{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  Vec3 voxelSize{1, 1, 1};  // between columns, between rows, between slices; all > 0
};

// The world position of voxel (i, j, k) of `geometry`; (i, j, k) may lie outside the volume and
// need not be whole. No preconditions.
Vec3 worldPosition(const ImageGeometry& geometry, const Vec3& voxel);

struct ImageSeries {
  ImageGeometry geometry;
  // Modality values (stored values through Rescale Slope and Intercept: Hounsfield units for CT),
  // index i + size[0] * (j + size[1] * k).
  std::vector<float> values;
  std::optional<Window> window;     // the first Window Center/Width of the first slice
  std::string photometric;          // MONOCHROME1 (low values bright) or MONOCHROME2
  std::string modality;             // (0008,0060)
  std::string seriesInstanceUid;    // (0020,000E)
  std::string studyInstanceUid;     // (0020,000D)
  std::string frameOfReferenceUid;  // (0020,0052); empty when the files have none
  std::string seriesDescription;    // (0008,103E)
  PatientInfo patient;
  std::vector<std::string> sopInstanceUids;  // per slice, in slice order
  std::vector<std::filesystem::path> files;  // per slice, in slice order
  // Files of the folder that were left out, each "<file>: <why>" (not DICOM, no pixel data).
  std::vector<std::string> skipped;
};

struct SeriesChoice {
  // Read this series when the folder holds several; empty reads the only one.
  std::string seriesInstanceUid;
};

// Reads the series in the folder `path`, or the one slice in the file `path`. Files of the folder
// that are not DICOM or hold no image are skipped; a DICOM file that is damaged or cut short is an
// error. Throws DicomError, one line naming the file and the element, for: several series and none
// chosen (the line lists them), mixed sizes, orientations or pixel spacings, two slices at one
// position, positions not along the slice normal (gantry tilt), missing slices, uneven spacing,
// missing or short pixel data, transfer syntaxes this build cannot decode, and sizes over the
// limits in DicomError.h. Nothing is allocated for the values before the sizes are checked.
ImageSeries readImageSeries(const std::filesystem::path& path, const SeriesChoice& choice = {});

// Reads one slice held in memory, as readImageSeries reads a single file; `name` names it in
// messages.
ImageSeries readImageSlice(const std::uint8_t* data, std::size_t size, const std::string& name);

}  // namespace braxcso::dicom
