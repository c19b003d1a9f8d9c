// Reading, refusing and writing back RT Structure Sets written by the tests.
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "DicomDataset.h"
#include "DicomFixtures.h"
#include "DicomStructureSet.h"
#include "TestSupport.h"

namespace braxcso::dicom {
namespace {

using test::CtPhantom;
using test::errorOf;
using test::expectNear;
using test::TempFolder;

// Binary mode keeps each byte as stored, without newline translation. A file that cannot be opened
// yields an empty string, not an error.
std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Searches by ROI number, not position. The reference points into `set`, which has to outlive it;
// an unknown number throws, which fails the test with a message.
const Roi& roiNumbered(const StructureSet& set, long number) {
  for (const Roi& roi : set.rois)
    if (roi.number == number) return roi;
  throw std::runtime_error("no ROI " + std::to_string(number));
}

TEST(StructureSet, ReadsRoisAndContoursInWorldCoordinates) {
  for (const CtPhantom& phantom : {CtPhantom(), test::obliqueCtPhantom()}) {
    TempFolder folder;
    test::writeStructureSetFile(folder / "rs.dcm", phantom);
    const StructureSet set = readStructureSet(folder / "rs.dcm");
    EXPECT_EQ(set.frameOfReferenceUid, phantom.frameUid);
    EXPECT_EQ(set.studyInstanceUid, phantom.studyUid);
    // One UID is expected, however many slices of that series the set refers to.
    EXPECT_EQ(set.referencedSeriesUids, std::vector<std::string>{phantom.seriesUid});
    EXPECT_EQ(set.patient.id, "PH-0001");
    ASSERT_EQ(set.rois.size(), 3u);
    const Roi& body = roiNumbered(set, 1);
    EXPECT_EQ(body.name, "Body");
    EXPECT_EQ(body.colour, (std::array<int, 3>{255, 0, 0}));
    ASSERT_EQ(body.contours.size(), phantom.slices);
    for (std::size_t k = 0; k < phantom.slices; ++k) {
      const Contour& contour = body.contours[k];
      // The index is the contour's place in its ROI, counted from 0. Together with the ROI number
      // it is the key by which edits name a contour.
      EXPECT_EQ(contour.index, k);
      EXPECT_EQ(contour.type, ContourType::ClosedPlanar);
      const std::vector<Vec3> expected = test::ringPoints(phantom, k);
      // An assertion, not an expectation, because the loop below indexes both vectors by the
      // expected size.
      ASSERT_EQ(contour.points.size(), expected.size());
      for (std::size_t n = 0; n < expected.size(); ++n)
        expectNear(contour.points[n], expected[n], 1e-6, "ring point");
    }
    EXPECT_EQ(roiNumbered(set, 2).contours.at(0).type, ContourType::Point);
    // POINT contours are read like the others but cannot be edited; writeStructureSet refuses an
    // edit of one, as WritingRefusesAndLeavesNothingBehind checks.
    EXPECT_FALSE(isEditable(ContourType::Point));
    EXPECT_EQ(roiNumbered(set, 3).contours.at(0).type, ContourType::OpenPlanar);
    EXPECT_EQ(roiNumbered(set, 3).contours.at(0).points.size(), 4u);
  }
}

TEST(StructureSet, RefusesContoursThatDisagreeWithThemselves) {
  // Makes a hook that damages a single contour. The fixture hands the hook a ROI number, a contour
  // index and the contour's item; `change` runs when both match, so the rest of the set stays
  // valid and the error can come from nowhere else.
  auto contour = [](long roi, std::size_t index, auto change) {
    // Captures by copy because the returned hook outlives this call; references to roi, index and
    // change would dangle.
    return [=](long r, std::size_t i, DcmItem& item) {
      if (r == roi && i == index) change(item);
    };
  };
  auto set = [](const DcmTagKey& tag, const char* value) {
    return [=](DcmItem& item) { test::put(item, tag, value); };
  };
  // A change aimed at one fault keeps the rest consistent. ROI 3's contour has 4 points, so its
  // replacement texts hold 12 values and the count still agrees; the bad coordinate is then the
  // one thing wrong. "1\2\3\4" breaks the rule of three instead: one point and a value left over.
  const struct {
    const char* what;
    // Hooks that take data away use `delete item.remove(...)`: remove() detaches the element and
    // hands its ownership to the caller.
    test::ContourHook hook;
    // A fragment that the message has to contain. Sequence positions count from 0, so ROI number 1
    // appears as ROIContourSequence[0], but values count from 1: in "1\2\3\4\x5" the bad one is
    // value 5. Twelve ring points make the 36 values set against a count of 13.
    const char* message;
  } cases[] = {
      {"point count above the data", contour(1, 2, set(DCM_NumberOfContourPoints, "13")),
       "ROIContourSequence[0] > ContourSequence[2] > (3006,0050) ContourData: holds 12 points (36 "
       "values), but (3006,0046) NumberOfContourPoints says 13"},
      {"points where the count says none", contour(3, 0, set(DCM_NumberOfContourPoints, "0")),
       "(3006,0050) ContourData: holds 4 points (12 values), but (3006,0046) "
       "NumberOfContourPoints says 0"},
      {"data not a multiple of three", contour(3, 0, set(DCM_ContourData, "1\\2\\3\\4")),
       "(3006,0050) ContourData: 4 values, which are not whole points of x, y and z"},
      {"non-numeric coordinate",
       contour(3, 0, set(DCM_ContourData, "1\\2\\3\\4\\x5\\6\\7\\8\\9\\1\\2\\3")),
       "(3006,0050) ContourData: value 5 is not a finite number: \"x5\""},
      {"a line break in a coordinate, shown escaped so the message stays one line",
       contour(3, 0, set(DCM_ContourData, "1\\2\\3\\4\\5\n\\6\\7\\8\\9\\1\\2\\3")),
       "value 5 is not a finite number: \"5\\x0A\""},
      {"a coordinate beyond a kilometre",
       contour(3, 0, set(DCM_ContourData, "1\\2\\3\\4\\5\\6\\7\\8\\9\\1\\2e9\\3")),
       "value 11 is more than 1000000 mm from the origin"},
      {"infinite coordinate",
       contour(3, 0, set(DCM_ContourData, "1\\2\\3\\4\\5\\6\\7\\8\\inf\\1\\2\\3")),
       "value 9 is not a finite number: \"inf\""},
      {"data missing", contour(1, 1, [](DcmItem& item) { delete item.remove(DCM_ContourData); }),
       "(3006,0050) ContourData: missing, where Number of Contour Points is 12"},
      {"absurd point count", contour(1, 0, set(DCM_NumberOfContourPoints, "2000000000")),
       "(3006,0046) NumberOfContourPoints: 2000000000 is outside 0..1048576"},
      {"point count not a number", contour(1, 0, set(DCM_NumberOfContourPoints, "twelve")),
       "(3006,0046) NumberOfContourPoints: not an integer"},
      {"missing geometric type",
       contour(2, 0, [](DcmItem& item) { delete item.remove(DCM_ContourGeometricType); }),
       "ROIContourSequence[1] > ContourSequence[0] > (3006,0042) ContourGeometricType: missing"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    TempFolder folder;
    test::writeStructureSetFile(folder / "rs.dcm", CtPhantom(), row.hook);
    const std::string message = errorOf([&] { readStructureSet(folder / "rs.dcm"); });
    // rfind with position 0 matches at the start alone, so the message has to begin with the
    // file's path.
    EXPECT_EQ(message.rfind((folder / "rs.dcm").string() + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
}

TEST(StructureSet, RefusesFilesThatAreNoStructureSet) {
  TempFolder folder;
  CtPhantom phantom;
  phantom.slices = 1;
  const auto slices = test::writeCtSeries(folder.path(), phantom);
  test::writeStructureSetFile(folder / "rs.dcm", phantom);
  std::filesystem::copy_file(folder / "rs.dcm", folder / "cut.dcm");
  // Half a file still holds its beginning with the SOP Class UID. That is why isStructureSetFile
  // accepts it while readStructureSet, which needs the whole file, refuses it.
  std::filesystem::resize_file(folder / "cut.dcm",
                               std::filesystem::file_size(folder / "rs.dcm") / 2);
  // Opening and at once closing the stream creates a file of zero bytes.
  std::ofstream(folder / "empty.dcm");
  const struct {
    const char* what;
    std::filesystem::path path;
    const char* message;
    // What isStructureSetFile says, reading no further than the SOP Class UID: 1 a structure set,
    // 0 not one, -1 it throws what readStructureSet does.
    int isStructureSet;
  } cases[] = {
      {"an image", slices[0], "(0008,0016) SOPClassUID: 1.2.840.10008.5.1.4.1.1.2 is not an RT", 0},
      {"cut short", folder / "cut.dcm", "cut.dcm: cannot be read", 1},
      {"empty", folder / "empty.dcm", "empty.dcm: not a DICOM file", -1},
      {"a folder", folder.path(), "not a regular file", -1},
  };
  // The control case: the undamaged file is recognised, so the refusals below come from the other
  // files' own state.
  EXPECT_TRUE(isStructureSetFile(folder / "rs.dcm"));
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string message = errorOf([&] { readStructureSet(row.path); });
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
    // For -1 both functions have to fail with the same message, so a caller sees the same reason
    // whichever it calls first.
    if (row.isStructureSet >= 0)
      EXPECT_EQ(isStructureSetFile(row.path), row.isStructureSet == 1);
    else
      EXPECT_EQ(errorOf([&] { isStructureSetFile(row.path); }), message);
  }
}

// Edits of the written phantom set: ROI 1's third ring moved and reshaped, ROI 3's line redrawn
// with more points.
ContourEdits phantomEdits(const CtPhantom& phantom) {
  // Centre coordinates with nine decimals give values that ten significant digits cannot hold
  // exactly, so the round trip really rounds. The ring has 20 points where the stored one has 12,
  // which makes the point count change too.
  std::vector<Vec3> ring;
  for (int n = 0; n < 20; ++n) {
    const double angle = 2 * M_PI * n / 20;
    ring.push_back(test::phantomWorld(phantom, 11.123456789 + 5 * std::cos(angle),
                                      9.987654321 + 3 * std::sin(angle), 2));
  }
  // Seven points instead of the stored four, from column 2, row 3 to column 20, row 6, on slice 1.
  std::vector<Vec3> line;
  for (int n = 0; n < 7; ++n)
    line.push_back(test::phantomWorld(phantom, 2 + 3 * n, 3 + 0.5 * n, 1));
  // Keys are ROI number and contour index. ROI 3's line has index 0 although it lies on slice 1:
  // the index says nothing about the slice.
  return {{{1, 2}, ring}, {{3, 0}, line}};
}

TEST(StructureSet, WritesEditedContoursToANewInstanceAndCopiesTheRest) {
  for (const CtPhantom& phantom : {CtPhantom(), test::obliqueCtPhantom()}) {
    TempFolder folder;
    const std::filesystem::path input = folder / "rs.dcm", output = folder / "edited.dcm";
    test::writeStructureSetFile(input, phantom);
    // Taken before anything is read or written, so the later comparison covers both steps.
    const std::string inputBytes = bytesOf(input);
    const StructureSet original = readStructureSet(input);
    const ContourEdits edits = phantomEdits(phantom);
    // The returned UID is that of the new instance, which the file read back has to carry.
    const std::string uid = writeStructureSet(original, edits, output);

    EXPECT_EQ(bytesOf(input), inputBytes) << "the input is never touched";
    // The permissions any new file gets here, not the scratch file's 0600.
    std::ofstream(folder / "plain.txt") << "x";
    EXPECT_EQ(std::filesystem::status(output).permissions(),
              std::filesystem::status(folder / "plain.txt").permissions());
    const StructureSet edited = readStructureSet(output);
    EXPECT_EQ(edited.sopInstanceUid, uid);
    EXPECT_NE(uid, original.sopInstanceUid);
    EXPECT_EQ(edited.studyInstanceUid, original.studyInstanceUid);
    EXPECT_NE(edited.seriesInstanceUid, original.seriesInstanceUid) << "a new series";
    EXPECT_EQ(edited.frameOfReferenceUid, original.frameOfReferenceUid);
    EXPECT_EQ(edited.referencedSeriesUids, original.referencedSeriesUids);
    // Date and time are compared joined, so a change in either is enough, even when both instances
    // carry the same date.
    EXPECT_NE(edited.date + edited.time, original.date + original.time);
    ASSERT_EQ(edited.rois.size(), original.rois.size());
    for (std::size_t r = 0; r < original.rois.size(); ++r) {
      const Roi& before = original.rois[r];
      const Roi& after = edited.rois[r];
      EXPECT_EQ(after.number, before.number);
      EXPECT_EQ(after.name, before.name);
      EXPECT_EQ(after.colour, before.colour);
      ASSERT_EQ(after.contours.size(), before.contours.size());
      for (std::size_t c = 0; c < before.contours.size(); ++c) {
        // Looks the contour up by the ROI's number, not by r. Without an edit the original points
        // are expected, otherwise the points handed to the writer.
        const auto edit = edits.find({before.number, c});
        const std::vector<Vec3>& expected =
            edit == edits.end() ? before.contours[c].points : edit->second;
        const std::vector<Vec3>& got = after.contours[c].points;
        ASSERT_EQ(got.size(), expected.size()) << "ROI " << before.number << " contour " << c;
        // Below 100 mm, ten significant digits leave at least eight decimals, so rounding moves a
        // coordinate by at most 5e-9, well inside 1e-7. Unedited points get no tolerance, since
        // both files are read from the same text.
        for (std::size_t n = 0; n < got.size(); ++n) {
          // Ten significant digits of values below 100 mm.
          if (edit == edits.end())
            EXPECT_EQ(got[n], expected[n]);
          else
            expectNear(got[n], expected[n], 1e-7, "edited point");
        }
      }
    }
    // Contours that were not edited keep their stored text exactly.
    const auto rawBefore = test::rawContourData(input);
    const auto rawAfter = test::rawContourData(output);
    ASSERT_EQ(rawAfter.size(), rawBefore.size());
    for (std::size_t r = 0; r < rawBefore.size(); ++r)
      for (std::size_t c = 0; c < rawBefore[r].size(); ++c)
        if (edits.count({original.rois[r].number, c}) == 0) {
          EXPECT_EQ(rawAfter[r][c], rawBefore[r][c]);
        }
  }
}

TEST(StructureSet, AContourTooLongForExplicitVrIsWrittenInImplicitVr) {
  TempFolder folder;
  const CtPhantom phantom;
  test::writeStructureSetFile(folder / "rs.dcm", phantom);
  const StructureSet original = readStructureSet(folder / "rs.dcm");
  std::vector<Vec3> ring;
  // 2500 points make 7500 values. Explicit VR gives a decimal string a 16-bit length, at most
  // 65534 characters, or about 8.7 per value with its separator; ten significant digits and a
  // decimal point need more.
  for (int n = 0; n < 2500; ++n) {
    const double angle = 2 * M_PI * n / 2500;
    ring.push_back(test::phantomWorld(phantom, 12 + 7.123456789 * std::cos(angle),
                                      10 + 5.987654321 * std::sin(angle), 3));
  }
  writeStructureSet(original, {{{1, 3}, ring}}, folder / "long.dcm");
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile((folder / "long.dcm").c_str()).good());
  // Implicit VR stores each length in 32 bits, so the long text fits as an ordinary element.
  // getOriginalXfer tells the syntax the file was loaded in.
  EXPECT_EQ(file.getDataset()->getOriginalXfer(), EXS_LittleEndianImplicit);
  const StructureSet edited = readStructureSet(folder / "long.dcm");
  const std::vector<Vec3>& got = edited.rois.at(0).contours.at(3).points;
  ASSERT_EQ(got.size(), ring.size());
  for (std::size_t n = 0; n < ring.size(); ++n) expectNear(got[n], ring[n], 1e-7, "point");
  // A change of transfer syntax re-encodes the headers but must leave the text of an unedited
  // contour alone.
  EXPECT_EQ(test::rawContourData(folder / "long.dcm").at(0).at(2),
            test::rawContourData(folder / "rs.dcm").at(0).at(2));
}

TEST(StructureSet, ReadsContourDataStoredAsUnknownVrForItsLength) {
  // DCMTK, like other writers, stores a decimal string over 65534 characters in explicit VR as UN.
  TempFolder folder;
  const CtPhantom phantom;
  std::vector<Vec3> ring;
  std::ostringstream text;
  // Ten significant digits, as the writer uses, which bring the text over the 16-bit length.
  text.precision(10);
  for (int n = 0; n < 2500; ++n) {
    const double angle = 2 * M_PI * n / 2500;
    ring.push_back(
        test::phantomWorld(phantom, 12 + 7 * std::cos(angle), 10 + 5 * std::sin(angle), 3));
    // n + c is 0 for the very first value alone, so each later one is preceded by a backslash, the
    // separator of DICOM values.
    for (int c = 0; c < 3; ++c) text << (n + c == 0 ? "" : "\\") << ring.back()[c];
  }
  test::writeStructureSetFile(
      folder / "rs.dcm", phantom, [&](long roi, std::size_t index, DcmItem& item) {
        if (roi != 1 || index != 3) return;
        // The count has to change with the data; left at 12 it would contradict 2500 points and
        // the reader would refuse the contour.
        test::put(item, DCM_NumberOfContourPoints, std::to_string(ring.size()));
        test::put(item, DCM_ContourData, text.str());
      });
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile((folder / "rs.dcm").c_str()).good());
  DcmItem* contour = nullptr;
  // The pointers found here belong to `file` and stay valid while it lives. `contour` is used
  // twice: first for the ROI's item, then for the fourth contour inside it.
  ASSERT_TRUE(file.getDataset()->findAndGetSequenceItem(DCM_ROIContourSequence, contour, 0).good());
  ASSERT_TRUE(contour->findAndGetSequenceItem(DCM_ContourSequence, contour, 3).good());
  DcmElement* data = nullptr;
  ASSERT_TRUE(contour->findAndGetElement(DCM_ContourData, data).good());
  // Without this check the test could pass on an ordinary decimal string and prove nothing about
  // UN.
  ASSERT_EQ(data->ident(), EVR_UN) << "the premise: stored as UN";
  const StructureSet read = readStructureSet(folder / "rs.dcm");
  const std::vector<Vec3>& got = read.rois.at(0).contours.at(3).points;
  ASSERT_EQ(got.size(), ring.size());
  for (std::size_t n = 0; n < ring.size(); ++n) expectNear(got[n], ring[n], 1e-7, "point");
}

TEST(StructureSet, WritingRefusesAndLeavesNothingBehind) {
  TempFolder folder;
  const CtPhantom phantom;
  const std::filesystem::path input = folder / "rs.dcm", taken = folder / "taken.dcm";
  test::writeStructureSetFile(input, phantom);
  std::ofstream(taken) << "someone's file";
  const StructureSet original = readStructureSet(input);
  const ContourEdits good = phantomEdits(phantom);
  const double nan = std::nan("");
  // Starts as a valid ring; one point is then shifted by twice row x column, the direction
  // perpendicular to the slice, so a single point leaves the plane.
  std::vector<Vec3> bent = test::ringPoints(phantom, 0);
  bent[3] = bent[3] + phantom.row.cross(phantom.column) * 2.0;
  // Each row has one reason for refusal: edits that are good elsewhere go to a forbidden output,
  // or a bad edit goes to a free name. Index 6 lies past ROI 1's last ring, as contours count from
  // 0.
  const struct {
    const char* what;
    ContourEdits edits;
    // The input is also given as "./rs.dcm" inside the folder, so comparing path texts would not
    // recognise it; the refusal has to depend on which file the path leads to.
    std::filesystem::path output;
    bool overwrite;
    const char* message;
  } cases[] = {
      {"an existing file", good, taken, false, "taken.dcm: exists"},
      {"the input itself", good, input, false, "is the structure set's own file"},
      {"the input itself, even when overwriting is allowed", good, folder / "." / "rs.dcm", true,
       "is the structure set's own file"},
      {"a POINT contour",
       {{{2, 0}, {Vec3(1, 2, 3)}}},
       folder / "a.dcm",
       false,
       "(3006,0042) ContourGeometricType: the edit of ROI 2 contour 0 names a contour that is not "
       "editable"},
      {"no such contour",
       {{{1, 6}, test::ringPoints(phantom, 0)}},
       folder / "b.dcm",
       false,
       "the edit of ROI 1 contour 6 names no contour"},
      {"no such ROI",
       {{{9, 0}, test::ringPoints(phantom, 0)}},
       folder / "c.dcm",
       false,
       "the edit of ROI 9 contour 0 names no ROI"},
      {"a point that is not finite",
       {{{1, 0}, {Vec3(0, 0, 0), Vec3(nan, 1, 2)}}},
       folder / "d.dcm",
       false,
       "not finite"},
      {"no points", {{{1, 0}, {}}}, folder / "e.dcm", false, "has 0 points"},
      {"not planar", {{{1, 0}, bent}}, folder / "f.dcm", false, "is not planar"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string message = errorOf([&] {
      // Reuses the one `original` for each row, so a refused write must not have altered the set
      // in memory either.
      writeStructureSet(original, row.edits, row.output, {row.overwrite, ""});
    });
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
  // A refused write must not have truncated the existing file, which opening it for writing would
  // already do.
  EXPECT_EQ(bytesOf(taken), "someone's file");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    left.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // Neither an output such as a.dcm nor a scratch file may remain. This has to run before the
  // permitted overwrite below, which changes the folder.
  EXPECT_EQ(left, (std::vector<std::string>{"rs.dcm", "taken.dcm"}));

  // Asked to, it replaces the existing file.
  writeStructureSet(original, good, taken, {true, ""});
  // Seven points are those of the line in phantomEdits, so the old content really was replaced.
  EXPECT_EQ(readStructureSet(taken).rois.at(2).contours.at(0).points.size(), 7u);
}

TEST(StructureSet, PlaneFitFindsThePlaneWhateverThePointOrder) {
  const struct {
    const char* what;
    // For the tilted triangle, the edges (1, 0, 1) and (0, 1, 0) have the cross product (-1, 0,
    // 1). The figure eight's signed areas, -4 and +4, add up to zero, so a normal summed over the
    // edges vanishes although all four points lie at z = 2.
    std::vector<Vec3> points;
    Vec3 normal;  // up to sign; zero when there is no plane
    // The raised square's best plane runs through its mean point (2, 2, 0.25). Each corner is 2 /
    // sqrt(66), about 0.246, away from it, which equals 8 / sqrt(1056).
    double maxDistance;
  } cases[] = {
      {"square at z = 5", {{0, 0, 5}, {4, 0, 5}, {4, 4, 5}, {0, 4, 5}}, {0, 0, 1}, 0},
      {"tilted triangle", {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}}, Vec3(-1, 0, 1).normalized(), 0},
      {"figure eight, whose turns cancel",
       {{0, 0, 2}, {2, 2, 2}, {2, 0, 2}, {0, 2, 2}},
       {0, 0, 1},
       0},
      // Newell's normal of this one is (-1, -1, 8): worked out by hand from its four edges.
      {"square with one corner raised by 1",
       {{0, 0, 0}, {4, 0, 0}, {4, 4, 1}, {0, 4, 0}},
       Vec3(-1, -1, 8).normalized(),
       8 / std::sqrt(1056.0)},
      {"points on a line", {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}}, Vec3(0, 0, 0), 0},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, Vec3(0, 0, 0), 0},
  };
  for (const auto& row : cases) {
    // Every starting point, in both directions.
    for (std::size_t start = 0; start < row.points.size(); ++start)
      for (bool reversed : {false, true}) {
        SCOPED_TRACE(std::string(row.what) + ", from point " + std::to_string(start) +
                     (reversed ? ", reversed" : ""));
        // Rotates the list: start 1 turns points 0 1 2 3 into 1 2 3 0. With start 0 the second
        // part is empty.
        std::vector<Vec3> points(row.points.begin() + long(start), row.points.end());
        points.insert(points.end(), row.points.begin(), row.points.begin() + long(start));
        if (reversed) std::reverse(points.begin(), points.end());
        const PlaneFit fit = fitPlane(points);
        if (row.normal.lengthSquared() > 0) {
          // The sign of a normal depends on the direction of travel, so the absolute value is
          // compared; 1 means parallel unit vectors.
          EXPECT_NEAR(std::abs(fit.normal.dot(row.normal)), 1, 1e-12);
        } else if (row.maxDistance == 0) {
          // Points on a line fix no plane. The normal has to be exactly zero, not a normalised
          // rounding residue, so that callers can test for it.
          EXPECT_EQ(fit.normal, Vec3(0, 0, 0));
        }
        EXPECT_NEAR(fit.maxDistance, row.maxDistance, 1e-12);
      }
  }
}

TEST(StructureSet, GeometryForContoursHasASliceThroughEveryContourPlane) {
  for (const CtPhantom& phantom : {CtPhantom(), test::obliqueCtPhantom()}) {
    TempFolder folder;
    test::writeStructureSetFile(folder / "rs.dcm", phantom);
    const StructureSet set = readStructureSet(folder / "rs.dcm");
    const ImageGeometry g = geometryForContours(set, 0.5, 5);
    const Vec3 normal = phantom.row.cross(phantom.column);
    // Either sign of the slice direction is accepted, since contours fix a plane but not which
    // side comes first.
    EXPECT_NEAR(std::abs(g.orientation[2].dot(normal)), 1, 1e-9);
    // The spacing is not passed in; it has to be found from the distances between the contour
    // planes.
    EXPECT_NEAR(g.voxelSize[2], phantom.sliceSpacing, 1e-6);
    EXPECT_EQ(g.size[2], phantom.slices);
    EXPECT_EQ(g.voxelSize[0], 0.5);
    for (const Roi& roi : set.rois)
      for (const Contour& contour : roi.contours)
        for (const Vec3& p : contour.points) {
          const Vec3 d = p - g.origin;
          for (int axis = 0; axis < 3; ++axis) {
            // Projects the offset from the origin onto one axis and divides by the voxel size,
            // giving an index: with 0.5 mm voxels, 3 mm along the axis is 6. Indices refer to
            // voxel centres, hence the range 0 to size - 1 below.
            const double voxel = d.dot(g.orientation[axis]) / g.voxelSize[axis];
            EXPECT_GE(voxel, -1e-6);
            EXPECT_LE(voxel, double(g.size[axis] - 1) + 1e-6);
            if (axis == 2) {
              // In the slice direction the index has to be whole, so that each contour lies on a
              // slice and not between two.
              EXPECT_NEAR(voxel, std::round(voxel), 1e-6) << "on a slice plane";
            }
          }
        }
  }
}

// Decimal strings as files write them, and the odd ones: each reads as the nearest double (what
// strtod gives), and a Contour Data's most decimals come out of the same pass as its values.
TEST(StructureSet, DecimalStringsReadAsTheNearestDouble) {
  // A fixed seed makes each run use the same texts, so a failure can be repeated.
  std::mt19937 random(7);
  auto digits = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += char('0' + random() % 10);
    return text;
  };
  // Edge cases of form and precision: a signed zero, a missing digit on one side of the point,
  // blanks around the number. 9007199254740993 is 2^53 + 1, which no double holds, so it has to
  // round to 9007199254740992.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "-0.0",
                                    "1.",
                                    ".5",
                                    "-.5",
                                    "+2.25",
                                    " 3.5 ",
                                    "123456789012345",
                                    "1234567890123456",
                                    "0.1",
                                    "9007199254740993",
                                    "1.5e3",
                                    "2E-2",
                                    "0.000000000000000000000001"};
  for (int i = 0; i < 20000; ++i) {
    const int whole = int(random() % 9), fraction = int(random() % 12);
    std::string text = (random() % 2 ? "-" : "") + digits(whole);
    // With no whole digits at least one decimal is forced, so the text cannot be empty or a bare
    // sign: whole 0 and fraction 0 may give ".7".
    if (fraction > 0 || whole == 0) text += "." + digits(std::max(fraction, 1));
    // About one text in sixteen gets an exponent, from -20 to 19.
    if (random() % 16 == 0) text += "e" + std::to_string(int(random() % 40) - 20);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    double value = 0;
    ASSERT_TRUE(detail::parseDecimal(text.data(), text.data() + text.size(), value));
    const double expected = std::strtod(text.c_str(), nullptr);
    // Compares the bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " " << expected;
  }
  // strtod would accept several of these: it stops after "1.2" in "1.2.3", reads "0x10" as 16 and
  // knows "inf" and "nan". parseDecimal has to take the whole range as a plain decimal or return
  // false.
  for (const char* bad :
       {"", " ", "-", ".", "1.2.3", "1,5", "--1", "+-1", "1e", "0x10", "inf", "nan"}) {
    double value = 0;
    EXPECT_FALSE(detail::parseDecimal(bad, bad + std::strlen(bad), value)) << bad;
  }
  // Takes the texts three at a time, as Contour Data holds whole points. 15 fixed and 20000 random
  // texts make 6671 points; the last two are left out.
  for (std::size_t i = 0; i + 3 <= texts.size(); i += 3) {
    DcmItem item;
    const std::string data = texts[i] + "\\" + texts[i + 1] + "\\" + texts[i + 2];
    ASSERT_TRUE(item.putAndInsertString(DCM_ContourData, data.c_str()).good());
    // No count of decimals is negative, so a result that decimals() failed to set would not pass
    // for one.
    int most = -2;
    detail::decimals(item, DCM_ContourData, detail::Place("test"), 0, 3, &most);
    // mostDecimals works out the same figure by itself, which checks the one gathered while the
    // values were parsed.
    EXPECT_EQ(most, detail::mostDecimals(item, DCM_ContourData)) << data;
  }
}

}  // namespace
}  // namespace braxcso::dicom
