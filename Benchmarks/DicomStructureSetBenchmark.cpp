// A DICOM structure set of a real size opened as the viewer opens it: a CT series of 100 slices
// and an RT Structure Set of 10,000 closed contours of 100 points (100 ROIs, each with one contour
// on every slice), written once with DCMTK, read through a scene file naming them and shown in
// the viewer's document. Measured: the open (the files read, the document made, its first state),
// a slice switch, a release with the crossing guard on, and the heap held at the peak over the
// points' own size; then the save of the edited structure set, its time and the heap it adds.
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchmarkRatios.h"
#include "DicomBenchmarkFiles.h"
#include "DicomImageSeries.h"
#include "DicomStructureSet.h"
#include "HeapCounter.h"
#include "dicom/SceneDicom.h"
#include "session/Plugin.h"
#include "view/ViewDocument.h"

namespace {

using braxcso::SceneEvent;
using braxcso::Vec3;
using braxcso::ViewClient;
using braxcso::ViewDocument;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRois = 100;  // one contour of each on every slice
constexpr int kSlices = 100;
constexpr int kPoints = 100;     // per contour
constexpr int kImageSize = 128;  // pixels across 512 mm
constexpr double kPixelMm = 4.0;
constexpr double kSliceMm = 2.5;
constexpr int kGrid = 10;  // ROIs on a kGrid x kGrid grid of cells
constexpr double kCellMm = kImageSize * kPixelMm / kGrid;
constexpr double kRadiusMm = 0.35 * kCellMm;
// The contour edited: ROI kEditedRoi on the middle slice.
constexpr int kEditedRoi = 44;
constexpr int kStrokeDrags = 24;
constexpr double kSweepRadians = 0.5;
constexpr double kBulgeMm = 0.2 * kRadiusMm;

// The centre of ROI `roi`'s contours (x, y) and the z of slice k.
double centreX(int roi) {
  return kCellMm * (roi % kGrid + 0.5);
}
double centreY(int roi) {
  return kCellMm * (roi / kGrid + 0.5);
}
double sliceZ(int k) {
  return kSliceMm * k;
}

// ROI `roi`'s contour on slice k at `angle` (radians), `out` mm outside its circle.
Vec3 onCircle(int roi, int k, double angle, double out = 0.0) {
  return {centreX(roi) + (kRadiusMm + out) * std::cos(angle),
          centreY(roi) + (kRadiusMm + out) * std::sin(angle), sliceZ(k)};
}

// The series, the structure set on it and a scene file naming both, selecting the edited contour
// with the crossing guard on.
struct Files {
  ml::bench::TempFolder folder{"braxcso-rtstruct-bench-"};
  ml::bench::CtSeriesShape shape;
  std::filesystem::path scene;

