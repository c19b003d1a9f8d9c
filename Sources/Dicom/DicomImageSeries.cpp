#include "DicomImageSeries.h"

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "DicomDataset.h"
#include "DicomError.h"

namespace braxcso::dicom {

using detail::Place;
using detail::stringOr;

Vec3 worldPosition(const ImageGeometry& geometry, const Vec3& voxel) {
  return geometry.origin + geometry.orientation[0] * (voxel[0] * geometry.voxelSize[0]) +
         geometry.orientation[1] * (voxel[1] * geometry.voxelSize[1]) +
         geometry.orientation[2] * (voxel[2] * geometry.voxelSize[2]);
}

namespace {

// Two positions closer than this are one; slice gaps and offsets from the slice normal within it
// are even. Decimal strings in real files carry about six significant digits.
constexpr double kPositionToleranceMm = 0.01;
// Direction cosines and pixel spacings that agree within this are the same.
constexpr double kDirectionTolerance = 1e-4;

std::string text(double value) {
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

// One slice file: what its header says, with the file kept open for its pixel data.
struct Slice {
  std::unique_ptr<DcmFileFormat> file;
  std::string name;
  std::string seriesUid, sopUid, studyUid, frameOfReferenceUid, modality, description, photometric;
  PatientInfo patient;
  std::size_t rows = 0, columns = 0;
  Vec3 position;
  Vec3 row, column, normal;
  double rowSpacing = 0, columnSpacing = 0;  // between rows, between columns
  std::optional<double> spacingBetweenSlices, sliceThickness;
  int bitsAllocated = 0, bitsStored = 0, highBit = 0, pixelRepresentation = 0;
  double slope = 1, intercept = 0;
  std::optional<Window> window;
  double along = 0;  // position along the series' normal, set when sorted
};

std::optional<double> positiveDecimal(DcmItem& item, const DcmTagKey& tag, const Place& place) {
  const std::vector<double> values = detail::decimals(item, tag, place, 0, 16);
  if (values.empty() || !(values[0] > 0)) return std::nullopt;
  return values[0];
}

// The header of one image slice, checked so that its pixel data can be read with bounded memory.
Slice readHeader(std::unique_ptr<DcmFileFormat> file, const std::string& name) {
  DcmDataset& data = *file->getDataset();
  const Place place(name);
  Slice s;
  s.name = name;
  if (!data.tagExists(DCM_PixelData)) place.fail(DCM_PixelData, "missing");
  s.seriesUid = detail::requiredString(data, DCM_SeriesInstanceUID, place);
  s.sopUid = stringOr(data, DCM_SOPInstanceUID, place);
  s.studyUid = stringOr(data, DCM_StudyInstanceUID, place);
  s.frameOfReferenceUid = stringOr(data, DCM_FrameOfReferenceUID, place);
  s.modality = stringOr(data, DCM_Modality, place);
  s.description = stringOr(data, DCM_SeriesDescription, place);
  s.patient = detail::readPatient(data, place);

  const std::optional<long> frames =
      detail::optionalInteger(data, DCM_NumberOfFrames, place, 0, 1L << 30);
  if (frames && *frames > 1)
    place.fail(DCM_NumberOfFrames,
               std::to_string(*frames) + " frames: only single-frame slices are read");
  const long maxDimension = static_cast<long>(kMaxImageDimension);
  s.rows =
      static_cast<std::size_t>(detail::requiredInteger(data, DCM_Rows, place, 1, maxDimension));
  s.columns =
      static_cast<std::size_t>(detail::requiredInteger(data, DCM_Columns, place, 1, maxDimension));
  const long samples =
      detail::optionalInteger(data, DCM_SamplesPerPixel, place, 0, 65535).value_or(1);
  if (samples != 1)
    place.fail(DCM_SamplesPerPixel, std::to_string(samples) + ": only grey-scale images are read");
  s.photometric = detail::requiredString(data, DCM_PhotometricInterpretation, place);
  if (s.photometric != "MONOCHROME1" && s.photometric != "MONOCHROME2")
    place.fail(DCM_PhotometricInterpretation,
               s.photometric + ": only MONOCHROME1 and MONOCHROME2 are read");
  s.bitsAllocated =
      static_cast<int>(detail::requiredInteger(data, DCM_BitsAllocated, place, 1, 64));
  if (s.bitsAllocated != 8 && s.bitsAllocated != 16 && s.bitsAllocated != 32)
    place.fail(DCM_BitsAllocated, std::to_string(s.bitsAllocated) + ": only 8, 16 or 32 are read");
  s.bitsStored =
      static_cast<int>(detail::requiredInteger(data, DCM_BitsStored, place, 1, s.bitsAllocated));
  s.highBit = static_cast<int>(
      detail::optionalInteger(data, DCM_HighBit, place, s.bitsStored - 1, s.bitsAllocated - 1)
          .value_or(s.bitsStored - 1));
  s.pixelRepresentation =
      static_cast<int>(detail::requiredInteger(data, DCM_PixelRepresentation, place, 0, 1));

  const std::vector<double> position =
      detail::coordinates(data, DCM_ImagePositionPatient, place, 3);
  if (position.empty()) place.fail(DCM_ImagePositionPatient, "missing");
  s.position = Vec3(position[0], position[1], position[2]);
  const std::vector<double> cosines = detail::decimals(data, DCM_ImageOrientationPatient, place, 6);
  if (cosines.empty()) place.fail(DCM_ImageOrientationPatient, "missing");
  s.row = Vec3(cosines[0], cosines[1], cosines[2]);
  s.column = Vec3(cosines[3], cosines[4], cosines[5]);
  if (std::abs(s.row.length() - 1) > 1e-3 || std::abs(s.column.length() - 1) > 1e-3 ||
      std::abs(s.row.dot(s.column)) > 1e-3)
    place.fail(DCM_ImageOrientationPatient,
               "the row and column directions are not two orthogonal unit vectors");
  s.row = s.row.normalized();
  s.column = s.column.normalized();
  s.normal = s.row.cross(s.column).normalized();
  const std::vector<double> spacing = detail::decimals(data, DCM_PixelSpacing, place, 2);
  if (spacing.empty()) place.fail(DCM_PixelSpacing, "missing");
  if (!(spacing[0] > 0) || !(spacing[1] > 0))
    place.fail(DCM_PixelSpacing, "spacings must be positive");
  s.rowSpacing = spacing[0];
  s.columnSpacing = spacing[1];
  s.spacingBetweenSlices = positiveDecimal(data, DCM_SpacingBetweenSlices, place);
  s.sliceThickness = positiveDecimal(data, DCM_SliceThickness, place);

  // A Modality LUT Sequence maps stored values to modality values by a table in place of the
  // rescale; reading the values without it would show them wrong.
  if (data.tagExists(DCM_ModalityLUTSequence))
    place.fail(DCM_ModalityLUTSequence,
               "stored values mapped by a lookup table, which this reader does not apply");
  const std::vector<double> slope = detail::decimals(data, DCM_RescaleSlope, place, 0, 1);
  const std::vector<double> intercept = detail::decimals(data, DCM_RescaleIntercept, place, 0, 1);
  if (!slope.empty()) s.slope = slope[0];
  if (!intercept.empty()) s.intercept = intercept[0];
  if (s.slope == 0) place.fail(DCM_RescaleSlope, "zero");
  const std::vector<double> center = detail::decimals(data, DCM_WindowCenter, place, 0, 64);
  const std::vector<double> width = detail::decimals(data, DCM_WindowWidth, place, 0, 64);
  if (!center.empty() && !width.empty() && width[0] > 0) s.window = Window{center[0], width[0]};
  s.file = std::move(file);
  return s;
}

// Decodes the stored values of `slice` into `out` (rows * columns values). Compressed pixel data
// is decoded first; a transfer syntax without a decoder here is an error.
void readValues(Slice& slice, float* out) {
  DcmDataset& data = *slice.file->getDataset();
  const Place place(slice.name);
  const DcmXfer original(data.getOriginalXfer());
  if (original.isEncapsulated()) {
    detail::registerDecoders();
    if (data.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !data.canWriteXfer(EXS_LittleEndianExplicit))
      place.fail(DCM_PixelData, std::string("compressed as ") + original.getXferName() + " (" +
                                    original.getXferID() + "), which this build cannot decode");
  }
  DcmElement* pixels = detail::findElement(data, DCM_PixelData);
  if (pixels == nullptr) place.fail(DCM_PixelData, "missing");
  const std::size_t count = slice.rows * slice.columns;
  const std::size_t bytesPerValue = static_cast<std::size_t>(slice.bitsAllocated / 8);
  const std::size_t needed = count * bytesPerValue;
  const std::size_t length = pixels->getLength();
  if (length < needed)
    place.fail(DCM_PixelData,
               std::to_string(length) + " bytes where " + std::to_string(slice.rows) + " x " +
                   std::to_string(slice.columns) + " values need " + std::to_string(needed));
  const void* raw = nullptr;
  Uint16* words = nullptr;
  Uint8* bytes = nullptr;
  if (pixels->getUint16Array(words).good() && words != nullptr)
    raw = words;
  else if (pixels->getUint8Array(bytes).good() && bytes != nullptr)
    raw = bytes;
  if (raw == nullptr) place.fail(DCM_PixelData, "cannot be read (cut short?)");

  const int shift = slice.highBit + 1 - slice.bitsStored;
  const std::uint32_t mask =
      slice.bitsStored == 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << slice.bitsStored) - 1;
  // Sign extension without a branch: (v ^ sign) - sign, with sign 0 for unsigned values.
  const std::int64_t sign =
      slice.pixelRepresentation == 1 ? std::int64_t(1) << (slice.bitsStored - 1) : 0;
  const double slope = slice.slope;
  const double intercept = slice.intercept;
  auto convert = [&](std::uint32_t stored) {
    const std::int64_t v = static_cast<std::int64_t>((stored >> shift) & mask);
    return static_cast<float>(static_cast<double>((v ^ sign) - sign) * slope + intercept);
  };
  // DCMTK hands words in the machine's byte order whatever the file's.
  const auto* p = static_cast<const std::uint8_t*>(raw);
  if (bytesPerValue == 1) {
    for (std::size_t i = 0; i < count; ++i) out[i] = convert(p[i]);
  } else if (bytesPerValue == 2 && shift == 0 && slope == 1 && intercept == std::floor(intercept) &&
             std::abs(intercept) < double(1 << 23)) {
    // The common CT case: integers plus an integer intercept, exact in float arithmetic (below
    // 2^24), which the compiler turns into vector code.
    const auto offset = static_cast<std::int32_t>(intercept);
    const auto sign32 = static_cast<std::int32_t>(sign);
    const auto mask32 = static_cast<std::int32_t>(mask);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * i, 2);
      const std::int32_t value = ((std::int32_t(v) & mask32) ^ sign32) - sign32;
      out[i] = static_cast<float>(value + offset);
    }
  } else if (bytesPerValue == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * i, 2);
      out[i] = convert(v);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t v;
      std::memcpy(&v, p + 4 * i, 4);
      out[i] = convert(v);
    }
  }
  // The file's values are in `out` now; let DCMTK drop its copy.
  pixels->compact();
}

