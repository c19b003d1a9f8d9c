// The one error type of the DICOM readers and the writer, and the limits that keep what a file
// claims from deciding how much memory is taken.
//
// Every function of the library may be called from any thread, also at the same time: each call
// works on DCMTK objects of its own, and what it returns is a plain value owning all it holds.
// The first call sets DCMTK's logger to fatal errors only (the library's messages say the same in
// one line) and registers DCMTK's decoders.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace braxcso::dicom {

// A file that cannot be read or written. what() is one line: "<file>: <place>: <reason>", where
// the place names the element by tag and dictionary name, inside its sequences, for example
// "ROIContourSequence[1] > ContourSequence[3] > (3006,0050) ContourData". Control characters
// that a file's values or names bring into the message are shown as \xNN.
class DicomError : public std::runtime_error {
 public:
  explicit DicomError(const std::string& message) : std::runtime_error(oneLine(message)) {}

 private:
  static std::string oneLine(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte != 0x7F) {
        line += c;
      } else {
        line += "\\x";
        line += hex[byte >> 4];
        line += hex[byte & 15];
      }
    }
    return line;
  }
};

// Rows or Columns of one slice (the largest radiographs are about 4,300 pixels across).
constexpr std::size_t kMaxImageDimension = 8192;
// Slices in one series.
constexpr std::size_t kMaxSlices = 10000;
// Voxels of one series (2 GiB of float values).
constexpr std::size_t kMaxSeriesVoxels = std::size_t(1) << 29;
// Bytes that the decoded values of all series held in this process may take together, with the
// decoder's buffer for the slice being decoded (2 GiB of values): a series is refused before any
// of it is decoded when it would take more.
constexpr std::size_t kMaxValueBytes = std::size_t(1) << 31;
// Files and folder levels below a folder that is read as a series: exports put a series a few
// levels down; links that loop are followed once.
constexpr std::size_t kMaxFolderFiles = 4 * kMaxSlices;
constexpr std::size_t kMaxFolderDepth = 8;
// Sequences inside sequences in one file. DCMTK reads nesting by recursion, so a deeper file is
// refused before DCMTK reads it; real files nest a handful deep.
constexpr std::size_t kMaxSequenceDepth = 3000;
// Points of one contour, and of all contours of one structure set.
constexpr std::size_t kMaxContourPoints = std::size_t(1) << 20;
constexpr std::size_t kMaxStructureSetPoints = std::size_t(1) << 24;
// Patient coordinates (contour points, slice positions) beyond this many mm from the origin, a
// kilometre, are refused: no patient is that large, and sums of such values could overflow.
constexpr double kMaxCoordinateMm = 1e6;
// Bytes of a file or buffer handed to the readers whole (structure sets, fuzz input). Image
// slices are read lazily and are bounded by their pixel sizes instead.
constexpr std::size_t kMaxStructureSetFileBytes = std::size_t(1) << 30;

}  // namespace braxcso::dicom
