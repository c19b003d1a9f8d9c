// Files that must never take the program down: nesting deep enough to overflow DCMTK's recursion,
// slices claiming more values than the process may hold, folders whose links loop.
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "DicomError.h"
#include "DicomFixtures.h"
#include "DicomImageSeries.h"
#include "DicomStructureSet.h"
#include "TestSupport.h"

namespace braxcso::dicom {
namespace {

using test::CtPhantom;
using test::errorOf;
using test::TempFolder;

// Appends the low 16 bits of v, high byte first when big: 0xFFFE becomes FF FE in big endian and
// FE FF in little endian.
void put16(std::string& out, unsigned v, bool big) {
  out += big ? char(v >> 8) : char(v & 0xFF);
  out += big ? char(v & 0xFF) : char(v >> 8);
}
// Orders the two halves, and put16 orders the bytes within each. Little endian 0x0A0B0C0D goes out
// as 0C0D, then 0A0B, which gives the bytes 0D 0C 0B 0A.
void put32(std::string& out, std::uint32_t v, bool big) {
  put16(out, big ? v >> 16 : v & 0xFFFF, big);
  put16(out, big ? v & 0xFFFF : v >> 16, big);
}

// `depth` Digital Signatures Sequences (FFFA,FFFA) each in an item of the one above, with
// undefined or defined lengths, in explicit or implicit VR.
// An item or delimiter header: (FFFE,element) and a 32-bit length.
void putItemTag(std::string& out, unsigned element, std::uint32_t length, bool big) {
  // These tags carry no VR even in explicit VR, so the header is eight bytes in each encoding and
  // the function needs no explicitVr flag.
  put16(out, 0xFFFE, big);
  put16(out, element, big);
  put32(out, length, big);
}

// Builds from the innermost level outwards in a loop, so each length is known when its header is
// written and great depth costs no stack here. A level adds 20 bytes in explicit VR with defined
// lengths (8 for the item header, 12 for the sequence header), 16 in implicit VR, and 16 more for
// the two delimiters when lengths are undefined. Depth 0 gives an empty string.
std::string nestedSequences(std::size_t depth, bool explicitVr, bool big, bool defined) {
  const std::uint32_t undefined = 0xFFFFFFFF;
  std::string inner;
  for (std::size_t level = 0; level < depth; ++level) {
    std::string item;
    putItemTag(item, 0xE000, defined ? std::uint32_t(inner.size()) : undefined, big);
    item += inner;
    // An undefined length needs a closing delimiter: E00D ends the item and E0DD, below, the
    // sequence. With defined lengths the byte counts end them.
    if (!defined) putItemTag(item, 0xE00D, 0, big);
    std::string sequence;
    put16(sequence, 0xFFFA, big);
    put16(sequence, 0xFFFA, big);
    if (explicitVr) {
      sequence += "SQ";
      // In explicit VR, SQ is followed by two reserved bytes before its 32-bit length; implicit VR
      // has neither the letters nor these bytes.
      put16(sequence, 0, big);
    }
    // Counts the item with its own eight-byte header, but not the sequence header being written.
    put32(sequence, defined ? std::uint32_t(item.size()) : undefined, big);
    sequence += item;
    if (!defined) putItemTag(sequence, 0xE0DD, 0, big);
    inner = sequence;
  }
  return inner;
}

// A file with the preamble, file meta information for `syntax` and a data set of an RT Structure
// Set's SOP Class UID followed by `nesting`.
std::string smallFile(const std::string& syntax, bool explicitVr, bool big,
                      const std::string& nesting) {
  // Encoding is passed per call because the file meta information is explicit VR little endian
  // whatever syntax the data set uses.
  auto element = [](std::string& out, unsigned group, unsigned number, const char* vr,
                    std::string value, bool explicitHere, bool bigHere) {
    // DICOM values have even length, and a UID is padded with a null byte. The length written
    // below includes the padding.
    if (value.size() % 2) value += '\0';
    put16(out, group, bigHere);
    put16(out, number, bigHere);
    if (explicitHere) {
      out += vr;
      // A 16-bit length is right for the short-form VRs used here, UI and UL; a sequence would
      // need the long form.
      put16(out, unsigned(value.size()), bigHere);
    } else {
      put32(out, std::uint32_t(value.size()), bigHere);
    }
    out += value;
  };
  std::string meta;
  // Built apart from the file because the group length that precedes it has to state its size.
  element(meta, 0x0002, 0x0010, "UI", syntax, true, false);
  std::string file(128, '\0');
  file += "DICM";
  // The explicit size 4 is needed: from the literal alone the string would stop at the first null
  // and be empty.
  element(file, 0x0002, 0x0000, "UL", std::string("\0\0\0\0", 4), true, false);
  const std::uint32_t length = std::uint32_t(meta.size());
  // Overwrites the four placeholder bytes just appended, low byte first. For 1.2.840.10008.1.2.1,
  // 19 characters padded to 20 plus an 8-byte header give 28. Two bytes of length are enough for a
  // UID.
  file.replace(file.size() - 4, 4, std::string{char(length), char(length >> 8), 0, 0});
  file += meta;
  element(file, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.481.3", explicitVr, big);
  element(file, 0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.10.1234.9", explicitVr, big);
  // The nesting goes last because elements stand in ascending tag order and its group FFFA follows
  // 0008.
  return file + nesting;
}

TEST(SafeFiles, NestingDeeperThanTheLimitIsRefusedBeforeDcmtkReadsIt) {
  // The flags have to agree with the transfer syntax UID beside them, as smallFile writes the
  // bytes by the flags and the reader decodes them by the UID.
  const struct {
    const char* what;
    const char* syntax;
    bool explicitVr, big;
  } encodings[] = {
      {"explicit VR little endian", "1.2.840.10008.1.2.1", true, false},
      {"implicit VR little endian", "1.2.840.10008.1.2", false, false},
      {"explicit VR big endian", "1.2.840.10008.1.2.2", true, true},
  };
  TempFolder folder;
  for (const auto& encoding : encodings)
    for (const bool defined : {false, true})
      for (const std::size_t depth :
           {kMaxSequenceDepth, kMaxSequenceDepth + 1, std::size_t(10000)}) {
        SCOPED_TRACE(std::string(encoding.what) +
                     (defined ? ", defined lengths, " : ", undefined lengths, ") +
                     std::to_string(depth) + " levels");
        const std::filesystem::path file = folder / "nested.dcm";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read; each case overwrites the last.
        std::ofstream(file, std::ios::binary)
            << smallFile(encoding.syntax, encoding.explicitVr, encoding.big,
                         nestedSequences(depth, encoding.explicitVr, encoding.big, defined));
        const std::string message = errorOf([&] { readStructureSet(file); });
        const bool refused = message.find("nested more than 3000 deep") != std::string::npos;
        // Checks both sides of the limit: kMaxSequenceDepth levels are accepted, one more is
        // refused.
        EXPECT_EQ(refused, depth > kMaxSequenceDepth) << message;
        // Within the limit DCMTK reads the file: a structure set without ROIs.
        if (!refused) {
          EXPECT_EQ(message, "");
        }
      }
}

TEST(SafeFiles, DeeplyNestedStructureSetsAndSlicesAreRefusedWithOneLine) {
  TempFolder folder;
  const CtPhantom phantom;
  std::filesystem::create_directory(folder / "ct");
  const auto slices = test::writeCtSeries(folder / "ct", phantom);
  test::writeStructureSetFile(folder / "rs.dcm", phantom);
  // Appended bytes simply continue the data set, so their encoding has to be that of the fixture
  // files: explicit VR little endian.
  const std::string nesting = nestedSequences(10000, true, false, true);
  for (const std::filesystem::path& file : {folder / "rs.dcm", slices[2]})
    std::ofstream(file, std::ios::binary | std::ios::app) << nesting;
  const std::string rs = errorOf([&] { readStructureSet(folder / "rs.dcm"); });
  EXPECT_EQ(rs, (folder / "rs.dcm").string() +
                    ": sequences nested more than 3000 deep; the file is not read");
  // For a series the message names the slice at fault, not the folder that was asked for.
  const std::string series = errorOf([&] { readImageSeries(folder / "ct"); });
  EXPECT_EQ(series,
            slices[2].string() + ": sequences nested more than 3000 deep; the file is not read");
}

// Eight RLE slices whose headers claim 8192 x 8192 pixels while their fragments hold the small
// phantom: the series would take 2 GiB of values and the decoder's buffer on top.
TEST(SafeFiles, SeriesBeyondTheValueBudgetAreRefusedBeforeDecoding) {
  // Without the registered encoder, chooseRepresentation cannot produce RLE and the setup stops at
  // its assertion.
  DcmRLEEncoderRegistration::registerCodecs();
  TempFolder folder;
  CtPhantom phantom;
  // 8 slices x 8192 x 8192 x 4 bytes is exactly 2048 MiB, which alone would not exceed the limit.
  // The 128 MiB on top, one slice of two-byte pixels, makes the 2176 MiB of the message.
  phantom.slices = 8;
  for (const std::filesystem::path& path : test::writeCtSeries(folder.path(), phantom)) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    ASSERT_TRUE(file.getDataset()->chooseRepresentation(EXS_RLELossless, nullptr).good());
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_RLELossless).good());
    DcmFileFormat claimed;
    ASSERT_TRUE(claimed.loadFile(path.c_str()).good());
    claimed.getDataset()->putAndInsertUint16(DCM_Rows, 8192);
    claimed.getDataset()->putAndInsertUint16(DCM_Columns, 8192);
    ASSERT_TRUE(claimed.saveFile((path.string() + ".big").c_str(), EXS_RLELossless).good());
    // Replaces the slice under its own name, so the folder still holds eight files.
    std::filesystem::rename(path.string() + ".big", path);
  }
  const std::string message = errorOf([&] { readImageSeries(folder.path()); });
  EXPECT_NE(message.find("needs 2176 MiB for its values, more than the 2048 MiB that image values "
                         "may take in this process"),
            std::string::npos)
      << message;
  // A refused read has to give back whatever it claimed, or later reads would find less room.
  EXPECT_EQ(claimedValueBytes(), 0u);
}

TEST(SafeFiles, TheValueBudgetHoldsForEverySeriesOfTheProcess) {
  TempFolder folder;
  const CtPhantom phantom;
  test::writeCtSeries(folder.path(), phantom);
  const std::size_t bytes = phantom.columns * phantom.rows * phantom.slices * sizeof(float);
  {
    const ImageSeries series = readImageSeries(folder.path());
    // At least, not exactly: the claim may cover more than the values themselves.
    EXPECT_GE(claimedValueBytes(), bytes);
    // What another series holds is taken from what a new one may have.
    const ValueClaim rest = claimValueBytes(kMaxValueBytes - claimedValueBytes(), "the rest");
    // With the rest claimed the budget is full, so a second read of the same small series fails.
    EXPECT_NE(errorOf([&] { readImageSeries(folder.path()); }).find("MiB already held)"),
              std::string::npos);
  }
  // Leaving the block destroyed the series and the extra claim, which returns their bytes; the
  // read below then succeeds again.
  EXPECT_EQ(claimedValueBytes(), 0u);
  EXPECT_EQ(readImageSeries(folder.path()).values.size() * sizeof(float), bytes);
}

TEST(SafeFiles, FoldersWithLinkLoopsAndSubFoldersAreRead) {
  TempFolder folder;
  const CtPhantom phantom;
  std::filesystem::create_directories(folder / "export" / "ct");
  test::writeCtSeries(folder / "export" / "ct", phantom);
  // The target is relative to the link's own folder, so "again" is ct itself. Followed blindly, it
  // would descend without end and offer the same slices again.
  std::filesystem::create_directory_symlink(".", folder / "export" / "ct" / "again");
  // a and b point at each other and resolve to nothing, as does the dangling link after them.
  std::filesystem::create_symlink("b", folder / "export" / "a");
  std::filesystem::create_symlink("a", folder / "export" / "b");
  std::filesystem::create_symlink("gone", folder / "export" / "dangling");
  const ImageSeries series = readImageSeries(folder.path());
  // Each slice counts once despite the loop, and the broken links are not reported as skipped
  // files.
  EXPECT_EQ(series.geometry.size[2], phantom.slices);
  EXPECT_TRUE(series.skipped.empty());
}

TEST(SafeFiles, SkippedFilesMakeOneLine) {
  // Nothing skipped gives an empty line. At most three names are listed, while the count stays
  // complete: four files give "4 files", three names and an ellipsis.
  EXPECT_EQ(skippedLine({}), "");
  EXPECT_EQ(skippedLine({"a (not DICOM)"}), "1 file skipped: a (not DICOM)");
  EXPECT_EQ(skippedLine({"a (x)", "b (y)", "c (z)", "d (w)"}),
            "4 files skipped: a (x); b (y); c (z); ...");
}

}  // namespace
}  // namespace braxcso::dicom
