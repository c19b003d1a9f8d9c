// One image slice of a series: its header, read and checked, and its pixel values. Shared by the
// series reader's files; not part of the library's interface.
#pragma once

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DicomImageSeries.h"

namespace braxcso::dicom::detail {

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
  std::optional<long> instanceNumber;  // (0020,0013), when present and readable
  double along = 0;                    // position along the series' normal, set when sorted
};

// The slices of a series read without their values, in slice order, for decodeValues.
struct PendingSlices {
  std::vector<Slice> slices;
  bool stored = false;  // decoded as 16-bit codes (ImageSeries::codes), else as floats
  bool rowsReversed = false;
};

// The header of one image slice, checked so that its pixel data can be read with bounded memory:
// native pixel data must hold the whole image, and compressed pixel data a transfer syntax that
// this build has a decoder for.
Slice readHeader(std::unique_ptr<DcmFileFormat> file, const std::string& name);

// Decodes the stored values of `slice` into `out` (rows * columns values), or, with `codes` (16
// bits allocated only), its stored values as codes: the value, plus 32768 for signed values.
// Compressed pixel data is decoded first; a transfer syntax without a decoder here is an error.
void readValues(Slice& slice, float* out, std::uint16_t* codes = nullptr);

}  // namespace braxcso::dicom::detail
