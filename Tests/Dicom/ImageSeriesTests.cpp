// Reading image series written by the tests: geometry, values and every refusal.
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "DicomError.h"
#include "DicomFixtures.h"
#include "DicomImageSeries.h"
#include "DicomStructureSet.h"
#include "TestSupport.h"

namespace braxcso::dicom {
namespace {

using test::CtPhantom;
using test::errorOf;
using test::expectNear;
using test::TempFolder;

// Checks a read series against the phantom it was written from. The ASSERTs return from this
// helper and not from the calling test, so after the first wrong voxel the rest of the series is
// not looked at, but the test goes on.
void expectSeriesMatches(const ImageSeries& series, const CtPhantom& phantom) {
  const ImageGeometry& g = series.geometry;
  // Must hold before the loops below, which index `values` by the phantom's size.
  ASSERT_EQ(g.size, (std::array<std::size_t, 3>{phantom.columns, phantom.rows, phantom.slices}));
  // The files are named in reverse order of position, so the origin is right only if the reader
  // sorted the slices.
  expectNear(g.origin, phantom.origin, 1e-6, "origin");
  expectNear(g.orientation[0], phantom.row, 1e-9, "row direction");
  expectNear(g.orientation[1], phantom.column, 1e-9, "column direction");
  // The first component is the step from column to column, so the column spacing comes first, the
  // other way round from Pixel Spacing in the file.
  expectNear(g.voxelSize, Vec3(phantom.columnSpacing, phantom.rowSpacing, phantom.sliceSpacing),
             1e-9, "voxel size");
  // Every voxel lands where the phantom puts it, with the phantom's value.
  for (std::size_t k = 0; k < phantom.slices; ++k)
    for (std::size_t j = 0; j < phantom.rows; ++j)
      for (std::size_t i = 0; i < phantom.columns; ++i) {
        // i runs fastest, then j, then k: in the default 24 x 20 slices, voxel (3, 4, 5) is at 3 +
        // 24 * (4 + 20 * 5) = 2499.
        const std::size_t index = i + phantom.columns * (j + phantom.rows * k);
        ASSERT_EQ(series.values[index], test::phantomHu(phantom, i, j, k))
            << i << " " << j << " " << k;
      }
  // In the default phantom this voxel is at (-9, -5.25, 42.5): the origin plus 3 x 0.5, 4 x 0.75
  // and 5 x 2.5. With a single slice, k = 5 lies outside the stack, yet the formula still holds
  // and so tests the slice spacing.
  expectNear(worldPosition(g, Vec3(3, 4, 5)), test::phantomWorld(phantom, 3, 4, 5), 1e-6,
             "voxel 3,4,5");
  ASSERT_TRUE(series.window.has_value());
  // CtPhantom has no field for the window or the patient's name, so these constants have to agree
  // with what writeCtSeries puts in the files.
  EXPECT_EQ(series.window->center, 40);
  EXPECT_EQ(series.window->width, 350);
  EXPECT_EQ(series.seriesInstanceUid, phantom.seriesUid);
  EXPECT_EQ(series.studyInstanceUid, phantom.studyUid);
  EXPECT_EQ(series.frameOfReferenceUid, phantom.frameUid);
  EXPECT_EQ(series.patient.name, "Phantom^Test");
  ASSERT_EQ(series.sopInstanceUids.size(), phantom.slices);
  for (std::size_t k = 0; k < phantom.slices; ++k)
    EXPECT_EQ(series.sopInstanceUids[k], test::sliceUid(phantom, k));
}

struct GeometryCase {
  const char* what;
  Vec3 row, column;
  double sliceSpacing;
};

TEST(ImageSeries, ReadsPhantomInWorldCoordinates) {
  const CtPhantom oblique = test::obliqueCtPhantom();
  // The coronal normal, (1,0,0) x (0,0,-1), is (0,1,0): its slices are stacked along y and share
  // their z, so a reader that ordered them by z would fail here.
  const GeometryCase cases[] = {
      {"axial", Vec3(1, 0, 0), Vec3(0, 1, 0), 2.5},
      {"axial with fine slices", Vec3(1, 0, 0), Vec3(0, 1, 0), 0.625},
      {"coronal", Vec3(1, 0, 0), Vec3(0, 0, -1), 3},
      {"oblique: tilted about x and turned about z", oblique.row, oblique.column, 1.25},
  };
  for (const GeometryCase& row : cases) {
    SCOPED_TRACE(row.what);
    // A new folder for each case, as slices left from the case before would be read along with the
    // new ones.
    TempFolder folder;
    CtPhantom phantom;
    phantom.row = row.row;
    phantom.column = row.column;
    phantom.sliceSpacing = row.sliceSpacing;
    test::writeCtSeries(folder.path(), phantom);
    const ImageSeries series = readImageSeries(folder.path());
    expectSeriesMatches(series, phantom);
    EXPECT_TRUE(series.skipped.empty());
  }
}

// Instance Numbers come with their slices, in slice order, whatever they count; a slice without
// one, or with one that is no number, has none and the series still reads.
TEST(ImageSeries, InstanceNumbersFollowTheirSlices) {
  TempFolder folder;
  CtPhantom phantom;
  test::writeCtSeries(folder.path(), phantom);
  // Slice k (in position order) gets 100 - 7k; the first slice none, the second an unreadable one.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    files.push_back(entry.path());
  for (const std::filesystem::path& file : files) {
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile(file.c_str()).good());
    DcmDataset& data = *format.getDataset();
    OFString uidText;
    ASSERT_TRUE(data.findAndGetOFString(DCM_SOPInstanceUID, uidText).good());
    const std::string uid = uidText.c_str();
    // The slice is found by its UID, because the numbers in the file names run against the
    // positions. Without a match k ends at phantom.slices, which the assertion below catches.
    std::size_t k = 0;
    while (k < phantom.slices && test::sliceUid(phantom, k) != uid) ++k;
    ASSERT_LT(k, phantom.slices);
    if (k == 0)
      data.findAndDeleteElement(DCM_InstanceNumber);
    else if (k == 1)
      ASSERT_TRUE(data.putAndInsertString(DCM_InstanceNumber, "x1").good());
    else
      ASSERT_TRUE(
          data.putAndInsertString(DCM_InstanceNumber, std::to_string(100 - 7 * long(k)).c_str())
              .good());
    ASSERT_TRUE(format.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
  }
  // For the six slices: none, none, 86, 79, 72, 65. The numbers fall as the position rises, so a
  // reader that sorted by Instance Number would turn the stack round.
  std::vector<std::optional<long>> expected;
  for (std::size_t k = 0; k < phantom.slices; ++k)
    expected.push_back(k < 2 ? std::nullopt : std::optional<long>(100 - 7 * long(k)));
  const ImageSeries series = readImageSeries(folder.path());
  EXPECT_EQ(series.instanceNumbers, expected);
}

TEST(ImageSeries, ReadsOneSliceFileAndSkipsOtherFilesOfAFolder) {
  TempFolder folder;
  CtPhantom phantom;
  phantom.slices = 1;
  const auto paths = test::writeCtSeries(folder.path(), phantom);
  // A single file: the slice spacing comes from Slice Thickness.
  expectSeriesMatches(readImageSeries(paths[0]), phantom);
  // A folder with a note and a structure set beside the slice reads the slice, skips the note
  // and lists the structure set apart.
  std::ofstream(folder / "README.txt") << "scanned on a phantom\n";
  test::writeStructureSetFile(folder / "rtstruct.dcm", phantom);
  const ImageSeries series = readImageSeries(folder.path());
  expectSeriesMatches(series, phantom);
  // The slice and the structure set are not among the skipped files; the note alone is, with the
  // reason in brackets.
  ASSERT_EQ(series.skipped.size(), 1u);
  EXPECT_EQ(series.skipped[0], (folder / "README.txt").string() + " (not DICOM)");
  EXPECT_EQ(series.structureSets, std::vector<std::filesystem::path>{folder / "rtstruct.dcm"});
}

// A folder's one structure set can be read by the scan that finds it, so that its file is parsed
// once; the set is then what reading its file gives. With several, or one that does not read, the
// scan keeps none, and reading them is left to readStructureSet.
TEST(ImageSeries, TheFoldersOneStructureSetIsReadByTheScan) {
  enum class Set { Good, Broken };
  struct Case {
    const char* what;
    std::vector<Set> sets;
    // Whether the scan is asked to read the set (readOnlyStructureSet); `kept` is whether
    // onlyStructureSet should then hold one.
    bool asked;
    bool kept;
  } cases[] = {
      {"one structure set", {Set::Good}, true, true},
      {"one, not asked for", {Set::Good}, false, false},
      {"two", {Set::Good, Set::Good}, true, false},
      {"one that does not read", {Set::Broken}, true, false},
      {"one that does not read and one that does", {Set::Broken, Set::Good}, true, false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    CtPhantom phantom;
    phantom.slices = 2;
    test::writeCtSeries(folder.path(), phantom);
    std::vector<std::filesystem::path> files;
    // The names rise with i, so `files` is in the order in which structureSets is expected to list
    // them.
    for (std::size_t i = 0; i < c.sets.size(); ++i) {
      files.push_back(folder / ("rtstruct-" + std::to_string(i) + ".dcm"));
      test::writeStructureSetFile(files.back(), phantom, [&](long, std::size_t, DcmItem& item) {
        // The fixture's contours have 12, 1 or 4 points, so a count of 5 fits none of them and the
        // set does not read.
        if (c.sets[i] == Set::Broken) test::put(item, DCM_NumberOfContourPoints, "5");
      });
    }
    SeriesChoice choice;
    choice.readOnlyStructureSet = c.asked;
    const ImageSeries series = readImageSeries(folder.path(), choice);
    EXPECT_EQ(series.structureSets, files) << c.what;
    ASSERT_EQ(series.onlyStructureSet != nullptr, c.kept) << c.what;
    if (!c.kept) continue;
    const StructureSet read = readStructureSet(files[0]);
    const StructureSet& kept = *series.onlyStructureSet;
    EXPECT_EQ(kept.file, read.file);
    EXPECT_EQ(kept.sopInstanceUid, read.sopInstanceUid);
    EXPECT_EQ(kept.referencedImageUids, read.referencedImageUids);
    ASSERT_EQ(kept.rois.size(), read.rois.size());
    for (std::size_t r = 0; r < read.rois.size(); ++r) {
      EXPECT_EQ(kept.rois[r].name, read.rois[r].name);
      ASSERT_EQ(kept.rois[r].contours.size(), read.rois[r].contours.size());
      for (std::size_t k = 0; k < read.rois[r].contours.size(); ++k) {
        const std::vector<Vec3>& a = kept.rois[r].contours[k].points;
        const std::vector<Vec3>& b = read.rois[r].contours[k].points;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
          for (int d = 0; d < 3; ++d) EXPECT_EQ(a[i][d], b[i][d]) << r << " " << k << " " << i;
      }
    }
  }
}

TEST(ImageSeries, SeveralSeriesAreListedAndOneCanBeChosen) {
  TempFolder folder;
  CtPhantom first, second;
  // Study and frame of reference stay the same, so the series are told apart by this UID. The
  // other origin makes a slice taken from the wrong series show in expectSeriesMatches.
  second.seriesUid = "1.2.826.0.1.3680043.10.1234.7";
  second.origin = Vec3(0, 0, 100);
  test::writeCtSeries(folder.path(), first);
  // The second series' files get other names.
  TempFolder other;
  // Both series use the names slice-NNN.dcm, and copy_file throws when its target exists; the
  // prefix keeps them apart in one folder.
  for (const auto& path : test::writeCtSeries(other.path(), second))
    std::filesystem::copy_file(path, folder / ("b-" + path.filename().string()));
  const std::string message = errorOf([&] { readImageSeries(folder.path()); });
  EXPECT_NE(message.find("2 series"), std::string::npos) << message;
  EXPECT_NE(message.find(first.seriesUid + " (CT, 6 slices"), std::string::npos) << message;
  EXPECT_NE(message.find(second.seriesUid), std::string::npos) << message;
  expectSeriesMatches(readImageSeries(folder.path(), {second.seriesUid}), second);
  EXPECT_NE(errorOf([&] { readImageSeries(folder.path(), {"1.2.3"}); }).find("no series 1.2.3"),
            std::string::npos);
}

TEST(ImageSeries, CompressedSlicesReadAsTheUncompressedOnes) {
  // DCMTK compresses only with encoders registered beforehand, and without them
  // chooseRepresentation below would fail. The registration holds for the whole process.
  DJEncoderRegistration::registerCodecs();
  DJLSEncoderRegistration::registerCodecs();
  DcmRLEEncoderRegistration::registerCodecs();
  // All three are lossless, so the values are compared exactly, as for the uncompressed slices.
  const struct {
    const char* what;
    E_TransferSyntax xfer;
  } cases[] = {
      {"RLE", EXS_RLELossless},
      {"JPEG lossless, first-order prediction", EXS_JPEGProcess14SV1},
      {"JPEG-LS lossless", EXS_JPEGLSLossless},
  };
  CtPhantom phantom;
  phantom.slices = 32;  // decoded on several threads where there are cores for them
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    test::writeCtSeries(folder.path(), phantom);
    // The fixture saves in explicit VR little endian; save each slice again compressed.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(entry.path().c_str()).good());
      ASSERT_TRUE(file.getDataset()->chooseRepresentation(row.xfer, nullptr).good());
      ASSERT_TRUE(file.saveFile(entry.path().c_str(), row.xfer).good());
    }
    expectSeriesMatches(readImageSeries(folder.path()), phantom);
  }
}

TEST(ImageSeries, StoredValuesOfEveryWidthBecomeModalityValues) {
  const struct {
    const char* what;
    int bitsAllocated, bitsStored;
    bool isSigned;
    const char *slope, *intercept;
  } cases[] = {
      {"12 of 16 bits, signed, other bits of each word set", 16, 12, true, "1", "0"},
      {"16 bits unsigned, integer intercept", 16, 16, false, "1", "-1024"},
      {"16 bits signed, fractional slope", 16, 16, true, "0.25", "-3.5"},
      {"8 bits unsigned, slope and intercept", 8, 8, false, "2.5", "-100"},
  };
  CtPhantom phantom;
  phantom.slices = 2;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // Word n of slice k: a spread of raw values, with bits above the stored ones set.
    auto raw = [&](std::size_t n, std::size_t k) {
      // The multipliers spread the values over n and k. The shift leaves 25 bits, more than the 16
      // the mask keeps at most, so the whole allocated width is used, including bits above the
      // stored ones.
      const std::uint32_t all = std::uint32_t(n * 2654435761u + k * 40503u) >> 7;
      return all & ((std::uint32_t(1) << row.bitsAllocated) - 1);
    };
    auto expected = [&](std::size_t n, std::size_t k) {
      // Only the low bitsStored bits count, and for signed data the highest of them is the sign.
      // With 12 of 16 bits, a word 0xABCD keeps 0xBCD = 3021, which is at least 2048 and so means
      // 3021 - 4096 = -1075.
      long stored = long(raw(n, k) % (1u << row.bitsStored));
      if (row.isSigned && stored >= (1L << (row.bitsStored - 1))) stored -= 1L << row.bitsStored;
      // Rescaled in double and rounded to float once, so that the reader's floats can be compared
      // exactly: a stored -10 with slope 0.25 and intercept -3.5 gives -6.
      return float(double(stored) * std::stod(row.slope) + std::stod(row.intercept));
    };
    TempFolder folder;
    test::writeCtSeries(folder.path(), phantom, [&](std::size_t k, DcmDataset& d) {
      // The elements that say how to read the pixels are replaced along with the data, since the
      // two have to agree. High Bit is one below Bits Stored, which puts the stored bits at the
      // low end of the word.
      test::put(d, DCM_BitsAllocated, std::to_string(row.bitsAllocated));
      test::put(d, DCM_BitsStored, std::to_string(row.bitsStored));
      test::put(d, DCM_HighBit, std::to_string(row.bitsStored - 1));
      test::put(d, DCM_PixelRepresentation, row.isSigned ? "1" : "0");
      test::put(d, DCM_RescaleSlope, row.slope);
      test::put(d, DCM_RescaleIntercept, row.intercept);
      const std::size_t count = phantom.rows * phantom.columns;
      if (row.bitsAllocated == 8) {
        std::vector<Uint8> bytes(count);
        for (std::size_t n = 0; n < count; ++n) bytes[n] = Uint8(raw(n, k));
        ASSERT_TRUE(d.putAndInsertUint8Array(DCM_PixelData, bytes.data(), count).good());
      } else {
        std::vector<Uint16> words(count);
        for (std::size_t n = 0; n < count; ++n) words[n] = Uint16(raw(n, k));
        ASSERT_TRUE(d.putAndInsertUint16Array(DCM_PixelData, words.data(), count).good());
      }
    });
    const ImageSeries series = readImageSeries(folder.path());
    const std::size_t count = phantom.rows * phantom.columns;
    ASSERT_EQ(series.values.size(), count * phantom.slices);
    for (std::size_t k = 0; k < phantom.slices; ++k)
      for (std::size_t n = 0; n < count; ++n)
        ASSERT_EQ(series.values[k * count + n], expected(n, k)) << "slice " << k << " value " << n;
  }
}

