// The viewer's document on the DICOM tests' CT phantom and structure set: the scene's voxels sit
// where the series puts them, the page gets the ROIs and the windows, and the saved structure set
// holds exactly the edits not undone.
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "DicomStructureSet.h"
#include "Support/DicomSceneFixture.h"
#include "TestSupport.h"
#include "dicom/SceneDicom.h"
#include "scene/SceneReader.h"
#include "session/Plugin.h"
#include "session/Session.h"
#include "session/StrokePlane.h"
#include "view/ViewDocument.h"

namespace braxcso {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::DicomSceneFixture;

// Writes CT series and structure set files to a temporary folder, turns them into a Scene with
// loadDicomScene, and drives a Session or a ViewDocument on that scene. Strokes go in as events,
// and the results are read from the page's JSON, the saved structure set or the downloaded scene.
// Most edits go to one ring, which must be selected before the stroke. Saved files are compared as
// raw contour text, so even a reformatted number would show. The StrokePlane test works on plain
// geometry and needs neither files nor the plug-in.
constexpr std::size_t kEditedRing = 2;
// This is kEditedRing + 1 only because Body is the first ROI; a ring of a later ROI would also
// need the contours before it counted. The tests look the contour up in lists at index
// kEditedRingId - 1.
constexpr int kEditedRingId = 3;  // ids run from 1 in ROI and contour order

std::shared_ptr<Plugin> loadPlugin() {
  return Plugin::load(BRAXCSO_PLUGIN_PATH);
}

// Without the series only the structure set is referenced, and the scene's image then has no
// values to show.
Scene dicomScene(const DicomSceneFixture& files, bool withSeries = true) {
  SceneDicomReference reference;
  if (withSeries) reference.series = files.series.string();
  reference.structureSet = files.structureSet.string();
  Scene scene;
  loadDicomScene(scene, reference, {}, "test");
  return scene;
}

// Runs an axial and an oblique series, since a mistake in the orientation can cancel out when the
// axes line up with the world's.
TEST(DicomScene, VoxelsSitWhereTheSeriesPutsThemWithTheFirstRowOnTop) {
  const struct {
    const char* what;
    dicom::test::CtPhantom phantom;
  } rows[] = {{"axial", {}}, {"oblique", dicom::test::obliqueCtPhantom()}};
  for (const auto& row : rows) {
    dicom::test::TempFolder folder;
    dicom::test::writeCtSeries(folder.path(), row.phantom);
    SceneDicomReference reference;
    reference.series = folder.path().string();
    Scene scene;
    loadDicomScene(scene, reference, {}, "test");
    Session session(loadPlugin(), scene);
    const auto& s = row.phantom;
    for (const std::array<std::size_t, 3> v :
         {std::array<std::size_t, 3>{0, 0, 0}, {5, 3, 1}, {23, 19, 5}}) {
      // Within the decimals the files hold. Scene voxel (x, y, z) is the series' column x, row
      // rows-1-y, slice slices-1-z.
      const std::size_t i = v[0], j = s.rows - 1 - v[1], k = s.slices - 1 - v[2];
      // Voxel coordinates are continuous and a voxel's centre lies half a step past its index, so
      // voxel (5, 3, 1) is asked for at (5.5, 3.5, 1.5). Without the halves each position would be
      // off by half a voxel, far more than the 1e-6 allowed.
      const ml::Tvec3<double> world =
          session.image().mapVoxelToWorld(ml::Tvec3<double>(v[0] + 0.5, v[1] + 0.5, v[2] + 0.5));
      dicom::test::expectNear(dicom::Vec3(world[0], world[1], world[2]),
                              dicom::test::phantomWorld(s, double(i), double(j), double(k)), 1e-6,
                              row.what);
      // Values are compared exactly, without the tolerance the positions get. In a series of 20
      // rows and 6 slices, voxel (5, 3, 1) would have to hold the value of column 5, row 16, slice
      // 4.
      EXPECT_EQ(session.image().getVoxelValue(int(v[0]), int(v[1]), int(v[2])),
                dicom::test::phantomHu(s, i, j, k))
          << row.what;
    }
    // The view draws voxel y upwards: the slice's first row is at the top of the screen.
    const ml::Tvec2<double> top = session.devicePositionOf(
        session.image().mapVoxelToWorld(ml::Tvec3<double>(0.5, s.rows - 0.5, 0.5)));
    const ml::Tvec2<double> bottom =
        session.devicePositionOf(session.image().mapVoxelToWorld(ml::Tvec3<double>(0.5, 0.5, 0.5)));
    // Device y grows upwards, so the larger y is the higher point on the screen.
    EXPECT_GT(top[1], bottom[1]) << row.what;
  }
}

// The files come from a base class, so they are written before the member document reads them and
// outlive it.
struct DicomDocument : ::testing::Test, DicomSceneFixture {
  DicomDocument() : document(loadPlugin(), dicomScene(*this)) {}
  // The saved structure set, written where the test can read it.
  SavedStructureSet saveTo(const fs::path& file) {
    SavedStructureSet saved = document.structureSetFile();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the caller reads it. Binary mode keeps the bytes as they are on every platform.
    std::ofstream(file, std::ios::binary) << saved.bytes;
    return saved;
  }
  ViewDocument document;
};

TEST_F(DicomDocument, ThePageGetsTheRoisTheWindowsAndTheFileToSave) {
  const json state = json::parse(document.state());
  std::vector<std::string> labels;
  // There is one entry per contour, not per ROI: Body's six rings take indices 0 to 5, Marker is 6
  // and Line is 7. The checks below rely on these indices.
  for (const json& c : state["contours"]) labels.push_back(c["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"Body", "Body", "Body", "Body", "Body", "Body",
                                              "Marker", "Line"}));
  EXPECT_EQ(state["contours"][0]["color"], json::parse("[1.0, 0.0, 0.0]"));
  EXPECT_TRUE(state["contours"][0]["closed"].get<bool>());
  EXPECT_FALSE(state["contours"][6]["editable"].get<bool>()) << "a POINT contour";
  EXPECT_FALSE(state["contours"][7]["closed"].get<bool>()) << "an OPEN_PLANAR contour";
  EXPECT_TRUE(state["contours"][7]["editable"].get<bool>());
  EXPECT_TRUE(state["image"]["values"].get<bool>());
  EXPECT_EQ(state["image"]["modality"], "CT");
  EXPECT_EQ(state["image"]["window"], json::parse("[40.0, 350.0]")) << "the file's first window";
  std::vector<std::string> windows;
  for (const json& w : state["image"]["windows"]) windows.push_back(w["name"]);
  // The window read from the file is offered ahead of the presets, under a name of its own.
  EXPECT_EQ(windows, (std::vector<std::string>{"file", "soft tissue", "lung", "bone"}));
  EXPECT_EQ(state["dicom"]["saveName"], "rs-edited.dcm");

