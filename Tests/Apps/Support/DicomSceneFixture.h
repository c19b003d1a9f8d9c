// The DICOM tests' CT phantom and structure set in a scratch folder, and a stroke that redraws
// part of one of its rings, for the host program's tests on DICOM files.
#pragma once

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "DicomFixtures.h"
#include "scene/Scene.h"

namespace braxcso::test {

struct DicomSceneFixture {
  DicomSceneFixture() : DicomSceneFixture(dicom::test::CtPhantom{}) {}
  explicit DicomSceneFixture(const dicom::test::CtPhantom& written) : phantom(written) {
    std::filesystem::create_directories(series);
    dicom::test::writeCtSeries(series, phantom);
    dicom::test::writeStructureSetFile(structureSet, phantom);
  }
  dicom::test::TempFolder folder;
  dicom::test::CtPhantom phantom;
  std::filesystem::path series = folder / "ct";
  std::filesystem::path structureSet = folder / "rs.dcm";
};

inline Vec3 toArray(const dicom::Vec3& v) {
  return {v[0], v[1], v[2]};
}

// The ring of ROI 1 on slice k, centred on voxel (columns / 2, rows / 2) with radii 6.25 and 4.5
// voxels: a stroke in its plane that starts on the ring at -10 degrees, bulges out to 1.35 times
// its radius and comes back onto it at 100 degrees, in world positions (mm).
inline std::vector<SceneEvent> bulgeStroke(const dicom::test::CtPhantom& phantom, std::size_t k) {
  std::vector<SceneEvent> events;
  const double ci = double(phantom.columns) / 2, cj = double(phantom.rows) / 2;
  constexpr int kFirstDegrees = -10, kLastDegrees = 100, kStepDegrees = 5;
  for (int degrees = kFirstDegrees; degrees <= kLastDegrees; degrees += kStepDegrees) {
    const bool end = degrees == kFirstDegrees || degrees == kLastDegrees;
    const double a = degrees * M_PI / 180, f = end ? 1.0 : 1.35;
    const Vec3 p = toArray(dicom::test::phantomWorld(phantom, ci + f * 6.25 * std::cos(a),
                                                     cj + f * 4.5 * std::sin(a), double(k)));
    SceneEvent event;
    event.phase = degrees == kFirstDegrees  ? kPhasePress
                  : degrees == kLastDegrees ? kPhaseRelease
                                            : kPhaseDrag;
    event.worldPos = p;
    events.push_back(event);
  }
  return events;
}

// The events as a scene file's "events".
inline nlohmann::json eventsJson(const std::vector<SceneEvent>& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const SceneEvent& e : events)
    list.push_back({{"phase", phaseName(e.phase)}, {"world", *e.worldPos}});
  return list;
}

}  // namespace braxcso::test