struct RefusalCase {
  const char* what;
  test::SliceHook hook;
  const char* message;  // a part of the one-line message
};

TEST(ImageSeries, RefusesStacksThatAreNotOneRegularVolume) {
  // Limits a hook to one slice and leaves the others as the fixture made them, so that the stack
  // is wrong in a single place.
  auto at = [](std::size_t slice, test::SliceHook hook) {
    return [slice, hook](std::size_t k, DcmDataset& data) {
      if (k == slice) hook(k, data);
    };
  };
  // Puts a slice's first voxel at `p`, whichever slice it is called for. Ten digits are written,
  // as the stream's usual six could round a position.
  auto moveTo = [](const Vec3& p) {
    return [p](std::size_t, DcmDataset& data) {
      std::ostringstream text;
      text.precision(10);
      text << p[0] << "\\" << p[1] << "\\" << p[2];
      test::put(data, DCM_ImagePositionPatient, text.str());
    };
  };
  const CtPhantom phantom;
  // The default slices lie 2.5 apart, at z = 30 to 42.5. Moving slice 5 to place 6 leaves a gap of
  // 5, twice the step; place 5.3 gives a gap of 3.25, which is no multiple; place 4 puts it on
  // slice 4. In the cases that remove an element, the delete is needed because DCMTK's remove
  // hands the element to the caller.
  const RefusalCase cases[] = {
      {"mixed sizes", at(3, [](std::size_t, DcmDataset& d) { test::put(d, DCM_Rows, "19"); }),
       "(0028,0010) Rows: mixed sizes in one series"},
      {"gantry tilt: each slice shifted along y",
       [&](std::size_t k, DcmDataset& d) {
         // Each slice moves 0.4 rows, or 0.3 mm, further along y than the one before, so the
         // spacing is even but the stack leans away from the slice normal.
         moveTo(test::phantomWorld(phantom, 0, 0.4 * double(k), double(k)))(k, d);
       },
       "gantry tilt"},
      {"a missing slice", at(5, moveTo(test::phantomWorld(phantom, 0, 0, 6))), "missing slices"},
      {"uneven spacing", at(5, moveTo(test::phantomWorld(phantom, 0, 0, 5.3))),
       "uneven slice spacing"},
      {"two slices at one place", at(5, moveTo(test::phantomWorld(phantom, 0, 0, 4))),
       "at the same position"},
      {"mixed orientations",
       at(2,
          [](std::size_t, DcmDataset& d) {
            // (0, 0.8, 0.6) has length 1 and is at right angles to the row, so this orientation is
            // valid by itself; it is refused for differing from the other slices.
            test::put(d, DCM_ImageOrientationPatient, "1\\0\\0\\0\\0.8\\0.6");
          }),
       "mixed orientations"},
      {"mixed pixel spacings",
       at(2, [](std::size_t, DcmDataset& d) { test::put(d, DCM_PixelSpacing, "0.75\\0.6"); }),
       "(0028,0030) PixelSpacing: mixed pixel spacings"},
      {"no pixel data in any slice: every file is skipped, so there is no image",
       [](std::size_t, DcmDataset& d) { delete d.remove(DCM_PixelData); }, "no DICOM image files"},
      {"short pixel data",
       at(1,
          [](std::size_t, DcmDataset& d) {
            // Ten 16-bit words are the 20 bytes of the message; a full slice is 20 x 24 x 2 = 960.
            Uint16 few[10] = {};
            d.putAndInsertUint16Array(DCM_PixelData, few, 10);
          }),
       "(7FE0,0010) PixelData: 20 bytes where 20 x 24 values need 960"},
      {"absurd rows", at(0, [](std::size_t, DcmDataset& d) { test::put(d, DCM_Rows, "65535"); }),
       "(0028,0010) Rows: 65535 is outside 1..8192"},
      {"orientation not orthogonal",
       at(0,
          [](std::size_t, DcmDataset& d) {
            // Both directions have length 1 to three decimals, but their dot product is 0.5
            // instead of 0: they are 60 degrees apart.
            test::put(d, DCM_ImageOrientationPatient, "1\\0\\0\\0.5\\0.866\\0");
          }),
       "(0020,0037) ImageOrientationPatient: the row and column directions"},
      {"non-numeric position",
       at(0,
          [](std::size_t, DcmDataset& d) { test::put(d, DCM_ImagePositionPatient, "1\\abc\\3"); }),
       "(0020,0032) ImagePositionPatient: value 2 is not a finite number: \"abc\""},
      {"non-finite spacing",
       at(0, [](std::size_t, DcmDataset& d) { test::put(d, DCM_PixelSpacing, "nan\\0.5"); }),
       "(0028,0030) PixelSpacing: value 1 is not a finite number"},
      {"missing orientation",
       at(0, [](std::size_t, DcmDataset& d) { delete d.remove(DCM_ImageOrientationPatient); }),
       "(0020,0037) ImageOrientationPatient: missing"},
      {"multi-frame",
       at(0, [](std::size_t, DcmDataset& d) { test::put(d, DCM_NumberOfFrames, "4"); }),
       "only single-frame slices"},
      {"colour", at(0, [](std::size_t, DcmDataset& d) { test::put(d, DCM_SamplesPerPixel, "3"); }),
       "(0028,0002) SamplesPerPixel: 3"},
  };
  for (const RefusalCase& row : cases) {
    TempFolder folder;
    test::writeCtSeries(folder.path(), phantom, row.hook);
    // Every refusal comes with the headers, before any value is decoded.
    for (const bool later : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (later ? ", values later" : ""));
      SeriesChoice choice;
      choice.valuesLater = later;
      const std::string message = errorOf([&] { readImageSeries(folder.path(), choice); });
      EXPECT_NE(message.find(row.message), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      // rfind with position 0 looks at the start of the string alone, so the message has to begin
      // with the folder's path.
      EXPECT_EQ(message.rfind(folder.path().string(), 0), 0u) << "names the file: " << message;
    }
  }
}