  Files() {
    shape.size = kImageSize;
    shape.slices = kSlices;
    shape.pixelMm = kPixelMm;
    shape.sliceMm = kSliceMm;
    shape.originMm[0] = shape.originMm[1] = shape.originMm[2] = 0.0;
    shape.uidRoot = "1.2.826.0.1.3680043.10.1234.7";
    shape.frameOfReferenceUid = shape.uidRoot + ".9";
    if (folder.path().empty()) return;
    std::filesystem::create_directories(folder.path() / "ct");
    ml::bench::writeCtSeries(folder.path() / "ct", shape);
    writeStructureSet(folder.path() / "rs.dcm");
    // The same files in one folder, as `braxcso view FOLDER` finds them.
    std::filesystem::create_directories(folder.path() / "together");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "ct"))
      std::filesystem::create_hard_link(entry.path(),
                                        folder.path() / "together" / entry.path().filename());
    std::filesystem::create_hard_link(folder.path() / "rs.dcm", folder.path() / "together/rs.dcm");
    scene = folder.path() / "scene.json";
    std::ofstream(scene) << R"({"dicom": {"series": "ct", "structureSet": "rs.dcm", "select": )"
                         << R"({"roi": "ROI )" << kEditedRoi << R"(", "contour": )" << kSlices / 2
                         << R"(}}, "fields": {"discardIntersectingContours": true}, )"
                         << R"("view": {"viewport": [1024, 1024]}, "events": []})";
  }

  void writeStructureSet(const std::filesystem::path& path) const {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_SOPClassUID, UID_RTStructureSetStorage);
    d.putAndInsertString(DCM_SOPInstanceUID, (shape.uidRoot + ".100").c_str());
    d.putAndInsertString(DCM_StudyInstanceUID, shape.uidRoot.c_str());
    d.putAndInsertString(DCM_SeriesInstanceUID, (shape.uidRoot + ".101").c_str());
    d.putAndInsertString(DCM_Modality, "RTSTRUCT");
    d.putAndInsertString(DCM_StructureSetLabel, "bench");
    DcmItem* frame = nullptr;
    d.findOrCreateSequenceItem(DCM_ReferencedFrameOfReferenceSequence, frame, -2);
    frame->putAndInsertString(DCM_FrameOfReferenceUID, shape.frameOfReferenceUid.c_str());
    DcmItem* study = nullptr;
    frame->findOrCreateSequenceItem(DCM_RTReferencedStudySequence, study, -2);
    study->putAndInsertString(DCM_ReferencedSOPInstanceUID, shape.uidRoot.c_str());
    DcmItem* series = nullptr;
    study->findOrCreateSequenceItem(DCM_RTReferencedSeriesSequence, series, -2);
    series->putAndInsertString(DCM_SeriesInstanceUID, ml::bench::seriesUid(shape).c_str());
    // Items are made apart and appended, so that writing does not walk the sequences.
    auto* rois = new DcmSequenceOfItems(DCM_StructureSetROISequence);
    auto* roiContours = new DcmSequenceOfItems(DCM_ROIContourSequence);
    std::string data;
    for (int r = 0; r < kRois; ++r) {
      auto* roi = new DcmItem();
      roi->putAndInsertString(DCM_ROINumber, std::to_string(r + 1).c_str());
      roi->putAndInsertString(DCM_ReferencedFrameOfReferenceUID, shape.frameOfReferenceUid.c_str());
      roi->putAndInsertString(DCM_ROIName, ("ROI " + std::to_string(r)).c_str());
      rois->append(roi);
      auto* roiContour = new DcmItem();
      roiContour->putAndInsertString(DCM_ReferencedROINumber, std::to_string(r + 1).c_str());
      roiContour->putAndInsertString(DCM_ROIDisplayColor, "255\\128\\0");
      auto* contours = new DcmSequenceOfItems(DCM_ContourSequence);
      for (int k = 0; k < kSlices; ++k) {
        auto* contour = new DcmItem();
        DcmItem* image = nullptr;
        contour->findOrCreateSequenceItem(DCM_ContourImageSequence, image, -2);
        image->putAndInsertString(DCM_ReferencedSOPClassUID, UID_CTImageStorage);
        image->putAndInsertString(DCM_ReferencedSOPInstanceUID,
                                  ml::bench::sliceUid(shape, k).c_str());
        contour->putAndInsertString(DCM_ContourGeometricType, "CLOSED_PLANAR");
        contour->putAndInsertString(DCM_NumberOfContourPoints, std::to_string(kPoints).c_str());
        data.clear();
        for (int i = 0; i < kPoints; ++i) {
          const Vec3 p = onCircle(r, k, 2.0 * kPi * i / kPoints);
          char point[64];
          std::snprintf(point, sizeof point, "%s%.2f\\%.2f\\%.2f", i == 0 ? "" : "\\", p[0], p[1],
                        p[2]);
          data += point;
        }
        contour->putAndInsertString(DCM_ContourData, data.c_str());
        contours->append(contour);
      }
      roiContour->insert(contours);
      roiContours->append(roiContour);
    }
    d.insert(rois);
    d.insert(roiContours);
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  }
};

const Files& files() {
  static const Files made;
  return made;
}

// A stroke in world positions on the middle slice that leaves the edited contour and comes back
// onto it, bulging outwards: press, the drags, and the release where the last drag was.
std::vector<SceneEvent> bulgeStroke() {
  std::vector<SceneEvent> events;
  for (int d = 0; d <= kStrokeDrags; ++d) {
    const double t = static_cast<double>(d) / kStrokeDrags;
    const Vec3 p =
        onCircle(kEditedRoi, kSlices / 2, kSweepRadians * (t - 0.5), kBulgeMm * std::sin(kPi * t));
    events.push_back({d == 0 ? braxcso::kPhasePress : braxcso::kPhaseDrag, p, std::nullopt});
  }
  events.push_back({braxcso::kPhaseRelease, events.back().worldPos, std::nullopt});
  return events;
}