  ViewRequest window;
  window.setWindow = true;
  window.window = std::array<double, 2>{-600, 1500};
  // Taken before setView, because the key is compared across the change of window.
  const std::string key = document.sliceKey();
  EXPECT_EQ(json::parse(document.setView(window))["image"]["window"],
            json::parse("[-600.0, 1500.0]"));
  EXPECT_NE(document.sliceKey(), key) << "another window is another picture";
}

TEST_F(DicomDocument, TheSavedStructureSetHoldsTheEditsNotUndone) {
  // A stroke edits the selected contour, so the ring has to be selected before the events arrive.
  document.select(SelectRequest{kEditedRingId, std::nullopt});
  ASSERT_EQ(json::parse(document.applyEvents(test::bulgeStroke(phantom, kEditedRing)))["outcome"],
            "applied");

  const fs::path edited = folder / "edited.dcm";
  const SavedStructureSet saved = saveTo(edited);
  // Counts the contours that differ from the file, not the strokes drawn.
  EXPECT_EQ(saved.editedContours, 1u);
  const dicom::StructureSet read = dicom::readStructureSet(edited);
  // The UID reported to the caller must be the one written into the bytes, or the saved file could
  // not be matched to the answer.
  EXPECT_EQ(read.sopInstanceUid, saved.sopInstanceUid);
  EXPECT_GT(read.rois[0].contours[kEditedRing].points.size(), 12u);
  auto before = dicom::test::rawContourData(structureSet);
  auto after = dicom::test::rawContourData(edited);
  // The first index is the ROI and the second the contour within it, so this is Body's third ring.
  EXPECT_NE(after[0][kEditedRing], before[0][kEditedRing]);
  // With the edited ring put back to its old text, one comparison covers every other contour of
  // every ROI.
  after[0][kEditedRing] = before[0][kEditedRing];
  EXPECT_EQ(after, before);

  // Undone, the edit is not saved: every contour as it was.
  document.undo();
  const fs::path undone = folder / "undone.dcm";
  EXPECT_EQ(saveTo(undone).editedContours, 0u);
  // Equal raw text means that untouched coordinates are written back digit for digit, not parsed
  // and printed again.
  EXPECT_EQ(dicom::test::rawContourData(undone), dicom::test::rawContourData(structureSet));

  // Comes last so that the checks above run whether or not the tool is installed.
  REQUIRE_TOOL(dicom::test::haveDciodvfy(), "dicom3tools (dciodvfy)");
  EXPECT_EQ(dicom::test::dciodvfyErrors(edited), std::vector<std::string>{});
}

