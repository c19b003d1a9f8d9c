/*
 * Turns one DICOM file into a checked Slice and later into numbers. The header pass refuses what
 * the pixel loops could not handle (several frames, colour, odd bit sizes, skewed axes, too little
 * pixel data), so the value pass can rely on the fields it left in the Slice. The file object
 * moves into the Slice, and its pixel data is loaded, and decompressed where needed, when the
 * values are asked for. These come out either as floats with slope and intercept applied or as
 * unscaled 16-bit codes. Failures are reported through Place, which carries the slice's name.
 */
#include "DicomSlice.h"

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "DicomDataset.h"
#include "DicomError.h"

namespace braxcso::dicom::detail {

namespace {

[[noreturn]] void failUndecodable(const Place& place, const DcmXfer& original) {
  place.fail(DCM_PixelData, std::string("compressed as ") + original.getXferName() + " (" +
                                original.getXferID() + "), which this build cannot decode");
}

// Takes the first value of an optional element. Absent, zero and negative all come back as
// nullopt, so a caller tests one condition before dividing by or comparing with a spacing.
std::optional<double> positiveDecimal(DcmItem& item, const DcmTagKey& tag, const Place& place) {
  const std::vector<double> values = detail::decimals(item, tag, place, 0, 16);
  if (values.empty() || !(values[0] > 0)) return std::nullopt;
  return values[0];
}

// The division is exact because readHeader lets only 8, 16 or 32 bits through: 512 x 512 values of
// 16 bits need 524288 bytes.
std::size_t neededPixelBytes(const Slice& slice) {
  return slice.rows * slice.columns * static_cast<std::size_t>(slice.bitsAllocated / 8);
}

[[noreturn]] void failShort(const Slice& slice, const Place& place, std::size_t length) {
  place.fail(DCM_PixelData, std::to_string(length) + " bytes where " + std::to_string(slice.rows) +
                                " x " + std::to_string(slice.columns) + " values need " +
                                std::to_string(neededPixelBytes(slice)));
}

// What can be told of the pixel data of `data` without reading it: its length when it is stored
// as it is, and whether there is a decoder when it is compressed.
void checkPixelData(const Slice& slice, DcmDataset& data) {
  const Place place(slice.name);
  const DcmXfer original(data.getOriginalXfer());
  if (original.isEncapsulated()) {
    registerDecoders();
    // The codec list holds only what has been registered, so registerDecoders must run before this
    // question is asked.
    if (!DcmCodecList::canChangeCoding(original.getXfer(), EXS_LittleEndianExplicit))
      failUndecodable(place, original);
    return;
  }
  DcmElement* pixels = findElement(data, DCM_PixelData);
  if (pixels == nullptr) place.fail(DCM_PixelData, "missing");
  // More bytes than needed are accepted, since a value of odd length carries a padding byte.
  if (pixels->getLength() < neededPixelBytes(slice)) failShort(slice, place, pixels->getLength());
}

}  // namespace

// Takes ownership of the file and hands it on inside the Slice. When a check throws, the file is
// freed with the unique_ptr.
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
  // Only ever shown (the viewer's slice label): one that cannot be read leaves the slice without
  // a number instead of refusing the series.
  try {
    s.instanceNumber =
        detail::optionalInteger(data, DCM_InstanceNumber, place, std::numeric_limits<long>::min(),
                                std::numeric_limits<long>::max());
  } catch (const DicomError&) {
  }

  // An absent or zero Number of Frames counts as a single frame; only 2 or more is refused.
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
  // An absent element means one sample. The wide range lets a value such as 3 reach the clearer
  // message below.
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
  // Bits Stored cannot exceed Bits Allocated, which bounds the mask and the sign bit that
  // readValues derives from it.
  s.bitsStored =
      static_cast<int>(detail::requiredInteger(data, DCM_BitsStored, place, 1, s.bitsAllocated));
  // The lower limit keeps the shift in readValues from going negative, and the upper one keeps the
  // value inside its cell. With 16 bits allocated and 12 stored, the high bit may be 11 to 15, a
  // shift of 0 to 4; when absent it is 11, no shift.
  s.highBit = static_cast<int>(
      detail::optionalInteger(data, DCM_HighBit, place, s.bitsStored - 1, s.bitsAllocated - 1)
          .value_or(s.bitsStored - 1));
  s.pixelRepresentation =
      static_cast<int>(detail::requiredInteger(data, DCM_PixelRepresentation, place, 0, 1));

