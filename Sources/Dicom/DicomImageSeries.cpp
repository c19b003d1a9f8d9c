#include "DicomImageSeries.h"

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "DicomDataset.h"
#include "DicomError.h"
#include "DicomSlice.h"

namespace braxcso::dicom {

using detail::Place;
using detail::readHeader;
using detail::readValues;
using detail::Slice;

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

// How many slices of a series of `slices` are decoded at once: one per core, at most four (past
// that the memory bus, not the decoding, sets the pace), and one for a few slices.
std::size_t decodingThreads(std::size_t slices) {
  constexpr std::size_t kMostThreads = 4;
  constexpr std::size_t kSlicesPerThread = 8;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({cores, kMostThreads, slices / kSlicesPerThread}));
}

// True when the values of `slices` can be kept as 16-bit codes with one slope and intercept.
bool storable(const std::vector<Slice>& slices) {
  for (const Slice& s : slices)
    if (s.bitsAllocated != 16 || s.slope != slices[0].slope || s.intercept != slices[0].intercept ||
        s.pixelRepresentation != slices[0].pixelRepresentation)
      return false;
  return true;
}

// The `rows` rows of `columns` values at `slice` in reverse order.
template <typename T>
void reverseRowsOfSlice(T* slice, std::size_t columns, std::size_t rows) {
  for (std::size_t r = 0; r < rows / 2; ++r)
    std::swap_ranges(slice + columns * r, slice + columns * (r + 1),
                     slice + columns * (rows - 1 - r));
}

ImageSeries assemble(std::vector<Slice>& slices, std::vector<std::string> skipped,
                     const SeriesChoice& choice) {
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
  // stored values for each slice decoded at once (DCMTK holds a slice's pixel data whole).
  int bitsAllocated = 8;
  for (const Slice& s : slices) bitsAllocated = std::max(bitsAllocated, s.bitsAllocated);
  const bool stored = choice.keepStored && storable(slices);
  const std::size_t valueBytes = stored ? sizeof(std::uint16_t) : sizeof(float);
  const std::size_t decoders = decodingThreads(slices.size());
  series.valueClaim = claimValueBytes(
      perSlice * (size[2] * valueBytes + decoders * static_cast<std::size_t>(bitsAllocated / 8)),
      first.name);
  series.inCodes = stored;
  if (stored) {
    series.codeOffset = first.pixelRepresentation == 1 ? -32768.0 : 0.0;
    series.slope = first.slope;
    series.intercept = first.intercept;
  }
  for (const Slice& s : slices) {
    series.sopInstanceUids.push_back(s.sopUid);
    series.instanceNumbers.push_back(s.instanceNumber);
    series.files.push_back(s.name);
  }
  series.pendingSlices = std::make_shared<detail::PendingSlices>(
      detail::PendingSlices{std::move(slices), stored, choice.rowsReversed});
  if (!choice.valuesLater) decodeValues(series);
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
  std::shared_ptr<StructureSet> onlyStructureSet;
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
      if (choice.readOnlyStructureSet && structureSets.size() == 1)
        onlyStructureSet = detail::readLoadedStructureSet(std::move(file), name);
      else
        onlyStructureSet.reset();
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
  ImageSeries series = assemble(*chosen, std::move(skipped), choice);
  series.structureSets = std::move(structureSets);
  series.onlyStructureSet = std::move(onlyStructureSet);
  return series;
}

}  // namespace

void decodeValues(ImageSeries& series) {
  if (!series.pendingSlices) return;
  const std::shared_ptr<detail::PendingSlices> pending = std::move(series.pendingSlices);
  std::vector<Slice>& slices = pending->slices;
  const std::array<std::size_t, 3>& size = series.geometry.size;
  const std::size_t perSlice = size[0] * size[1];
  const bool reversed = pending->rowsReversed;
  // Every slice goes to its own place: each thread writes its own slices' values only.
  std::vector<float> values;
  std::vector<std::uint16_t> codes;
  if (pending->stored) {
    codes.resize(perSlice * size[2]);
  } else {
    reserveValues(values, perSlice * size[2]);
    values.resize(perSlice * size[2]);
  }
  auto decode = [&](std::size_t k) {
    const std::size_t slot = reversed ? slices.size() - 1 - k : k;
    if (pending->stored) {
      std::uint16_t* at = codes.data() + slot * perSlice;
      readValues(slices[k], nullptr, at);
      if (reversed) reverseRowsOfSlice(at, size[0], size[1]);
    } else {
      float* at = values.data() + slot * perSlice;
      readValues(slices[k], at);
      if (reversed) reverseRowsOfSlice(at, size[0], size[1]);
    }
    slices[k].file.reset();
  };
  // Slices are handed out in order; the first failure (by slice order) is the one reported.
  std::atomic<std::size_t> next{0};
  std::vector<std::optional<DicomError>> failures(slices.size());
  auto work = [&] {
    for (std::size_t k = next++; k < slices.size(); k = next++) {
      try {
        decode(k);
      } catch (const DicomError& error) {
        failures[k] = error;
        next = slices.size();
      } catch (const std::exception& error) {
        failures[k] = DicomError(slices[k].name + ": " + error.what());
        next = slices.size();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < decodingThreads(slices.size()); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had now: fewer decode
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::optional<DicomError>& failure : failures)
    if (failure) throw *failure;
  series.values = std::move(values);
  series.codes = std::move(codes);
}

ImageSeries readImageSeries(const std::filesystem::path& path, const SeriesChoice& choice) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return readFolder(path, choice);
  std::vector<Slice> slices;
  slices.push_back(readHeader(detail::loadFile(path), path.string()));
  if (!choice.seriesInstanceUid.empty() && slices.front().seriesUid != choice.seriesInstanceUid)
    throw DicomError(path.string() + ": holds series " + slices.front().seriesUid + ", not " +
                     choice.seriesInstanceUid);
  return assemble(slices, {}, choice);
}

ImageSeries readImageSlice(const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::vector<Slice> slices;
  slices.push_back(readHeader(detail::loadBuffer(data, size, name), name));
  return assemble(slices, {}, SeriesChoice());
}

}  // namespace braxcso::dicom