TEST(ImageSeries, RefusesFilesThatAreNotDicomOrCutShort) {
  TempFolder folder;
  CtPhantom phantom;
  phantom.slices = 1;
  const auto paths = test::writeCtSeries(folder.path(), phantom);
  const std::uintmax_t size = std::filesystem::file_size(paths[0]);
  std::ofstream(folder / "text.dcm") << "not an image at all, just some words\n";
  std::filesystem::copy_file(paths[0], folder / "cut.dcm");
  // A slice has 24 x 20 x 2 = 960 bytes of pixel data at its end, so losing 100 bytes cuts into
  // them and leaves the headers whole.
  std::filesystem::resize_file(folder / "cut.dcm", size - 100);
  const struct {
    const char* what;
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {"text", folder / "text.dcm", "text.dcm: not a DICOM file"},
      {"cut short in the pixel data", folder / "cut.dcm", "cut.dcm: cannot be read"},
      {"missing", folder / "none.dcm", "none.dcm: no such file"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string message = errorOf([&] { readImageSeries(row.path); });
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
  // In a folder, a damaged DICOM file is an error, not a skipped file.
  std::filesystem::remove(folder / "text.dcm");
  EXPECT_NE(errorOf([&] { readImageSeries(folder.path()); }).find("cut.dcm: cannot be read"),
            std::string::npos);
}

// The series read with its values left for later, and then decoded.
ImageSeries readLater(const std::filesystem::path& path, SeriesChoice choice) {
  choice.valuesLater = true;
  ImageSeries series = readImageSeries(path, choice);
  // Both arrays stay empty until decodeValues fills one of them; pendingSlices going to null
  // afterwards marks that nothing is left to decode.
  EXPECT_TRUE(series.values.empty() && series.codes.empty());
  EXPECT_GT(claimedValueBytes(), 0u) << "the budget is taken with the headers";
  decodeValues(series);
  EXPECT_EQ(series.pendingSlices, nullptr);
  return series;
}

// Kept as stored, the values are half the memory and read as the floats would, bit for bit; read
// later (on several threads, where there are cores for them), they are the same again.
TEST(ImageSeries, StoredValuesReadAsTheFloatsWould) {
  // Gives every slice the same slope and intercept, as codes need one pair for the whole series.
  auto everySlice = [](const char* slope, const char* intercept) {
    return [=](std::size_t, DcmDataset& d) {
      test::put(d, DCM_RescaleSlope, slope);
      test::put(d, DCM_RescaleIntercept, intercept);
    };
  };
  const struct {
    const char* what;
    test::SliceHook hook;
    // Whether the values can stay as stored codes when keepStored asks for it. A slice with a
    // slope of its own rules that out, and the series then comes as floats.
    bool stored;
  } cases[] = {
      {"signed 16 bits, integer intercept", {}, true},
      {"a fractional slope and intercept", everySlice("0.37", "-1024.25"), true},
      {"unsigned 12 bits in 16",
       [](std::size_t, DcmDataset& d) {
         test::put(d, DCM_PixelRepresentation, "0");
         test::put(d, DCM_BitsStored, "12");
         test::put(d, DCM_HighBit, "11");
       },
       true},
      {"a slope of its own on one slice: floats",
       [](std::size_t k, DcmDataset& d) {
         if (k == 3) test::put(d, DCM_RescaleSlope, "2");
       },
       false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    CtPhantom phantom;
    phantom.slices = 40;  // enough for a few decoding threads
    test::writeCtSeries(folder.path(), phantom, row.hook);
    const ImageSeries floats = readImageSeries(folder.path());
    SeriesChoice choice;
    choice.keepStored = true;
    const ImageSeries stored = readImageSeries(folder.path(), choice);
    ASSERT_EQ(stored.codes.empty(), !row.stored);
    // Rows reversed over the whole volume, floats or codes, as the reader hands them to a view
    // that draws y upwards.
    choice.rowsReversed = true;
    // keepStored is still set from above, so this series holds codes wherever `stored` does, and
    // floats in the last case.
    const ImageSeries reversed = readImageSeries(folder.path(), choice);
    for (const ImageSeries* now : {&floats, &stored, &reversed}) {
      SeriesChoice same;
      // Rebuilds the choice each of the three was read with: neither option for `floats`,
      // keepStored for `stored`, and both for `reversed`.
      same.keepStored = now != &floats;
      same.rowsReversed = now == &reversed;
      const ImageSeries later = readLater(folder.path(), same);
      EXPECT_EQ(later.values, now->values);
      EXPECT_EQ(later.codes, now->codes);
      EXPECT_EQ(later.inCodes, now->inCodes);
    }
    const std::size_t columns = floats.geometry.size[0];
    const std::size_t rows = floats.values.size() / columns;
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t i = 0; i < columns; ++i) {
        // Row r comes from row 799 - r of the volume's 20 x 40 = 800, so the order of the slices
        // turns round with the rows: the first row out is row 19 of slice 39. Columns keep their
        // order.
        const std::size_t from = i + columns * (rows - 1 - r), to = i + columns * r;
        if (row.stored)
          ASSERT_EQ(reversed.codes[to], stored.codes[from]) << r << " " << i;
        else
          ASSERT_EQ(reversed.values[to], floats.values[from]) << r << " " << i;
      }
    if (!row.stored) {
      EXPECT_EQ(stored.values, floats.values);
      continue;
    }
    EXPECT_TRUE(stored.values.empty());
    ASSERT_EQ(stored.codes.size(), floats.values.size());
    // The conversion a user of the codes has to make: in double, offset first, then slope and
    // intercept, rounded to float at the end. A code that is 100 after the offset gives 100 x 0.37
    // - 1024.25 = -987.25 in the second case.
    for (std::size_t i = 0; i < floats.values.size(); ++i)
      ASSERT_EQ(static_cast<float>((double(stored.codes[i]) + stored.codeOffset) * stored.slope +
                                   stored.intercept),
                floats.values[i])
          << i;
  }
}

// Pixel data that goes bad between reading the headers and decoding it (the file cut short or
// removed) is an error naming the file, and the series keeps no values.
TEST(ImageSeries, PixelDataDecodedLaterReportsWhatWentWrong) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* message;
  } cases[] = {
      {"cut short", [](const auto& file) { std::filesystem::resize_file(file, 400); },
       "(7FE0,0010) PixelData: cannot be read"},
      {"removed", [](const auto& file) { std::filesystem::remove(file); },
       "(7FE0,0010) PixelData: cannot be read"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    CtPhantom phantom;
    phantom.slices = 24;
    phantom.columns = 64;  // pixel data large enough to stay in the file until it is decoded
    // A slice now has 64 x 48 x 2 = 6144 bytes of pixel data, against 960 in the default phantom;
    // cut to 400 bytes, the file keeps too little for them.
    phantom.rows = 48;
    const std::vector<std::filesystem::path> paths = test::writeCtSeries(folder.path(), phantom);
    SeriesChoice choice;
    choice.valuesLater = true;
    ImageSeries series = readImageSeries(folder.path(), choice);
    // Spoiled after the headers were read without complaint. Slice 17 has intact slices before and
    // after it among the 24, so the message has to pick out the right file.
    row.spoil(paths[17]);
    const std::string message = errorOf([&] { decodeValues(series); });
    EXPECT_EQ(message.rfind(paths[17].string() + ": " + row.message, 0), 0u) << message;
    EXPECT_TRUE(series.values.empty() && series.codes.empty());
    decodeValues(series);  // nothing is left to decode: no second try, no second error
  }
}

}  // namespace
}  // namespace braxcso::dicom