bool same(const Vec3& a, const Vec3& b, double tolerance) {
  return (a - b).length() <= tolerance;
}

// Checks that `slices` (one series, at least one) form one regular volume, sorts them along the
// slice normal and returns their geometry.
ImageGeometry stackGeometry(std::vector<Slice>& slices) {
  const Slice& first = slices.front();
  for (const Slice& s : slices) {
    const Place place(s.name);
    if (s.rows != first.rows || s.columns != first.columns)
      place.fail(DCM_Rows, "mixed sizes in one series: " + std::to_string(s.rows) + " x " +
                               std::to_string(s.columns) + " here, " + std::to_string(first.rows) +
                               " x " + std::to_string(first.columns) + " in " + first.name);
    if (!same(s.row, first.row, kDirectionTolerance) ||
        !same(s.column, first.column, kDirectionTolerance))
      place.fail(DCM_ImageOrientationPatient,
                 "mixed orientations in one series: differs from " + first.name);
    if (std::abs(s.rowSpacing - first.rowSpacing) > kDirectionTolerance * first.rowSpacing ||
        std::abs(s.columnSpacing - first.columnSpacing) > kDirectionTolerance * first.columnSpacing)
      place.fail(DCM_PixelSpacing,
                 "mixed pixel spacings in one series: differs from " + first.name);
  }
  const Vec3 normal = first.normal;
  for (Slice& s : slices) s.along = s.position.dot(normal);
  std::stable_sort(slices.begin(), slices.end(),
                   [](const Slice& a, const Slice& b) { return a.along < b.along; });

  ImageGeometry geometry;
  geometry.size = {first.columns, first.rows, slices.size()};
  geometry.orientation = {slices[0].row, slices[0].column, normal};
  geometry.origin = slices[0].position;
  double spacing = first.spacingBetweenSlices.value_or(first.sliceThickness.value_or(1.0));
  if (slices.size() > 1) {
    double smallest = slices[1].along - slices[0].along;
    double largest = smallest;
    for (std::size_t k = 1; k < slices.size(); ++k) {
      const Slice& a = slices[k - 1];
      const Slice& b = slices[k];
      const double gap = b.along - a.along;
      if (gap <= kPositionToleranceMm)
        Place(b.name).fail(DCM_ImagePositionPatient,
                           "at the same position as " + a.name + " along the slice normal");
      const Vec3 offset = b.position - slices[0].position;
      const Vec3 sideways = offset - normal * offset.dot(normal);
      if (sideways.length() > kPositionToleranceMm)
        Place(b.name).fail(DCM_ImagePositionPatient,
                           "slice positions do not follow the slice normal (gantry tilt or "
                           "sheared stack): " +
                               text(sideways.length()) + " mm off the line from " + slices[0].name);
      smallest = std::min(smallest, gap);
      largest = std::max(largest, gap);
    }
    if (largest - smallest > kPositionToleranceMm) {
      // Gaps that are whole multiples of the smallest one are slices that are not there.
      for (std::size_t k = 1; k < slices.size(); ++k) {
        const double gap = slices[k].along - slices[k - 1].along;
        const double steps = std::round(gap / smallest);
        if (std::abs(gap - steps * smallest) > kPositionToleranceMm) {
          Place(slices[k].name)
              .fail(DCM_ImagePositionPatient, "uneven slice spacing: " + text(gap) + " mm after " +
                                                  slices[k - 1].name + ", " + text(smallest) +
                                                  " mm elsewhere");
        }
        if (steps >= 2)
          Place(slices[k].name)
              .fail(DCM_ImagePositionPatient,
                    "missing slices: a gap of " + text(gap) + " mm after " + slices[k - 1].name +
                        " where the spacing is " + text(smallest) + " mm (" +
                        std::to_string(static_cast<long>(steps) - 1) + " missing)");
      }
    }
    spacing = (slices.back().along - slices.front().along) / double(slices.size() - 1);
  }
  geometry.voxelSize = Vec3(first.columnSpacing, first.rowSpacing, spacing);
  return geometry;
}

