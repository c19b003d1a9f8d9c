// braxcso replay on scenes made from the DICOM tests' CT phantom and structure set: an edit
// through the plug-in comes back in the written structure set and nothing else changes, and every
// refusal is one line with nothing written.
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "Commands.h"
#include "DicomStructureSet.h"
#include "Support/DicomSceneFixture.h"
#include "dicom/SceneDicom.h"
#include "image/SliceRaster.h"
#include "session/Plugin.h"
#include "view/ViewDocument.h"

namespace braxcso {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::DicomSceneFixture;

constexpr std::size_t kEditedRing = 2;  // slice of the ring the stroke redraws (ROI 1, index 2)

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeJson(const fs::path& path, const json& document) {
  std::ofstream(path) << document.dump(1);
}

// Every file under `folder`, with its content.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder)] = readAll(e.path());
  return files;
}

struct ReplayRun {
  int status = 0;
  std::string out, err;
};
ReplayRun replay(std::vector<std::string> args) {
  args.insert(args.end(), {"--plugin", BRAXCSO_PLUGIN_PATH});
  std::ostringstream out, err;
  ReplayRun run;
  run.status = runReplayCommand(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

struct ReplayOnDicom : ::testing::Test, DicomSceneFixture {
  // A scene naming the files relative to itself, selecting the ring the stroke redraws.
  json editScene() const {
    return {{"dicom",
             {{"series", "ct"},
              {"structureSet", "rs.dcm"},
              {"select", {{"roi", "Body"}, {"contour", kEditedRing}}}}},
            {"events", test::eventsJson(test::bulgeStroke(phantom, kEditedRing))}};
  }
  fs::path scene = folder / "edit.json";
  fs::path output = folder / "out" / "edited.dcm";
  void SetUp() override {
    writeJson(scene, editScene());
    fs::create_directories(output.parent_path());
  }
};

TEST_F(ReplayOnDicom, TheEditComesBackInTheWrittenStructureSetAndNothingElseChanges) {
  const fs::path result = folder / "out" / "result.json";
  const ReplayRun run =
      replay({scene.string(), "--rtstruct-out", output.string(), "--out", result.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("edits: 1 applied, 0 refused"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("structure set: 1 contour edited"), std::string::npos) << run.out;

  // The edited ring holds the contour the replay made, within the written decimals; it lies in
  // the ring's plane.
  const json edited = json::parse(readAll(result))["contours"][kEditedRing];
  ASSERT_TRUE(edited["changed"].get<bool>());
  const dicom::StructureSet original = dicom::readStructureSet(structureSet);
  const dicom::StructureSet written = dicom::readStructureSet(output);
  EXPECT_NE(written.sopInstanceUid, original.sopInstanceUid);
  EXPECT_NE(written.seriesInstanceUid, original.seriesInstanceUid) << "a new series";
  const std::vector<dicom::Vec3>& points = written.rois[0].contours[kEditedRing].points;
  ASSERT_EQ(points.size(), edited["seeds"].size());
  const double planeZ = dicom::test::phantomWorld(phantom, 0, 0, kEditedRing)[2];
  for (std::size_t n = 0; n < points.size(); ++n) {
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(points[n][c], edited["seeds"][n][c].get<double>(), 1e-7) << n;
    EXPECT_NEAR(points[n][2], planeZ, 1e-7) << n;
  }

  // Every other contour's Contour Data is the original text.
  auto before = dicom::test::rawContourData(structureSet);
  auto after = dicom::test::rawContourData(output);
  EXPECT_NE(before[0][kEditedRing], after[0][kEditedRing]);
  after[0][kEditedRing] = before[0][kEditedRing];
  EXPECT_EQ(after, before);

  // The press's two equal seeds leave one point: no edge of length zero.
  for (std::size_t n = 0; n < points.size(); ++n)
    EXPECT_NE(points[n], points[(n + 1) % points.size()]) << n;

  // Replacing the file takes --overwrite; then it is written again, keeping the file's mode.
  fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(replay({scene.string(), "--rtstruct-out", output.string(), "--overwrite"}).status, 0);
  EXPECT_EQ(fs::status(output).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  REQUIRE_TOOL(dicom::test::haveDciodvfy(), "dicom3tools (dciodvfy)");
  EXPECT_EQ(dicom::test::dciodvfyErrors(output), std::vector<std::string>{});
}

TEST_F(ReplayOnDicom, RefusalsAreOneLineAndWriteNothing) {
  // Spoiled inputs beside the good ones.
  dicom::test::writeStructureSetFile(folder / "bad-count.dcm", phantom,
                                     [](long roi, std::size_t index, DcmItem& item) {
                                       if (roi == 1 && index == 2)
                                         dicom::test::put(item, DCM_NumberOfContourPoints, "13");
                                     });
  const std::string whole = readAll(structureSet);
  std::ofstream(folder / "cut.dcm", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(output, std::ios::binary) << "already here";
  json withSet = editScene();
  withSet["dicom"]["structureSet"] = "bad-count.dcm";
  writeJson(folder / "bad-count.json", withSet);
  withSet["dicom"]["structureSet"] = "cut.dcm";
  writeJson(folder / "cut.json", withSet);
  json seriesOnly = editScene();
  seriesOnly["dicom"].erase("structureSet");
  seriesOnly["dicom"].erase("select");
  seriesOnly["contours"] = json::array();
  writeJson(folder / "series-only.json", seriesOnly);
  json noSuchRoi = editScene();
  noSuchRoi["dicom"]["select"]["roi"] = "Bladder";
  writeJson(folder / "no-roi.json", noSuchRoi);
  json withImage = editScene();
  withImage["image"] = {{"size", {4, 4, 1}}};
  writeJson(folder / "with-image.json", withImage);
  json withContours = editScene();
  withContours["contours"] = json::array();
  writeJson(folder / "with-contours.json", withContours);

  const std::string f = folder.path().string() + "/";
  const std::string out = output.string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;  // a regular expression the one line matches
  } rows[] = {
      {"an existing output without --overwrite",
       {scene.string(), "--rtstruct-out", out},
       1,
       "edited.dcm: exists; add --overwrite"},
      {"the input structure set as output, even with --overwrite",
       {scene.string(), "--rtstruct-out", f + "rs.dcm", "--overwrite"},
       1,
       "rs.dcm: is an input file"},
      {"a slice of the series as output",
       {scene.string(), "--rtstruct-out", f + "ct/slice-000.dcm", "--overwrite"},
       1,
       "slice-000.dcm: is an input file"},
      {"a scene without a structure set",
       {f + "series-only.json", "--rtstruct-out", f + "new.dcm"},
       1,
       "--rtstruct-out needs a scene made from a structure set"},
      {"--overwrite alone",
       {scene.string(), "--overwrite"},
       2,
       "--overwrite goes with --rtstruct-out"},
      {"a point count that disagrees with the data",
       {f + "bad-count.json", "--rtstruct-out", f + "new.dcm"},
       1,
       "bad-count.dcm: ROIContourSequence\\[0\\] > ContourSequence\\[2\\] > \\(3006,0050\\) "
       "ContourData: holds 12 points \\(36 values\\), but \\(3006,0046\\) NumberOfContourPoints "
       "says "
       "13"},
      {"a structure set cut short",
       {f + "cut.json", "--rtstruct-out", f + "new.dcm"},
       1,
       "cut.dcm: "},
      {"a selection no contour answers",
       {f + "no-roi.json"},
       1,
       "no-roi.json: /dicom/select: the structure set has no contour 2 in a ROI named or "
       "numbered 'Bladder'"},
      {"an image beside the DICOM files",
       {f + "with-image.json"},
       1,
       "with-image.json: /image: the image comes from the DICOM files named in /dicom"},
      {"contours beside the structure set",
       {f + "with-contours.json"},
       1,
       "with-contours.json: /contours: the contours come from the structure set"},
  };
  const auto filesBefore = filesUnder(folder.path());
  for (const auto& row : rows) {
    const ReplayRun run = replay(row.args);
    EXPECT_EQ(run.status, row.status) << row.what;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(row.message))) << row.what << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << row.what << ": " << run.err;
    EXPECT_EQ(filesUnder(folder.path()), filesBefore) << row.what;
  }
}

// The shown slice's grey pixels, as the document's slice picture is made of them.
std::vector<std::uint8_t> shownPixels(const ViewDocument& document) {
  const SliceSource source = document.sliceSource();
  return rasterizeSlice(*source.image, *source.scene, source.view, source.window).pixels;
}

// braxcso view listens once the headers are read and decodes the pixel data after: decoded then,
// the image is the one read at once; spoiled in between, the state says why (the page shows it)
// and the image stays without values.
TEST(ViewOnDicom, PixelDataDecodedAfterListeningIsTheImageOrSaysWhyNot) {
  dicom::test::CtPhantom phantom;
  phantom.columns = 64;  // pixel data large enough to stay in the file until it is decoded
  phantom.rows = 48;
  const DicomSceneFixture files(phantom);
  const std::shared_ptr<Plugin> plugin = Plugin::load(BRAXCSO_PLUGIN_PATH);
  auto open = [&](bool valuesLater) {
    SceneDicomReference reference;
    reference.series = files.series.string();
    reference.structureSet = files.structureSet.string();
    DicomChoice choice;
    choice.valuesLater = valuesLater;
    Scene scene;
    loadDicomScene(scene, reference, {}, "test", choice);
    return scene;
  };
  const Scene atOnce = open(false);
  ViewDocument shown(plugin, atOnce);
  {
    const Scene scene = open(true);
    ViewDocument document(plugin, scene);
    EXPECT_EQ(readPendingValues(scene), "");
    const json state = json::parse(document.state());
    EXPECT_TRUE(state["image"]["values"].get<bool>());
    EXPECT_TRUE(state["dicom"]["valuesProblem"].is_null());
    ASSERT_TRUE(scene.image.storedValues && atOnce.image.storedValues);
    EXPECT_EQ(scene.image.storedValues->codes, atOnce.image.storedValues->codes);
    EXPECT_EQ(shownPixels(document), shownPixels(shown));
  }
  {
    const Scene scene = open(true);
    ViewDocument document(plugin, scene);
    const fs::path spoiled = files.series / "slice-003.dcm";
    fs::remove(spoiled);
    const std::string problem = readPendingValues(scene);
    EXPECT_EQ(problem.find("the series' pixel data could not be read: " + spoiled.string() +
                           ": (7FE0,0010) PixelData: cannot be read"),
              0u)
        << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    const json state = json::parse(document.state());
    EXPECT_FALSE(state["image"]["values"].get<bool>());
    EXPECT_EQ(state["dicom"]["valuesProblem"], problem);
    EXPECT_TRUE(shownPixels(document).empty());
    EXPECT_EQ(readPendingValues(scene), problem) << "decoded once; the reason stays";
  }
}

// A contour's digest is SHA-256 of its coordinates as little-endian doubles (the references are
// Python's hashlib over struct.pack('<6d', ...)); -0 counts as 0, and any other change counts.
TEST(PointsDigest, IsTheSha256OfTheCoordinatesWithMinusZeroAsZero) {
  auto hex = [](const PointsDigest& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      text += pair;
    }
    return text;
  };
  EXPECT_EQ(hex(pointsDigest({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::vector<Vec3> points{{1.5, -0.0, -2.25}, {1e300, -3.0, 0.1}};
  EXPECT_EQ(hex(pointsDigest(points)),
            "08e5c58b71c0c3d6c1e3f1b70b305234ea6a7c2c881f538f6925ff4961b90f88");
  std::vector<Vec3> plusZero = points;
  plusZero[0][1] = 0.0;
  EXPECT_EQ(pointsDigest(plusZero), pointsDigest(points));
  std::vector<Vec3> ulp = points;
  ulp[1][2] = std::nextafter(ulp[1][2], 1.0);
  EXPECT_NE(pointsDigest(ulp), pointsDigest(points));
  EXPECT_NE(pointsDigest({points[1], points[0]}), pointsDigest(points));
}

// A save writes exactly the contours whose points are no longer the ones read, however small the
// change, and leaves every other contour's text as it was.
TEST(StructureSetSave, WritesTheContoursWhosePointsChangedAndNoOther) {
  const DicomSceneFixture files;
  SceneDicomReference reference;
  reference.series = files.series.string();
  reference.structureSet = files.structureSet.string();
  Scene scene;
  loadDicomScene(scene, reference, {}, "test");
  std::map<int, std::vector<Vec3>> read;
  for (const SceneContour& c : scene.contours) read[c.id] = c.seedsWorld;
  const int ring = static_cast<int>(kEditedRing) + 1;  // the ring's scene id
  ASSERT_GE(read.at(ring).size(), 3u);
  struct Row {
    const char* what;
    std::function<void(std::map<int, std::vector<Vec3>>&)> change;
    std::size_t edited;     // contours written anew
    std::size_t rewritten;  // of those, the contours whose text changed
  };
  const Row rows[] = {
      {"as read", [](auto&) {}, 0, 0},
      // Written again, and the point keeps its text: written with its decimals, it gives that.
      {"one coordinate one step of a double away",
       [&](auto& s) { s[ring][1][0] = std::nextafter(s[ring][1][0], 1e9); }, 1, 0},
      {"one coordinate half a millimetre away", [&](auto& s) { s[ring][1][0] += 0.5; }, 1, 1},
      {"the points in reverse order",
       [&](auto& s) { std::reverse(s[ring].begin(), s[ring].end()); }, 1, 1},
      {"a point fewer", [&](auto& s) { s[ring].pop_back(); }, 1, 1},
      {"two contours changed",
       [&](auto& s) {
         s[ring].pop_back();
         s[ring + 1].pop_back();
       },
       2, 2},
      {"a contour the structure set does not have",
       [&](auto& s) { s[static_cast<int>(read.size()) + 1] = s[ring]; }, 0, 0},
  };
  const std::vector<std::vector<std::string>> before =
      dicom::test::rawContourData(files.structureSet);
  for (const Row& row : rows) {
    std::map<int, std::vector<Vec3>> current = read;
    row.change(current);
    const SavedStructureSet saved = saveStructureSet(*scene.dicomLink, current);
    EXPECT_EQ(saved.editedContours, row.edited) << row.what;
    const fs::path file = files.folder / "saved.dcm";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << saved.bytes;
    const std::vector<std::vector<std::string>> after = dicom::test::rawContourData(file);
    ASSERT_EQ(after.size(), before.size()) << row.what;
    EXPECT_EQ(after[0][kEditedRing] != before[0][kEditedRing], row.rewritten > 0) << row.what;
    std::size_t differ = 0;
    for (std::size_t r = 0; r < before.size(); ++r)
      for (std::size_t c = 0; c < before[r].size(); ++c)
        differ += after[r].at(c) != before[r][c] ? 1 : 0;
    EXPECT_EQ(differ, row.rewritten) << row.what;
  }
}

}  // namespace
}  // namespace braxcso