  const std::vector<double> position =
      detail::coordinates(data, DCM_ImagePositionPatient, place, 3);
  if (position.empty()) place.fail(DCM_ImagePositionPatient, "missing");
  // The fixed indices here and for the cosines rely on the helper returning either nothing, caught
  // just above, or the full number of values.
  s.position = Vec3(position[0], position[1], position[2]);
  const std::vector<double> cosines = detail::decimals(data, DCM_ImageOrientationPatient, place, 6);
  if (cosines.empty()) place.fail(DCM_ImageOrientationPatient, "missing");
  s.row = Vec3(cosines[0], cosines[1], cosines[2]);
  s.column = Vec3(cosines[3], cosines[4], cosines[5]);
  // The tolerance leaves room for cosines rounded in the file's decimal text: a length of 0.9995
  // passes, 0.99 does not.
  if (std::abs(s.row.length() - 1) > 1e-3 || std::abs(s.column.length() - 1) > 1e-3 ||
      std::abs(s.row.dot(s.column)) > 1e-3)
    place.fail(DCM_ImageOrientationPatient,
               "the row and column directions are not two orthogonal unit vectors");
  // Takes out the length error the tolerance let through. The two directions may still be slightly
  // off a right angle, so their cross product is normalized as well.
  s.row = s.row.normalized();
  s.column = s.column.normalized();
  s.normal = s.row.cross(s.column).normalized();
  const std::vector<double> spacing = detail::decimals(data, DCM_PixelSpacing, place, 2);
  if (spacing.empty()) place.fail(DCM_PixelSpacing, "missing");
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(spacing[0] > 0) || !(spacing[1] > 0))
    place.fail(DCM_PixelSpacing, "spacings must be positive");
  // Pixel Spacing gives the distance between rows first, then between columns. A file with 0.5 and
  // 0.7 has rows 0.5 mm apart, the reverse of the columns-first order of ImageGeometry::voxelSize.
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
  // Without the elements, the Slice keeps its defaults of slope 1 and intercept 0, which leave the
  // stored values unchanged.
  if (!slope.empty()) s.slope = slope[0];
  if (!intercept.empty()) s.intercept = intercept[0];
  // A zero slope would turn every pixel into the intercept. Negative slopes are accepted.
  if (s.slope == 0) place.fail(DCM_RescaleSlope, "zero");
  const std::vector<double> center = detail::decimals(data, DCM_WindowCenter, place, 0, 64);
  const std::vector<double> width = detail::decimals(data, DCM_WindowWidth, place, 0, 64);
  // Only the first centre and width are paired, and a width that is not positive leaves the slice
  // without a window, keeping the rule that Window::width is above 0.
  if (!center.empty() && !width.empty() && width[0] > 0) s.window = Window{center[0], width[0]};
  // Needs rows, columns and bitsAllocated, so it runs after they are filled in.
  checkPixelData(s, data);
  s.file = std::move(file);
  return s;
}

