// The viewer's document on the DICOM tests' CT phantom and structure set: the scene's voxels sit
// where the series puts them, the page gets the ROIs and the windows, and the saved structure set
// holds exactly the edits not undone.
#include <gtest/gtest.h>

#include <fstream>

#include "DicomStructureSet.h"
#include "Support/DicomSceneFixture.h"
#include "TestSupport.h"
#include "dicom/SceneDicom.h"
#include "scene/SceneReader.h"
#include "session/Plugin.h"
#include "session/Session.h"
#include "view/ViewDocument.h"

namespace braxcso {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::DicomSceneFixture;

constexpr std::size_t kEditedRing = 2;
constexpr int kEditedRingId = 3;  // ids run from 1 in ROI and contour order

std::shared_ptr<Plugin> loadPlugin() {
  return Plugin::load(BRAXCSO_PLUGIN_PATH);
}

Scene dicomScene(const DicomSceneFixture& files, bool withSeries = true) {
  SceneDicomReference reference;
  if (withSeries) reference.series = files.series.string();
  reference.structureSet = files.structureSet.string();
  Scene scene;
  loadDicomScene(scene, reference, {}, "test");
  return scene;
}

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
      const ml::Tvec3<double> world =
          session.image().mapVoxelToWorld(ml::Tvec3<double>(v[0] + 0.5, v[1] + 0.5, v[2] + 0.5));
      dicom::test::expectNear(dicom::Vec3(world[0], world[1], world[2]),
                              dicom::test::phantomWorld(s, double(i), double(j), double(k)), 1e-6,
                              row.what);
      EXPECT_EQ(session.image().getVoxelValue(int(v[0]), int(v[1]), int(v[2])),
                dicom::test::phantomHu(s, i, j, k))
          << row.what;
    }
    // The view draws voxel y upwards: the slice's first row is at the top of the screen.
    const ml::Tvec2<double> top = session.devicePositionOf(
        session.image().mapVoxelToWorld(ml::Tvec3<double>(0.5, s.rows - 0.5, 0.5)));
    const ml::Tvec2<double> bottom =
        session.devicePositionOf(session.image().mapVoxelToWorld(ml::Tvec3<double>(0.5, 0.5, 0.5)));
    EXPECT_GT(top[1], bottom[1]) << row.what;
  }
}

struct DicomDocument : ::testing::Test, DicomSceneFixture {
  DicomDocument() : document(loadPlugin(), dicomScene(*this)) {}
  // The saved structure set, written where the test can read it.
  SavedStructureSet saveTo(const fs::path& file) {
    SavedStructureSet saved = document.structureSetFile();
    std::ofstream(file, std::ios::binary) << saved.bytes;
    return saved;
  }
  ViewDocument document;
};

TEST_F(DicomDocument, ThePageGetsTheRoisTheWindowsAndTheFileToSave) {
  const json state = json::parse(document.state());
  std::vector<std::string> labels;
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
  EXPECT_EQ(windows, (std::vector<std::string>{"file", "soft tissue", "lung", "bone"}));
  EXPECT_EQ(state["dicom"]["saveName"], "rs-edited.dcm");

  ViewRequest window;
  window.setWindow = true;
  window.window = std::array<double, 2>{-600, 1500};
  const std::string key = document.sliceKey();
  EXPECT_EQ(json::parse(document.setView(window))["image"]["window"],
            json::parse("[-600.0, 1500.0]"));
  EXPECT_NE(document.sliceKey(), key) << "another window is another picture";
}

TEST_F(DicomDocument, TheSavedStructureSetHoldsTheEditsNotUndone) {
  document.select(SelectRequest{kEditedRingId, std::nullopt});
  ASSERT_EQ(json::parse(document.applyEvents(test::bulgeStroke(phantom, kEditedRing)))["outcome"],
            "applied");

  const fs::path edited = folder / "edited.dcm";
  const SavedStructureSet saved = saveTo(edited);
  EXPECT_EQ(saved.editedContours, 1u);
  const dicom::StructureSet read = dicom::readStructureSet(edited);
  EXPECT_EQ(read.sopInstanceUid, saved.sopInstanceUid);
  EXPECT_GT(read.rois[0].contours[kEditedRing].points.size(), 12u);
  auto before = dicom::test::rawContourData(structureSet);
  auto after = dicom::test::rawContourData(edited);
  EXPECT_NE(after[0][kEditedRing], before[0][kEditedRing]);
  after[0][kEditedRing] = before[0][kEditedRing];
  EXPECT_EQ(after, before);

  // Undone, the edit is not saved: every contour as it was.
  document.undo();
  const fs::path undone = folder / "undone.dcm";
  EXPECT_EQ(saveTo(undone).editedContours, 0u);
  EXPECT_EQ(dicom::test::rawContourData(undone), dicom::test::rawContourData(structureSet));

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
  ASSERT_TRUE(scene.image.values);
  EXPECT_EQ(scene.image.values->size(), phantom.columns * phantom.rows * phantom.slices);
  ASSERT_EQ(scene.contours.size(), 8u);
  const json state = json::parse(document.state());
  EXPECT_EQ(scene.contours[kEditedRingId - 1].seedsWorld.size(),
            state["contours"][kEditedRingId - 1]["seeds"].get<std::size_t>());
  EXPECT_GT(scene.contours[kEditedRingId - 1].seedsWorld.size(), 12u);
}

TEST_F(DicomDocument, AStructureSetAloneIsShownOnPlanesThroughItsContours) {
  ViewDocument alone(loadPlugin(), dicomScene(*this, false));
  const json state = json::parse(alone.state());
  EXPECT_FALSE(state["image"]["values"].get<bool>());
  EXPECT_EQ(state["view"]["slices"], 6) << "one slice through each ring's plane";
  EXPECT_EQ(state["image"]["windows"], json::array());
  alone.select(SelectRequest{kEditedRingId, std::nullopt});
  EXPECT_EQ(json::parse(alone.applyEvents(test::bulgeStroke(phantom, kEditedRing)))["outcome"],
            "applied");
  EXPECT_EQ(alone.structureSetFile().editedContours, 1u);
}

}  // namespace
}  // namespace braxcso