// Reserves room for `count` values without touching it: memory is taken slice by slice as slices
// decode, so a file that claims a large image and holds little costs little. A volume is hundreds
// of megabytes: its pages are asked for as huge pages where the system offers them, which takes
// most of the cost of first touching them.
void reserveValues(std::vector<float>& values, std::size_t count) {
  values.reserve(count);
  const std::size_t bytes = count * sizeof(float);
  constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;
  if (bytes >= 4 * kHugePage) {
    const auto begin = reinterpret_cast<std::uintptr_t>(values.data());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

ImageSeries assemble(std::vector<Slice>& slices, std::vector<std::string> skipped) {
  if (slices.size() > kMaxSlices)
    throw DicomError(slices.front().name + ": " + std::to_string(slices.size()) +
                     " slices in one series, more than " + std::to_string(kMaxSlices));
  ImageSeries series;
  series.geometry = stackGeometry(slices);
  const std::array<std::size_t, 3>& size = series.geometry.size;
  const std::size_t perSlice = size[0] * size[1];
  if (perSlice * size[2] > kMaxSeriesVoxels)
    throw DicomError(slices.front().name + ": the series has " +
                     std::to_string(perSlice * size[2]) + " voxels, more than " +
                     std::to_string(kMaxSeriesVoxels));
  const Slice& first = slices.front();
  series.window = first.window;
  series.photometric = first.photometric;
  series.modality = first.modality;
  series.seriesInstanceUid = first.seriesUid;
  series.studyInstanceUid = first.studyUid;
  series.frameOfReferenceUid = first.frameOfReferenceUid;
  series.seriesDescription = first.description;
  series.patient = first.patient;
  series.skipped = std::move(skipped);
  // The budget is checked before anything is decoded: the values, and the decoder's buffer of
  // stored values for the slice at hand (DCMTK holds a slice's pixel data whole).
  int bitsAllocated = 8;
  for (const Slice& s : slices) bitsAllocated = std::max(bitsAllocated, s.bitsAllocated);
  series.valueClaim = claimValueBytes(
      perSlice * (size[2] * sizeof(float) + static_cast<std::size_t>(bitsAllocated / 8)),
      first.name);
  reserveValues(series.values, perSlice * size[2]);
  for (std::size_t k = 0; k < slices.size(); ++k) {
    series.values.resize((k + 1) * perSlice);  // within the capacity: never moves
    readValues(slices[k], series.values.data() + k * perSlice);
    series.sopInstanceUids.push_back(slices[k].sopUid);
    series.files.push_back(slices[k].name);
    slices[k].file.reset();
  }
  return series;
}

std::string seriesList(const std::map<std::string, std::vector<Slice>>& bySeries) {
  std::string list;
  for (const auto& [uid, slices] : bySeries) {
    if (!list.empty()) list += "; ";
    list += uid + " (" + (slices.front().modality.empty() ? "?" : slices.front().modality) + ", " +
            std::to_string(slices.size()) + (slices.size() == 1 ? " slice" : " slices");
    if (!slices.front().description.empty()) list += ", \"" + slices.front().description + "\"";
    list += ")";
  }
  return list;
}

// Why a DICOM file of a folder is no slice of an image series, or "" when it may be one.
std::string notASlice(DcmDataset& data) {
  if (!data.tagExists(DCM_PixelData)) return "no pixel data";
  OFString modality;
  data.findAndGetOFString(DCM_Modality, modality);
  static const char* const kNotSlices[] = {"RTDOSE", "RTIMAGE", "SEG", "RTPLAN", "SR", "PR"};
  for (const char* other : kNotSlices)
    if (modality == other) return std::string(other);
  return "";
}

ImageSeries readFolder(const std::filesystem::path& folder, const SeriesChoice& choice) {
  std::map<std::string, std::vector<Slice>> bySeries;
  std::vector<std::string> skipped;
  std::vector<std::filesystem::path> structureSets;
  for (const std::filesystem::path& name : detail::filesUnder(folder)) {
    std::unique_ptr<DcmFileFormat> file;
    try {
      file = detail::loadFile(name);
    } catch (const DicomError& error) {
      if (detail::hasDicomPreamble(name)) throw;
      skipped.push_back(name.string() + " (not DICOM)");
      continue;
    }
    DcmDataset& data = *file->getDataset();
    OFString sopClass;
    data.findAndGetOFString(DCM_SOPClassUID, sopClass);
    if (sopClass == UID_RTStructureSetStorage) {
      structureSets.push_back(name);
      continue;
    }
    const std::string why = notASlice(data);
    if (!why.empty()) {
      skipped.push_back(name.string() + " (" + why + ")");
      continue;
    }
    Slice slice = readHeader(std::move(file), name.string());
    bySeries[slice.seriesUid].push_back(std::move(slice));
  }
  if (bySeries.empty()) throw DicomError(folder.string() + ": no DICOM image files");
  std::vector<Slice>* chosen = nullptr;
  if (!choice.seriesInstanceUid.empty()) {
    const auto found = bySeries.find(choice.seriesInstanceUid);
    if (found == bySeries.end())
      throw DicomError(folder.string() + ": no series " + choice.seriesInstanceUid +
                       "; the folder holds " + seriesList(bySeries));
    chosen = &found->second;
  } else if (bySeries.size() > 1) {
    throw DicomError(folder.string() + ": " + std::to_string(bySeries.size()) +
                     " series, choose one by its Series Instance UID: " + seriesList(bySeries));
  } else {
    chosen = &bySeries.begin()->second;
  }
  ImageSeries series = assemble(*chosen, std::move(skipped));
  series.structureSets = std::move(structureSets);
  return series;
}

}  // namespace

ImageSeries readImageSeries(const std::filesystem::path& path, const SeriesChoice& choice) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return readFolder(path, choice);
  std::vector<Slice> slices;
  slices.push_back(readHeader(detail::loadFile(path), path.string()));
  if (!choice.seriesInstanceUid.empty() && slices.front().seriesUid != choice.seriesInstanceUid)
    throw DicomError(path.string() + ": holds series " + slices.front().seriesUid + ", not " +
                     choice.seriesInstanceUid);
  return assemble(slices, {});
}

ImageSeries readImageSlice(const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::vector<Slice> slices;
  slices.push_back(readHeader(detail::loadBuffer(data, size, name), name));
  return assemble(slices, {});
}

}  // namespace braxcso::dicom
