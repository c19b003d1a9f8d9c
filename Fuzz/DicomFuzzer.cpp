// Fuzz target: the DICOM readers. Any bytes must either read as an image slice or a structure set,
// or throw DicomError with a one-line message; nothing else may escape. What was read must hold
// what the readers promise: finite points within the limits, as many values as voxels, finite
// geometry.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "DicomError.h"
#include "DicomStructureSet.h"

namespace {

using braxcso::dicom::DicomError;
using braxcso::dicom::Vec3;

// Ends the process with a trap instead of an exception, so a broken promise shows up as a crash
// and no handler below can swallow it.
[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "dicom reader: %s: %s\n", what, detail.c_str());
  __builtin_trap();
}

// A rejection counts as correct only if its text is non-empty and has no newline; the offending
// text is cut to 300 characters for the report.
void checkMessage(const DicomError& error) {
  const std::string message = error.what();
  if (message.empty() || message.find('\n') != std::string::npos)
    fail("error message is not one line", message.substr(0, 300));
}

bool finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Shared by both readers' results. Finiteness is tested first, so the comparisons after it work on
// real numbers; an axis length of 1.00001 already fails.
void checkGeometry(const braxcso::dicom::ImageGeometry& g, const char* what) {
  if (!finite(g.origin) || !finite(g.voxelSize)) fail(what, "geometry not finite");
  for (const Vec3& axis : g.orientation)
    if (!finite(axis) || std::abs(axis.length() - 1) > 1e-6) fail(what, "axis not a unit vector");
  for (int i = 0; i < 3; ++i)
    if (!(g.voxelSize[i] > 0)) fail(what, "voxel size not positive");
  if (g.size[0] == 0 || g.size[1] == 0 || g.size[2] == 0 ||
      g.size[0] > braxcso::dicom::kMaxImageDimension ||
      g.size[1] > braxcso::dicom::kMaxImageDimension || g.size[2] > braxcso::dicom::kMaxSlices)
    fail(what, "size out of the limits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Only DicomError is caught: another exception type leaves the function and ends the run as a
  // finding.
  try {
    const braxcso::dicom::StructureSet set = braxcso::dicom::readStructureSet(data, size, "<fuzz>");
    // Summed over the contours of all ROIs, since many contours within their own limit can still
    // exceed the limit for the set.
    std::size_t total = 0;
    for (const auto& roi : set.rois)
      for (const auto& contour : roi.contours) {
        total += contour.points.size();
        if (contour.points.size() > braxcso::dicom::kMaxContourPoints)
          fail("structure set", "contour over the point limit");
        for (const Vec3& p : contour.points)
          if (!finite(p)) fail("structure set", "a point is not finite");
      }
    if (total > braxcso::dicom::kMaxStructureSetPoints) fail("structure set", "over the limit");
    // Inside the try, so deriving the geometry may also refuse the set with a DicomError.
    checkGeometry(braxcso::dicom::geometryForContours(set), "geometry for contours");
  } catch (const DicomError& error) {
    checkMessage(error);
  }
  // A separate try, so bytes rejected as a structure set still reach the image reader.
  try {
    const braxcso::dicom::ImageSeries series = braxcso::dicom::readImageSlice(data, size, "<fuzz>");
    const auto& n = series.geometry.size;
    // A 4 x 3 x 1 image must carry exactly 12 values.
    if (series.values.size() != n[0] * n[1] * n[2]) fail("image", "values do not fill the volume");
    checkGeometry(series.geometry, "image");
  } catch (const DicomError& error) {
    checkMessage(error);
  }
  return 0;
}