TEST_F(DicomDocument, TheDownloadedSceneNamesTheSeriesAndHoldsTheContoursShown) {
  document.select(SelectRequest{kEditedRingId, std::nullopt});
  ASSERT_EQ(json::parse(document.applyEvents(test::bulgeStroke(phantom, kEditedRing)))["outcome"],
            "applied");
  const fs::path file = folder / "downloaded.json";
  std::ofstream(file) << document.sceneFileText();
  const Scene scene = loadSceneFile(file.string());
  ASSERT_TRUE(scene.image.storedValues) << "16-bit values held as stored";
  // One code per voxel: the downloaded scene carries the whole volume, not just the slice shown.
  EXPECT_EQ(scene.image.storedValues->codes.size(),
            phantom.columns * phantom.rows * phantom.slices);
  ASSERT_EQ(scene.contours.size(), 8u);
  const json state = json::parse(document.state());
  // The page gets only the number of seeds while the file holds the seeds themselves, so the two
  // are compared by count.
  EXPECT_EQ(scene.contours[kEditedRingId - 1].seedsWorld.size(),
            state["contours"][kEditedRingId - 1]["seeds"].get<std::size_t>());
  EXPECT_GT(scene.contours[kEditedRingId - 1].seedsWorld.size(), 12u);
}

TEST_F(DicomDocument, AStructureSetAloneIsShownOnPlanesThroughItsContours) {
  // A second document beside the fixture's own, made from the same structure set but without the
  // series.
  ViewDocument alone(loadPlugin(), dicomScene(*this, false));
  const json state = json::parse(alone.state());
  EXPECT_FALSE(state["image"]["values"].get<bool>());
  // The Marker and the Line add no slices of their own: eight contours, but six planes.
  EXPECT_EQ(state["view"]["slices"], 6) << "one slice through each ring's plane";
  // Without voxel values there is nothing to window, so the list is empty rather than missing.
  EXPECT_EQ(state["image"]["windows"], json::array());
  alone.select(SelectRequest{kEditedRingId, std::nullopt});
  EXPECT_EQ(json::parse(alone.applyEvents(test::bulgeStroke(phantom, kEditedRing)))["outcome"],
            "applied");
  // Editing and saving need the structure set alone, not the series.
  EXPECT_EQ(alone.structureSetFile().editedContours, 1u);
}

