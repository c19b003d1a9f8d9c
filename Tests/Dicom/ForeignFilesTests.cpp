// Files no one here wrote, and the files we write checked by tools no one here wrote: Debian's
// pydicom test files compared with what pydicom itself reads in them, and written structure sets
// checked by pydicom and by dciodvfy (dicom3tools). Without pydicom or dciodvfy these tests skip,
// except when CI=true, where they fail.
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "DicomFixtures.h"
#include "DicomStructureSet.h"
#include "TestSupport.h"

namespace braxcso::dicom {
namespace {

using nlohmann::json;
using test::dciodvfyErrors;
using test::errorOf;
using test::expectNear;
using test::haveDciodvfy;
using test::quoted;
using test::TempFolder;

// Where Debian's package puts the files. A pydicom from elsewhere, such as one installed with pip,
// does not fill this folder, so the tests then count as lacking their tool.
const std::filesystem::path kPydicomFiles =
    "/usr/lib/python3/dist-packages/pydicom/data/test_files";
const char* const kPython = "/usr/bin/python3";

// True when Python imports both pydicom and numpy and the test files are there. The answer is kept
// in a static, so the interpreter is started for this question once per process; its error output
// is thrown away, as a missing module is an ordinary answer here.
bool havePydicom() {
  static const bool have =
      test::runCommand(std::string(kPython) + " -c 'import pydicom, numpy' 2>/dev/null").second ==
          0 &&
      std::filesystem::is_directory(kPydicomFiles);
  return have;
}

// Runs the probe script on `paths` and parses the JSON it prints. `command` goes to the shell
// unquoted, so it must be a plain word such as image, rtstruct or compare. A failed run is
// recorded by EXPECT_EQ without stopping; if it printed no valid JSON, json::parse then throws and
// ends the calling test.
json probe(const std::string& command, const std::vector<std::filesystem::path>& paths) {
  std::string line = std::string(kPython) + " " + quoted(BRAXCSO_DICOM_PROBE) + " " + command;
  for (const auto& path : paths) line += " " + quoted(path.string());
  const auto [output, status] = test::runCommand(line);
  EXPECT_EQ(status, 0) << line;
  return json::parse(output);
}

TEST(ForeignFiles, SlicesReadWithTheGeometryAndValuesPydicomReports) {
  REQUIRE_TOOL(havePydicom(), "python3-pydicom");
  // Each file, and the file pydicom reads for comparison: compressed and other encodings of
  // MR_small are compared with what pydicom reads in the plain one.
  const struct {
    const char* file;
    const char* reference;
  } cases[] = {
      {"CT_small.dcm", "CT_small.dcm"},
      {"MR_small.dcm", "MR_small.dcm"},
      {"MR_small_implicit.dcm", "MR_small.dcm"},
      {"MR_small_bigendian.dcm", "MR_small.dcm"},
      {"MR_small_padded.dcm", "MR_small.dcm"},
      {"MR_small_RLE.dcm", "MR_small.dcm"},
      {"MR_small_jpeg_ls_lossless.dcm", "MR_small.dcm"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file);
    const json expected = probe("image", {kPydicomFiles / row.reference});
    const ImageSeries series = readImageSeries(kPydicomFiles / row.file);
    const ImageGeometry& g = series.geometry;
    EXPECT_EQ(g.size[0], expected["columns"].get<std::size_t>());
    EXPECT_EQ(g.size[1], expected["rows"].get<std::size_t>());
    EXPECT_EQ(g.size[2], 1u);
    const auto& p = expected["position"];
    const auto& o = expected["orientation"];
    expectNear(g.origin, Vec3(p[0], p[1], p[2]), 1e-9, "origin");
    expectNear(g.orientation[0], Vec3(o[0], o[1], o[2]), 1e-9, "row direction");
    expectNear(g.orientation[1], Vec3(o[3], o[4], o[5]), 1e-9, "column direction");
    // Pixel Spacing gives the distance between rows first and between columns second, while
    // voxelSize[0] is the step along a row, so the indices cross.
    EXPECT_DOUBLE_EQ(g.voxelSize[0], expected["spacing"][1].get<double>());
    EXPECT_DOUBLE_EQ(g.voxelSize[1], expected["spacing"][0].get<double>());
    EXPECT_EQ(series.seriesInstanceUid, expected["seriesUid"].get<std::string>());
    if (expected["windowCenter"].is_null()) {
      EXPECT_FALSE(series.window.has_value());
    } else {
      ASSERT_TRUE(series.window.has_value());
      EXPECT_DOUBLE_EQ(series.window->center, expected["windowCenter"][0].get<double>());
      EXPECT_DOUBLE_EQ(series.window->width, expected["windowWidth"][0].get<double>());
    }
    // Whole numbers add up exactly in a double, so the sum is compared without a tolerance. Sum,
    // minimum and maximum would not notice values in the wrong order; the first values below do.
    double sum = 0;
    float low = series.values.at(0), high = series.values.at(0);
    for (float v : series.values) {
      sum += v;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    EXPECT_EQ(sum, expected["sum"].get<double>());
    EXPECT_EQ(low, expected["min"].get<double>());
    EXPECT_EQ(high, expected["max"].get<double>());
    for (std::size_t i = 0; i < expected["first"].size(); ++i)
      EXPECT_EQ(series.values[i], expected["first"][i].get<double>()) << "value " << i;
  }
}

TEST(ForeignFiles, DamagedAndUndecodableFilesGetOneClearLine) {
  const struct {
    const char* what;
    const char* file;
    // Chooses the reader: readStructureSet when true, readImageSeries when false. That is how
    // rtstruct.dcm, a readable structure set, comes to be refused here for want of pixels.
    bool structureSet;
    const char* message;
  } cases[] = {
      {"JPEG 2000 has no decoder in Debian's DCMTK", "MR_small_jp2klossless.dcm", false,
       "(7FE0,0010) PixelData: compressed as JPEG 2000"},
      {"pixel data cut short", "MR_truncated.dcm", false, "MR_truncated.dcm: cannot be read"},
      {"a plan cut short", "rtplan_truncated.dcm", true, "rtplan_truncated.dcm: cannot be read"},
      {"a plan is not a structure set", "rtplan.dcm", true,
       "(0008,0016) SOPClassUID: 1.2.840.10008.5.1.4.1.1.481.5 is not an RT Structure Set"},
      {"a structure set has no pixels", "rtstruct.dcm", false, "(7FE0,0010) PixelData: missing"},
  };
  // This test needs the files but no Python, so it asks for the folder alone instead of calling
  // havePydicom(). With false the macro skips, or on CI fails.
  if (!std::filesystem::is_directory(kPydicomFiles))
    REQUIRE_TOOL(false, "python3-pydicom's test files");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::filesystem::path path = kPydicomFiles / row.file;
    // The casts to void give both arms of the conditional one type, since the two readers return
    // different ones. errorOf catches DicomError alone, so an exception of another type escapes
    // and fails the test.
    const std::string message = errorOf(
        [&] { row.structureSet ? (void)readStructureSet(path) : (void)readImageSeries(path); });
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Checks the points of `set` against the contours pydicom reports.
void expectContoursAsPydicom(const StructureSet& set, const json& contours) {
  // Counts pydicom's contours as they are matched. The loop would not notice a contour that `set`
  // has and pydicom does not, so the count is compared with the set's total at the end.
  std::size_t seen = 0;
  for (const json& c : contours) {
    const Roi* roi = nullptr;
    for (const Roi& r : set.rois)
      if (r.number == c["roi"].get<long>()) roi = &r;
    ASSERT_NE(roi, nullptr);
    const Contour& contour = roi->contours.at(c["index"].get<std::size_t>());
    EXPECT_EQ(contour.geometricType, c["type"].get<std::string>());
    // pydicom's data is one flat list of x, y, z, so coordinate k of point n is at 3n + k: the y
    // of point 2 is element 7.
    ASSERT_EQ(contour.points.size() * 3, c["data"].size());
    for (std::size_t n = 0; n < contour.points.size(); ++n)
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(contour.points[n][k], c["data"][3 * n + k].get<double>());
    ++seen;
  }
  std::size_t total = 0;
  for (const Roi& r : set.rois) total += r.contours.size();
  EXPECT_EQ(seen, total);
}

TEST(ForeignFiles, StructureSetOpensAloneAsPydicomReadsIt) {
  REQUIRE_TOOL(havePydicom(), "python3-pydicom");
  const StructureSet set = readStructureSet(kPydicomFiles / "rtstruct.dcm");
  const json expected = probe("rtstruct", {kPydicomFiles / "rtstruct.dcm"});
  EXPECT_EQ(set.sopInstanceUid, expected["sopUid"].get<std::string>());
  ASSERT_EQ(set.rois.size(), expected["rois"].size());
  for (std::size_t r = 0; r < set.rois.size(); ++r) {
    EXPECT_EQ(set.rois[r].number, expected["rois"][r]["number"].get<long>());
    EXPECT_EQ(set.rois[r].name, expected["rois"][r]["name"].get<std::string>());
    const auto colour = expected["rois"][r]["colour"].get<std::array<int, 3>>();
    EXPECT_EQ(set.rois[r].colour, colour);
  }
  expectContoursAsPydicom(set, expected["contours"]);
  // Without its images it still gets a geometry whose slices pass through its contours.
  const ImageGeometry g = geometryForContours(set);
  // The slice number of the contour: its first point's distance from the origin along the normal,
  // in slice steps. With a step of 2.5 a point 7.5 along the normal gives 3, a whole number, so a
  // slice passes through it; 6 would give 2.4. The 1e-6 allows for rounding.
  for (const Contour& contour : set.rois[0].contours) {
    const double k = (contour.points[0] - g.origin).dot(g.orientation[2]) / g.voxelSize[2];
    EXPECT_NEAR(k, std::round(k), 1e-6);
    EXPECT_GE(k, -1e-6);
    EXPECT_LE(k, double(g.size[2] - 1) + 1e-6);
  }
}

// What an edit changes: the instance, the date and time, and each edited contour's data and count.
// The elements a written copy of `set` changes with `edits`: the new instance's UIDs, dates,
// equipment and approval, the review and the original equipment's elements the input holds, and
// each edited contour's data and count.
std::vector<std::string> expectedChanges(const StructureSet& set, const ContourEdits& edits) {
  // These are expected to change in each written copy, whatever the edits. The ones in `dropped`
  // differ: they count as changed only when the input holds them, so the input is loaded again to
  // look.
  std::vector<std::string> changes = {"(0008,0012)", "(0008,0013)", "(0008,0018)", "(0008,0021)",
                                      "(0008,0031)", "(0008,0070)", "(0018,1020)", "(0020,000E)",
                                      "(3006,0008)", "(3006,0009)", "(300E,0002)"};
  DcmFileFormat file;
  EXPECT_TRUE(file.loadFile(set.file.c_str()).good());
  const std::pair<DcmTagKey, const char*> dropped[] = {
      {DCM_StationName, "(0008,1010)"},        {DCM_ManufacturerModelName, "(0008,1090)"},
      {DCM_DeviceSerialNumber, "(0018,1000)"}, {DCM_ReviewDate, "(300E,0004)"},
      {DCM_ReviewTime, "(300E,0005)"},         {DCM_ReviewerName, "(300E,0008)"}};
  for (const auto& [tag, name] : dropped)
    if (file.getDataset()->tagExists(tag)) changes.push_back(name);
  for (const auto& [key, points] : edits) {
    // The ROI's place in set.rois serves as the item number in ROI Contour Sequence, counted from
    // 0, so each edit must name a ROI of the set. Contour 1 of the first ROI gives
    // (3006,0039)[0].(3006,0040)[1]. followed by the tag.
    std::size_t item = 0;
    while (set.rois[item].number != key.roiNumber) ++item;
    const std::string contour = "(3006,0039)[" + std::to_string(item) + "].(3006,0040)[" +
                                std::to_string(key.contourIndex) + "].";
    // Number of Contour Points is expected to change as well as Contour Data, because shrunk()
    // returns one point more than the contour had.
    changes.push_back(contour + "(3006,0046)");
    changes.push_back(contour + "(3006,0050)");
  }
  std::sort(changes.begin(), changes.end());
  return changes;
}

// An edit of a contour of `set`: its points pulled towards their centroid.
std::vector<Vec3> shrunk(const Contour& contour) {
  Vec3 centre;
  for (const Vec3& p : contour.points) centre += p;
  centre = centre / double(contour.points.size());
  std::vector<Vec3> points;
  for (const Vec3& p : contour.points) points.push_back(centre + (p - centre) * 0.8123456789);
  // One extra point, halfway between the centroid and the first point, so that the count has to be
  // rewritten too.
  points.push_back(centre + (contour.points[0] - centre) * 0.5);
  return points;
}

TEST(ForeignFiles, WrittenStructureSetsPassDciodvfyAndPydicomReadsTheEdits) {
  REQUIRE_TOOL(havePydicom(), "python3-pydicom");
  REQUIRE_TOOL(haveDciodvfy(), "dicom3tools (dciodvfy)");
  TempFolder folder;
  test::writeStructureSetFile(folder / "phantom.dcm", test::CtPhantom());
  const struct {
    const char* what;
    std::filesystem::path input;
  } cases[] = {
      {"the phantom set written by the tests", folder / "phantom.dcm"},
      {"pydicom's rtstruct.dcm (implicit VR, no file meta)", kPydicomFiles / "rtstruct.dcm"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const StructureSet set = readStructureSet(row.input);
    ContourEdits edits;
    edits[{set.rois[0].number, 1}] = shrunk(set.rois[0].contours.at(1));
    const std::filesystem::path output = folder / "edited.dcm";
    std::filesystem::remove(output);
    writeStructureSet(set, edits, output);

    // dciodvfy finds nothing wrong that it did not find in the input.
    EXPECT_EQ(dciodvfyErrors(output), dciodvfyErrors(row.input));
    const json compared = probe("compare", {row.input, output});
    EXPECT_EQ(compared["changed"].get<std::vector<std::string>>(), expectedChanges(set, edits));
    for (const json& c : compared["contours"]) {
      const auto edit = edits.find({c["roi"].get<long>(), c["index"].get<std::size_t>()});
      if (edit == edits.end()) continue;
      ASSERT_EQ(c["count"].get<std::size_t>(), edit->second.size());
      // A Decimal String has at most 16 characters, so long coordinates are rounded in the file.
      // The tolerance is 1e-8 of the value, or 1e-8 itself for values below 1: a coordinate of 100
      // may be off by 1e-6.
      for (std::size_t n = 0; n < edit->second.size(); ++n)
        for (std::size_t k = 0; k < 3; ++k)
          EXPECT_NEAR(c["data"][3 * n + k].get<double>(), edit->second[n][k],
                      1e-9 * std::max(1.0, std::abs(edit->second[n][k])) * 10);
    }
  }
  // The comparison in the loop allows errors the input already had; this one shows that the
  // phantom set has none, so its edited copy has to have none either.
  EXPECT_TRUE(dciodvfyErrors(folder / "phantom.dcm").empty());
}

}  // namespace
}  // namespace braxcso::dicom