// Loads, decompresses and checks the pixel data, then picks one conversion loop by output kind and
// cell size. Either `out` or `codes` must have room for rows * columns values; with `codes`, `out`
// is not touched.
void readValues(Slice& slice, float* out, std::uint16_t* codes) {
  DcmDataset& data = *slice.file->getDataset();
  const Place place(slice.name);
  const DcmXfer original(data.getOriginalXfer());
  // The value is read from the file now, long after its header maybe: DCMTK hands out what it
  // could read of a file that has since been cut short or removed, and tells it only here.
  DcmElement* inFile = detail::findElement(data, DCM_PixelData);
  if (inFile == nullptr) place.fail(DCM_PixelData, "missing");
  if (inFile->loadAllDataIntoMemory().bad())
    place.fail(DCM_PixelData,
               "cannot be read (the file was cut short or removed since its header "
               "was read?)");
  if (original.isEncapsulated()) {
    detail::registerDecoders();
    if (data.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !data.canWriteXfer(EXS_LittleEndianExplicit))
      place.fail(DCM_PixelData, std::string("compressed as ") + original.getXferName() + " (" +
                                    original.getXferID() + ") does not decode (damaged?)");
  }
  // Looked up and measured again after decoding, because the header check cannot tell how many
  // bytes a compressed stream yields.
  DcmElement* pixels = detail::findElement(data, DCM_PixelData);
  if (pixels == nullptr) place.fail(DCM_PixelData, "missing");
  const std::size_t count = slice.rows * slice.columns;
  const std::size_t bytesPerValue = static_cast<std::size_t>(slice.bitsAllocated / 8);
  const std::size_t length = pixels->getLength();
  if (length < neededPixelBytes(slice)) failShort(slice, place, length);
  const void* raw = nullptr;
  Uint16* words = nullptr;
  Uint8* bytes = nullptr;
  // Whichever accessor succeeds, only the start address is kept; the loops below step through it
  // by bytes using the cell size.
  if (pixels->getUint16Array(words).good() && words != nullptr)
    raw = words;
  else if (pixels->getUint8Array(bytes).good() && bytes != nullptr)
    raw = bytes;
  if (raw == nullptr) place.fail(DCM_PixelData, "cannot be read (cut short?)");

  // Brings the lowest stored bit down to bit 0: high bit 15 with 12 bits stored gives a shift of
  // 4.
  const int shift = slice.highBit + 1 - slice.bitsStored;
  // Shifting a 32-bit one by 32 places is undefined, so a full-width value gets its mask spelled
  // out. Bits outside the mask may hold other data and must not reach the value.
  const std::uint32_t mask =
      slice.bitsStored == 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << slice.bitsStored) - 1;
  // Sign extension without a branch: (v ^ sign) - sign, with sign 0 for unsigned values.
  const std::int64_t sign =
      slice.pixelRepresentation == 1 ? std::int64_t(1) << (slice.bitsStored - 1) : 0;
  const double slope = slice.slope;
  const double intercept = slice.intercept;
  auto convert = [&](std::uint32_t stored) {
    // Worked in 64 bits so that an unsigned 32-bit value stays positive. For 12 signed bits, 0xFFF
    // ^ 0x800 is 0x7FF, and less 0x800 that is -1.
    const std::int64_t v = static_cast<std::int64_t>((stored >> shift) & mask);
    return static_cast<float>(static_cast<double>((v ^ sign) - sign) * slope + intercept);
  };
  // DCMTK hands words in the machine's byte order whatever the file's.
  const auto* p = static_cast<const std::uint8_t*>(raw);
  // This branch reads two bytes per value and applies neither slope nor intercept, so `codes` may
  // be passed only for 16 bits allocated.
  if (codes != nullptr) {
    const auto sign32 = static_cast<std::int32_t>(sign);
    const auto mask32 = static_cast<std::int32_t>(mask);
    // Moves the signed range -32768 to 32767 onto 0 to 65535 with its order kept: -1024 becomes
    // code 31744. Whoever decodes the codes has to subtract the same amount.
    const std::int32_t bias = sign != 0 ? 32768 : 0;
    // Without a shift (the common case) the loop is one the compiler turns into vector code.
    auto fill = [&](int bits) {
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        // Copying the bytes avoids assuming that the address is aligned for the wider type.
        std::memcpy(&v, p + 2 * i, 2);
        const std::int32_t value = (((std::int32_t(v) >> bits) & mask32) ^ sign32) - sign32;
        codes[i] = static_cast<std::uint16_t>(value + bias);
      }
    };
    if (shift == 0)
      fill(0);
    else
      fill(shift);
  } else if (bytesPerValue == 1) {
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
      // An unsigned 1064 with intercept -1024 gives 40; the sum stays in integers until the final
      // cast.
      const std::int32_t value = ((std::int32_t(v) & mask32) ^ sign32) - sign32;
      out[i] = static_cast<float>(value + offset);
    }
  } else if (bytesPerValue == 2) {
    // Two-byte cells with a shift, a slope other than 1 or a fractional intercept: 1000 with slope
    // 0.5 and intercept 0.25 gives 500.25.
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * i, 2);
      out[i] = convert(v);
    }
  } else {
    // A float holds whole numbers exactly only up to 2^24, so large 32-bit values are rounded:
    // 16777217 becomes 16777216.
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t v;
      std::memcpy(&v, p + 4 * i, 4);
      out[i] = convert(v);
    }
  }
  // The file's values are in `out` now; let DCMTK drop its copy.
  pixels->compact();
}

}  // namespace braxcso::dicom::detail