TEST(DicomScene, AFolderOpensWithItsStructureSetAndSaysWhatItSkipped) {
  dicom::test::TempFolder folder;
  const dicom::test::CtPhantom phantom;
  fs::create_directories(folder / "export" / "CT");
  dicom::test::writeCtSeries(folder / "export" / "CT", phantom);
  fs::create_directories(folder / "export" / "RTSTRUCT");
  dicom::test::writeStructureSetFile(folder / "export" / "RTSTRUCT" / "a.dcm", phantom);
  // A file that is not DICOM has to be reported and passed over, without stopping the folder from
  // opening.
  std::ofstream(folder / "export" / "DICOMDIR.txt") << "index\n";
  SceneDicomReference reference;
  reference.series = folder.path().string();
  DicomChoice choice;
  // The reference names only the folder as its series, so the structure set has to be found by the
  // search this turns on.
  choice.structureSetFromFolder = true;
  // Captures by reference, so each call sees the files and the choice as they are at that moment.
  auto open = [&] {
    Scene scene;
    loadDicomScene(scene, reference, {}, "test", choice);
    return scene;
  };
  {
    const Scene scene = open();
    ASSERT_TRUE(scene.dicomLink && scene.dicomLink->structureSet);
    EXPECT_EQ(scene.contours.size(), 8u);
    // The whole list is compared, so a warning about any other file would fail here too.
    EXPECT_EQ(
        scene.dicomLink->warnings,
        std::vector<std::string>{
            "1 file skipped: " + (folder / "export" / "DICOMDIR.txt").string() + " (not DICOM)"});
  }
  // A second structure set: the folder lists both until one is chosen.
  dicom::test::writeStructureSetFile(folder / "export" / "RTSTRUCT" / "b.dcm", phantom);
  // Stays empty if open() does not throw, and the search below then fails as it should.
  std::string message;
  try {
    open();
  } catch (const SceneError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find(folder.path().string() +
                         ": 2 structure sets in the folder, choose one with --structure-set "
                         "FILE|UID: " +
                         (folder / "export" / "RTSTRUCT" / "a.dcm").string()),
            std::string::npos)
      << message;
  // The bare file name is enough to choose, although the message lists full paths.
  choice.structureSet = "b.dcm";
  EXPECT_EQ(open().dicomLink->structureSet->file, folder / "export" / "RTSTRUCT" / "b.dcm");
  choice.structureSet = "c.dcm";
  // A name that matches nothing is refused; neither of the two files is taken in its place.
  EXPECT_THROW(open(), SceneError);
}

TEST(StrokePlane, AStrokeGoesOntoAParallelContourWithinTheSlice) {
  using V = ml::Tvec3<double>;
  const V z(0, 0, 1);
  const std::vector<V> square = {V(0, 0, 31), V(10, 0, 31), V(10, 10, 31), V(0, 10, 31)};
  const double tilt = 0.04;  // about 2.3 degrees: still parallel for the plug-in
  const V tilted = V(std::sin(tilt), 0, std::cos(tilt));
  std::vector<V> tiltedSquare;
  // Keeps the tilted square in the plane through (5, 5, 31): z falls by tan(0.04), about 0.04 mm,
  // per mm of x. Its corners lie at about 31.2 where x is 0 and 30.8 where x is 10.
  for (const V& p : square) tiltedSquare.push_back(V(p[0], p[1], 31 - std::tan(tilt) * (p[0] - 5)));
  const struct {
    const char* what;
    std::vector<V> points;
    V normal;
    double slice;
    bool mapped;
  } rows[] = {
      {"1 mm off the centre of a 2.5 mm slice", square, z, 30.0, true},
      {"on the slice plane", square, z, 31.0, true},
      {"in the next slice", square, z, 32.5, false},
      {"tilted but parallel for the plug-in", tiltedSquare, tilted, 30.5, true},
      {"in another orientation", square, V(0, 1, 0), 30.0, false},
      {"no points", {}, z, 30.0, false},
  };
  // Both normals are turned round together, and neither the decision nor the mapped point may
  // change.
  for (const auto& row : rows)
    for (const double sign : {1.0, -1.0}) {
      SCOPED_TRACE(std::string(row.what) + (sign < 0 ? ", normals reversed" : ""));
      // The last argument is half the slice thickness. A contour at 31 is 1 mm from a slice
      // centred at 30 and is taken; from 32.5 it is 1.5 mm away, more than 1.25, and is not.
      const std::optional<StrokePlane> plane =
          strokePlaneFor(row.points, row.normal * sign, z * sign, V(5, 5, row.slice), 1.25);
      ASSERT_EQ(plane.has_value(), row.mapped);
      if (!plane) continue;
      // A point of the stroke on the slice plane goes along the view normal onto the contour's.
      const V mapped = ontoStrokePlane(V(4, 6, row.slice), *plane);
      EXPECT_NEAR(mapped[0], 4, 1e-12);
      EXPECT_NEAR(mapped[1], 6, 1e-12);
      // Points of one plane have the same product with its normal, so this puts the mapped point
      // on the contour's plane, tilted or not. In the tilted row x = 4 gives z of about 31.04.
      EXPECT_NEAR(row.normal.dot(mapped), row.normal.dot(row.points[0]), 1e-12);
      // The contour's own points are already on the plane, so mapping them again must not move
      // them.
      for (const V& p : row.points) EXPECT_NEAR(ontoStrokePlane(p, *plane)[2], p[2], 1e-12);
    }
}

