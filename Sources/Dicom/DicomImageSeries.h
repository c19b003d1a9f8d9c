// Reading a DICOM image series (single-frame CT, MR or similar slices) into one volume of values
// in the patient coordinate system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace braxcso::dicom {

namespace detail {
struct PendingSlices;
}
struct StructureSet;  // DicomStructureSet.h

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

// A share of the process's budget of kMaxValueBytes for decoded values, given back when its last
// copy goes.
using ValueClaim = std::shared_ptr<const void>;

// Claims `bytes` of the budget. Throws DicomError "<what>: ..." naming the bytes asked for and
// the bytes already held when they do not fit. Safe from any thread.
ValueClaim claimValueBytes(std::size_t bytes, const std::string& what);
// Bytes of the budget held now, by every claim of the process.
std::size_t claimedValueBytes();

struct ImageSeries {
  ImageGeometry geometry;
  // Modality values (stored values through Rescale Slope and Intercept: Hounsfield units for CT),
  // index i + size[0] * (j + size[1] * k) (see SeriesChoice::rowsReversed).
  std::vector<float> values;
  // With SeriesChoice::keepStored, where the slices allow it: the stored values, in the order of
  // `values`, which is then empty. value = (code + codeOffset) * slope + intercept worked out in
  // double and rounded to float gives the float `values` would hold, bit for bit.
  std::vector<std::uint16_t> codes;
  double codeOffset = 0.0, slope = 1.0, intercept = 0.0;
  // True when the values are held as `codes` (also while they are still to be decoded).
  bool inCodes = false;
  // The values' share of the process's budget: keep it for as long as the values are kept, also
  // when they are moved elsewhere.
  ValueClaim valueClaim;
  std::optional<Window> window;     // the first Window Center/Width of the first slice
  std::string photometric;          // MONOCHROME1 (low values bright) or MONOCHROME2
  std::string modality;             // (0008,0060)
  std::string seriesInstanceUid;    // (0020,000E)
  std::string studyInstanceUid;     // (0020,000D)
  std::string frameOfReferenceUid;  // (0020,0052); empty when the files have none
  std::string seriesDescription;    // (0008,103E)
  PatientInfo patient;
  std::vector<std::string> sopInstanceUids;          // per slice, in slice order
  std::vector<std::optional<long>> instanceNumbers;  // (0020,0013) per slice, in slice order
  std::vector<std::filesystem::path> files;          // per slice, in slice order
  // Files of the folder that were left out, each "<file>: <why>" (not DICOM, no image, another
  // kind of object such as a dose grid); the RT Structure Sets are listed apart.
  std::vector<std::string> skipped;
  // The RT Structure Set files found in the folder, sorted.
  std::vector<std::filesystem::path> structureSets;
  // With SeriesChoice::readOnlyStructureSet, the one file `structureSets` lists, read as
  // readStructureSet reads it; null when the folder holds none or several, or when that file does
  // not read (readStructureSet then says why).
  std::shared_ptr<StructureSet> onlyStructureSet;
  // With SeriesChoice::valuesLater: the slices whose values decodeValues is still to decode;
  // null once they are decoded (and always without valuesLater).
  std::shared_ptr<detail::PendingSlices> pendingSlices;
};

// One line for the files `skipped` lists: how many, and the first few with their reasons; "" for
// none.
std::string skippedLine(const std::vector<std::string>& skipped);

struct SeriesChoice {
  // Read this series when the folder holds several; empty reads the only one.
  std::string seriesInstanceUid;
  // Keep 16-bit stored values as they are (ImageSeries::codes) where every slice has the same
  // Rescale Slope and Intercept, instead of floats: half the memory.
  bool keepStored = false;
  // The values (or codes) with the rows of the whole volume in reverse order: row r (j + rows * k)
  // at rows * slices - 1 - r, the order of a view that draws y upwards. Reversed slice by slice
  // as they decode, where reversing the whole volume afterwards would go through it once more.
  bool rowsReversed = false;
  // Read and check the headers (everything that can refuse the series without decoding it) and
  // take the values' share of the budget, but leave the values to decodeValues: `values` and
  // `codes` stay empty until then.
  bool valuesLater = false;
  // Read the folder's RT Structure Set while the scan has its file open, when the folder holds
  // just one (ImageSeries::onlyStructureSet): its file is then parsed once, not once to learn what
  // it is and again to read it.
  bool readOnlyStructureSet = false;
};

// Reads the series in the folder `path` and its sub-folders (see kMaxFolderDepth; links that
// loop or dangle are passed over), or the one slice in the file `path`. Files of the folder that
// are not DICOM, hold no image, or hold another kind of object (RT Dose, RT Image, segmentations,
// reports) are skipped; a DICOM file that is damaged or cut short is an
// error. Throws DicomError, one line naming the file and the element, for: several series and none
// chosen (the line lists them), mixed sizes, orientations or pixel spacings, two slices at one
// position, positions not along the slice normal (gantry tilt), missing slices, uneven spacing,
// missing or short pixel data, transfer syntaxes this build cannot decode, and sizes over the
// limits in DicomError.h, or when its values (with the decoder's buffer for one slice) do not fit
// in what is left of the process's budget. Nothing is allocated or decoded before the sizes and
// the budget are checked.
// Pixel data that cannot be decoded without decoding it (a transfer syntax without a decoder here,
// too few bytes for the image) is refused with the headers.
ImageSeries readImageSeries(const std::filesystem::path& path, const SeriesChoice& choice = {});

// Decodes the values of a series read with SeriesChoice::valuesLater into its `values` or
// `codes`, as readImageSeries would have; does nothing when `series` has none pending. The slices
// are decoded on a few threads at once. Throws DicomError, naming the file, for pixel data that
// turns out damaged (a compressed stream that does not decode) or a file that changed or went
// since its header was read; `series` then keeps no values, and keeps its claim on the budget.
void decodeValues(ImageSeries& series);

// Reads one slice held in memory, as readImageSeries reads a single file; `name` names it in
// messages.
ImageSeries readImageSlice(const std::uint8_t* data, std::size_t size, const std::string& name);

}  // namespace braxcso::dicom