void StructureSet(benchmark::State& state) {
  const Files& f = files();
  if (f.scene.empty()) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const std::vector<SceneEvent> stroke = bulgeStroke();
  const double pointBytes = double(kRois) * kSlices * kPoints * sizeof(Vec3);
  const double pixelBytes = double(kImageSize) * kImageSize * kSlices * sizeof(std::uint16_t);
  double folderMs = 0, structureSetMs = 0, readMs = 0, readPeak = 0, openMs = 0, switchMs = 0, releaseMs = 0,
         peak = 0, stateBytes = 0, saveMs = 0, savePeak = 0;
  std::string outcome;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from) {
      return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    const std::shared_ptr<braxcso::Plugin> plugin = braxcso::Plugin::find("");
    auto t = Clock::now();
    benchmark::DoNotOptimize(braxcso::dicom::readImageSeries(
        f.folder.path() / "together", braxcso::dicom::SeriesChoice{"", true, true, true, true}));
    folderMs = ms(t);
    t = Clock::now();
    benchmark::DoNotOptimize(braxcso::dicom::readStructureSet(f.folder.path() / "rs.dcm"));
    structureSetMs = ms(t);
    ml::bench::HeapScope scope;
    t = Clock::now();
    braxcso::Scene scene = braxcso::loadSceneFile(f.scene.string());
    readMs = ms(t);
    readPeak = static_cast<double>(scope.figures().peakBytes);
    // The viewer keeps its scene for the series' values, not for the contours the document holds.
    ViewDocument document(plugin, scene, std::move(scene.contours));
    std::vector<braxcso::SceneContour>().swap(scene.contours);
    stateBytes = static_cast<double>(document.state().size());
    openMs = ms(t);
    ViewClient client;
    client.since = document.revision();
    auto ask = [&](auto&& request) {
      const std::string answer = request();
      client.since = document.revision();
      return answer;
    };
    braxcso::ViewRequest next;
    next.slice = kSlices / 2 + 1;
    t = Clock::now();
    ask([&] { return document.setView(next, client); });
    switchMs = ms(t);
    next.slice = kSlices / 2;
    ask([&] { return document.setView(next, client); });
    ask([&] { return document.applyEvents({stroke.begin(), stroke.end() - 1}, client); });
    t = Clock::now();
    const std::string released = ask([&] { return document.applyEvents({stroke.back()}, client); });
    releaseMs = ms(t);
    outcome = released.find("\"outcome\":\"applied\"") != std::string::npos ? "applied" : "";
    peak = static_cast<double>(scope.figures().peakBytes);
    t = Clock::now();
    const braxcso::SavedStructureSet saved = document.structureSetFile();
    saveMs = ms(t);
    savePeak = static_cast<double>(scope.figures().peakBytes);
    if (saved.editedContours != 1) outcome = "";
  }
  if (outcome != "applied") state.SkipWithError("the release was not applied, or not saved alone");
  // The headers of a folder holding the series and the structure set, and the structure set read
  // (the series' values left for later), as `braxcso view FOLDER` reads them; compare with
  // rtstruct_ms, the structure set's file read alone.
  state.counters["folder_ms"] = folderMs;
  state.counters["rtstruct_ms"] = structureSetMs;
  state.counters["read_ms"] = readMs;
  state.counters["open_ms"] = openMs;
  state.counters["state_MiB"] = stateBytes / (1024.0 * 1024.0);
  state.counters["switch_ms"] = switchMs;
  state.counters["release_ms"] = releaseMs;
  state.counters["peak_heap_MiB"] = peak / (1024.0 * 1024.0);
  // The most the files' reading held at once, until the scene was made.
  state.counters["read_peak_MiB"] = readPeak / (1024.0 * 1024.0);
  // The series' values are held too; they are not the structure set's.
  state.counters["peak_heap_over_points"] = (peak - pixelBytes) / pointBytes;
  // Saving reads the structure set's file again and writes the new one into memory.
  state.counters["save_ms"] = saveMs;
  state.counters["save_peak_MiB"] = savePeak / (1024.0 * 1024.0);
}

}  // namespace

BENCHMARK(StructureSet)
    ->Name("Dicom/StructureSet10k")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

namespace {
const bool kStructureSetTarget = ml::bench::registerTarget(
    {"10,000-contour DICOM structure set: viewer peak heap (the series' values aside) over the "
     "points' own size",
     "Dicom/StructureSet10k", "", "peak_heap_over_points", 3.0, "x"});
}  // namespace