// A ring 1 mm off its slice's centre, as structure sets drawn on other series have them: a
// stroke drawn on the screen leaves its kept points where they are, with their text.
TEST(DicomScene, AnEditLeavesAContourOffTheSliceCentreWhereItIs) {
  DicomSceneFixture files;
  const dicom::Vec3 off = dicom::Vec3(0, 0, 1.0);
  // Replaces the fixture's structure set before it is loaded, with one ring moved by 1 mm in z and
  // the others as they were.
  dicom::test::writeStructureSetFile(
      files.structureSet, files.phantom, [&](long roi, std::size_t index, DcmItem& item) {
        // ROI numbers start at 1 and ring indices at 0, so only Body's third ring is rewritten.
        if (roi != 1 || index != kEditedRing) return;
        std::string text;
        for (const dicom::Vec3& p : dicom::test::ringPoints(files.phantom, index))
          for (int c = 0; c < 3; ++c)
            text += (text.empty() ? "" : "\\") + std::to_string((p + off)[c]);
        dicom::test::put(item, DCM_ContourData, text);
      });
  SceneDicomReference reference;
  reference.series = files.series.string();
  reference.structureSet = files.structureSet.string();
  reference.selectRoi = "Body";
  // The index within the ROI, counted from 0, not the contour's id.
  reference.selectContour = int(kEditedRing);
  Scene scene;
  loadDicomScene(scene, reference, {}, "test");
  // The session is used here without a document, so saving goes through saveStructureSet, which
  // needs this link to the file.
  const std::shared_ptr<const DicomLink> link = scene.dicomLink;
  Session session(loadPlugin(), scene);
  // The stroke as a user draws it: screen positions, which the view puts on the slice plane.
  const double ringZ = (dicom::test::ringPoints(files.phantom, kEditedRing)[0] + off)[2];
  CallRecord last;
  // Each event is copied, because its world position is swapped for a screen position before it is
  // applied.
  for (SceneEvent event : test::bulgeStroke(files.phantom, kEditedRing)) {
    const ml::Tvec3<double> world((*event.worldPos)[0], (*event.worldPos)[1], ringZ);
    const ml::Tvec2<double> device = session.devicePositionOf(world);
    // Only the screen position may remain, so that the session has to work out the world position
    // itself.
    event.worldPos.reset();
    event.devicePos = Vec2{device[0], device[1]};
    last = session.applyEvent(event);
    EXPECT_NEAR(last.worldPos[2], ringZ, 1e-9) << "the stroke lies on the ring's own plane";
  }
  // After the loop this is the record of the stroke's last event, the one that carries the
  // outcome.
  ASSERT_EQ(last.outcome.result, EditResult::Applied);
  std::map<int, std::vector<Vec3>> seeds;
  for (const ContourSnapshot& c : session.snapshot())
    if (!c.created) seeds[c.id] = c.seedsWorld;
  for (const Vec3& p : seeds[kEditedRingId]) EXPECT_NEAR(p[2], ringZ, 1e-9);

  // The ring's kept points keep their text in the saved file.
  const SavedStructureSet saved = saveStructureSet(*link, seeds);
  const fs::path edited = files.folder / "edited.dcm";
  std::ofstream(edited, std::ios::binary) << saved.bytes;
  // Splits the text into points of three values and keeps them as text, so a coordinate printed
  // differently counts as another point.
  auto points = [](const std::string& text) {
    std::set<std::string> set;
    std::vector<std::string> values;
    std::stringstream in(text);
    for (std::string v; std::getline(in, v, '\\');) values.push_back(v);
    // An incomplete triple at the end is ignored: of the values 1, 2, 3, 4 only the point 1\2\3 is
    // kept.
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
      set.insert(values[i] + "\\" + values[i + 1] + "\\" + values[i + 2]);
    return set;
  };
  const std::set<std::string> before =
      points(dicom::test::rawContourData(files.structureSet)[0][kEditedRing]);
  const std::set<std::string> after = points(dicom::test::rawContourData(edited)[0][kEditedRing]);
  std::size_t kept = 0;
  for (const std::string& p : before) kept += after.count(p);
  // At most four of the old points may go. A ring of twelve different points must keep eight of
  // them to the digit.
  EXPECT_GE(kept, before.size() - 4) << "only the points the stroke replaced are gone";
}

}  // namespace
}  // namespace braxcso
