// Test files written with DCMTK directly (not through the library): a small CT phantom series and
// an RT Structure Set drawn on it, with hooks to spoil single elements.
#pragma once

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdatset.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DicomImageSeries.h"

namespace braxcso::dicom::test {

// A scratch folder removed when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::string& name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};

struct CtPhantom {
  std::size_t columns = 24, rows = 20, slices = 6;
  Vec3 origin{-10.5, -8.25, 30};
  Vec3 row{1, 0, 0}, column{0, 1, 0};
  double rowSpacing = 0.75, columnSpacing = 0.5, sliceSpacing = 2.5;  // mm
  double intercept = -1024;
  std::string studyUid = "1.2.826.0.1.3680043.10.1234.1";
  std::string seriesUid = "1.2.826.0.1.3680043.10.1234.1.2";
  std::string frameUid = "1.2.826.0.1.3680043.10.1234.1.3";
};

// The default phantom tilted 0.3 rad about x and turned 0.3 rad about z: an oblique series.
CtPhantom obliqueCtPhantom();

// The phantom in Hounsfield units at voxel (i, j, k): air outside an ellipse, inside it a value
// that grows with i and k, so order and orientation mistakes show.
float phantomHu(const CtPhantom& phantom, std::size_t i, std::size_t j, std::size_t k);
// The world position of voxel (i, j, k) of `phantom`, computed on its own from the phantom.
Vec3 phantomWorld(const CtPhantom& phantom, double i, double j, double k);
// The SOP Instance UID of slice k.
std::string sliceUid(const CtPhantom& phantom, std::size_t k);

// Changes slice k's dataset before it is saved.
using SliceHook = std::function<void(std::size_t k, DcmDataset& data)>;

// Writes the slices of `phantom` into `folder` as slice-NNN.dcm (in reverse order of position, so
// sorting is needed) with explicit VR little endian, and returns their paths by k.
std::vector<std::filesystem::path> writeCtSeries(const std::filesystem::path& folder,
                                                 const CtPhantom& phantom,
                                                 const SliceHook& hook = {});

// Changes a contour item before the structure set is saved: ROI number, contour index, item.
using ContourHook = std::function<void(long roi, std::size_t index, DcmItem& item)>;

// Writes an RT Structure Set on `phantom` to `file`: ROI 1 "Body" (a closed 12-point ring on every
// slice), ROI 2 "Marker" (one POINT) and ROI 3 "Line" (one open 4-point contour on slice 1), with
// every module a structure set needs.
void writeStructureSetFile(const std::filesystem::path& file, const CtPhantom& phantom,
                           const ContourHook& hook = {});
// The points of ROI 1's ring on slice k, as written.
std::vector<Vec3> ringPoints(const CtPhantom& phantom, std::size_t k);

// DCMTK's refusals stop the writing with an exception (std::runtime_error), which fails the test
// that meets it; no call here needs a test framework.
//
// Sets a string element.
void put(DcmItem& item, const DcmTagKey& tag, const std::string& value);

// The raw text of Contour Data of every contour in `file`, read with DCMTK, by ROI Contour and
// Contour Sequence order.
std::vector<std::vector<std::string>> rawContourData(const std::filesystem::path& file);

// Runs `command` through the shell and returns what it printed on standard output and its exit
// status; `quoted` makes one shell word of `text`.
std::pair<std::string, int> runCommand(const std::string& command);
std::string quoted(const std::string& text);

// True under CI=true, where a missing tool fails the tests that need it.
bool onCi();
bool haveDciodvfy();
// The error lines dciodvfy (dicom3tools) reports for `file`.
std::vector<std::string> dciodvfyErrors(const std::filesystem::path& file);

}  // namespace braxcso::dicom::test

// Skips the calling test when `tool` is missing, unless on CI, where it fails.
#define REQUIRE_TOOL(available, tool)                                       \
  do {                                                                      \
    if (!(available)) {                                                     \
      if (::braxcso::dicom::test::onCi())                                   \
        FAIL() << tool << " is missing; scripts/setup.sh installs it";      \
      GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)"; \
    }                                                                       \
  } while (false)
