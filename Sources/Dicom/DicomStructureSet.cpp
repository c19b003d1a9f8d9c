#include "DicomStructureSet.h"

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrda.h>
#include <dcmtk/dcmdata/dcvrtm.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include "DicomDataset.h"
#include "DicomError.h"

namespace braxcso::dicom {

using detail::Place;
using detail::stringOr;

namespace {

// Points of a planar contour may lie this far from their plane (decimal strings round).
constexpr double kPlanarToleranceMm = 0.05;
// Contour planes closer than this along the normal are one slice.
constexpr double kPlaneMergeToleranceMm = 0.01;
// The longest value an element of explicit VR with a 16-bit length field can hold.
constexpr std::size_t kMaxShortValueLength = 0xFFFE;

ContourType contourType(const std::string& text) {
  if (text == "CLOSED_PLANAR") return ContourType::ClosedPlanar;
  if (text == "OPEN_PLANAR") return ContourType::OpenPlanar;
  if (text == "POINT") return ContourType::Point;
  return ContourType::Other;
}

// Checks that `points` of a contour of `type` are planar; `place` is the contour's item.
void checkPlanar(ContourType type, const std::vector<Vec3>& points, const Place& place) {
  if (type != ContourType::ClosedPlanar && type != ContourType::OpenPlanar) return;
  const PlaneFit fit = fitPlane(points);
  if (fit.maxDistance > kPlanarToleranceMm)
    place.fail(DCM_ContourData, "a planar contour whose points lie up to " +
                                    std::to_string(fit.maxDistance) + " mm off their plane");
}

DcmItem* itemOf(DcmSequenceOfItems& sequence, std::size_t index) {
  return sequence.getItem(static_cast<unsigned long>(index));
}

Contour readContour(DcmItem& item, std::size_t index, const Place& place, std::size_t& total) {
  Contour contour;
  contour.index = index;
  contour.geometricType = detail::requiredString(item, DCM_ContourGeometricType, place);
  contour.type = contourType(contour.geometricType);
  contour.number =
      detail::optionalInteger(item, DCM_ContourNumber, place, std::numeric_limits<long>::min(),
                              std::numeric_limits<long>::max());
  const long count = detail::requiredInteger(item, DCM_NumberOfContourPoints, place, 0,
                                             static_cast<long>(kMaxContourPoints));
  total += static_cast<std::size_t>(count);
  if (total > kMaxStructureSetPoints)
    place.fail(DCM_NumberOfContourPoints, "more than " + std::to_string(kMaxStructureSetPoints) +
                                              " points in the structure set");
  DcmElement* data = detail::findElement(item, DCM_ContourData);
  if (count > 0 && (data == nullptr || data->getLength() == 0))
    place.fail(DCM_ContourData,
               "missing, where Number of Contour Points is " + std::to_string(count));
  std::vector<double> values;
  if (data != nullptr && data->getLength() > 0) {
    values = detail::coordinates(item, DCM_ContourData, place, 0, 3 * kMaxContourPoints);
    if (values.size() != 3 * static_cast<std::size_t>(count))
      place.fail(DCM_ContourData, std::to_string(values.size()) + " values, where " +
                                      detail::elementName(DCM_NumberOfContourPoints) + " " +
                                      std::to_string(count) + " needs " +
                                      std::to_string(3 * count));
  }
  contour.points.reserve(values.size() / 3);
  for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    contour.points.emplace_back(values[i], values[i + 1], values[i + 2]);
  checkPlanar(contour.type, contour.points, place);
  return contour;
}

// The ROI Contour Sequence item of each ROI number, checked to be one per ROI.
std::map<long, std::size_t> roiContourItems(DcmDataset& data, const Place& place,
                                            const std::set<long>& roiNumbers) {
  std::map<long, std::size_t> items;
  DcmSequenceOfItems* sequence = detail::findSequence(data, DCM_ROIContourSequence, place);
  if (sequence == nullptr) return items;
  for (std::size_t i = 0; i < sequence->card(); ++i) {
    const Place at = place.item(DCM_ROIContourSequence, i);
    const long number =
        detail::requiredInteger(*itemOf(*sequence, i), DCM_ReferencedROINumber, at,
                                std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
    if (roiNumbers.count(number) == 0)
      at.fail(DCM_ReferencedROINumber,
              std::to_string(number) + " names no ROI of the Structure Set ROI Sequence");
    if (!items.emplace(number, i).second)
      at.fail(DCM_ReferencedROINumber, "ROI " + std::to_string(number) + " has a second item");
  }
  return items;
}

void checkStructureSetClass(DcmDataset& data, const Place& place) {
  const std::string sopClass = detail::requiredString(data, DCM_SOPClassUID, place);
  if (sopClass != UID_RTStructureSetStorage)
    place.fail(DCM_SOPClassUID,
               sopClass + " is not an RT Structure Set (" + UID_RTStructureSetStorage + ")");
}

StructureSet readFromFile(DcmFileFormat& file, const std::string& name) {
  DcmDataset& data = *file.getDataset();
  const Place place(name);
  checkStructureSetClass(data, place);
  StructureSet set;
  set.sopInstanceUid = detail::requiredString(data, DCM_SOPInstanceUID, place);
  set.studyInstanceUid = stringOr(data, DCM_StudyInstanceUID, place);
  set.seriesInstanceUid = stringOr(data, DCM_SeriesInstanceUID, place);
  set.label = stringOr(data, DCM_StructureSetLabel, place);
  set.name = stringOr(data, DCM_StructureSetName, place);
  set.date = stringOr(data, DCM_StructureSetDate, place);
  set.time = stringOr(data, DCM_StructureSetTime, place);
  set.patient = detail::readPatient(data, place);

  if (DcmSequenceOfItems* frames =
          detail::findSequence(data, DCM_ReferencedFrameOfReferenceSequence, place)) {
    for (std::size_t f = 0; f < frames->card(); ++f) {
      DcmItem& frame = *itemOf(*frames, f);
      const Place atFrame = place.item(DCM_ReferencedFrameOfReferenceSequence, f);
      if (f == 0) set.frameOfReferenceUid = stringOr(frame, DCM_FrameOfReferenceUID, atFrame);
      DcmSequenceOfItems* studies =
          detail::findSequence(frame, DCM_RTReferencedStudySequence, atFrame);
      for (std::size_t s = 0; studies != nullptr && s < studies->card(); ++s) {
        const Place atStudy = atFrame.item(DCM_RTReferencedStudySequence, s);
        DcmSequenceOfItems* series =
            detail::findSequence(*itemOf(*studies, s), DCM_RTReferencedSeriesSequence, atStudy);
        for (std::size_t r = 0; series != nullptr && r < series->card(); ++r) {
          const Place atSeries = atStudy.item(DCM_RTReferencedSeriesSequence, r);
          const std::string uid = stringOr(*itemOf(*series, r), DCM_SeriesInstanceUID, atSeries);
          if (!uid.empty()) set.referencedSeriesUids.push_back(uid);
        }
      }
    }
  }

  std::set<long> numbers;
  if (DcmSequenceOfItems* rois = detail::findSequence(data, DCM_StructureSetROISequence, place)) {
    for (std::size_t i = 0; i < rois->card(); ++i) {
      DcmItem& item = *itemOf(*rois, i);
      const Place at = place.item(DCM_StructureSetROISequence, i);
      Roi roi;
      roi.number =
          detail::requiredInteger(item, DCM_ROINumber, at, std::numeric_limits<long>::min(),
                                  std::numeric_limits<long>::max());
      if (!numbers.insert(roi.number).second)
        at.fail(DCM_ROINumber, std::to_string(roi.number) + " is used twice");
      roi.name = stringOr(item, DCM_ROIName, at);
      roi.frameOfReferenceUid = stringOr(item, DCM_ReferencedFrameOfReferenceUID, at);
      set.rois.push_back(std::move(roi));
    }
  }

  const std::map<long, std::size_t> items = roiContourItems(data, place, numbers);
  DcmSequenceOfItems* roiContours = detail::findSequence(data, DCM_ROIContourSequence, place);
  std::size_t total = 0;
  for (Roi& roi : set.rois) {
    const auto found = items.find(roi.number);
    if (found == items.end()) continue;
    DcmItem& item = *itemOf(*roiContours, found->second);
    const Place at = place.item(DCM_ROIContourSequence, found->second);
    const std::vector<long> colour = detail::integers(item, DCM_ROIDisplayColor, at, 3, 0, 255);
    if (!colour.empty())
      roi.colour = {static_cast<int>(colour[0]), static_cast<int>(colour[1]),
                    static_cast<int>(colour[2])};
    DcmSequenceOfItems* contours = detail::findSequence(item, DCM_ContourSequence, at);
    for (std::size_t c = 0; contours != nullptr && c < contours->card(); ++c)
      roi.contours.push_back(
          readContour(*itemOf(*contours, c), c, at.item(DCM_ContourSequence, c), total));
  }
  return set;
}

}  // namespace

bool isEditable(ContourType type) {
  return type == ContourType::ClosedPlanar || type == ContourType::OpenPlanar;
}

PlaneFit fitPlane(const std::vector<Vec3>& points) {
  PlaneFit fit;
  if (points.size() < 3) return fit;
  Vec3 centroid;
  for (const Vec3& p : points) centroid += p;
  centroid = centroid / double(points.size());
  // Newell's normal over the closed polygon, relative to the centroid; for a figure that turns
  // both ways it can vanish, and the widest triangle from the first point decides instead.
  Vec3 normal;
  double scale = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3 a = points[i] - centroid;
    const Vec3 b = points[(i + 1) % points.size()] - centroid;
    normal += Vec3((a[1] - b[1]) * (a[2] + b[2]), (a[2] - b[2]) * (a[0] + b[0]),
                   (a[0] - b[0]) * (a[1] + b[1]));
    scale = std::max(scale, a.lengthSquared());
  }
  if (!(scale > 0)) return fit;
  if (normal.length() <= 1e-9 * scale) {
    const Vec3 u = points[1] - points[0];
    normal = Vec3();
    for (std::size_t i = 2; i < points.size(); ++i) {
      const Vec3 candidate = u.cross(points[i] - points[0]);
      if (candidate.lengthSquared() > normal.lengthSquared()) normal = candidate;
    }
    if (normal.length() <= 1e-9 * scale) return fit;
  }
  fit.normal = normal.normalized();
  fit.offset = fit.normal.dot(centroid);
  for (const Vec3& p : points)
    fit.maxDistance = std::max(fit.maxDistance, std::abs(fit.normal.dot(p) - fit.offset));
  return fit;
}

bool isStructureSetFile(const std::filesystem::path& path) {
  const std::unique_ptr<DcmFileFormat> file = detail::loadFile(path);
  OFString sopClass;
  file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
  return sopClass == UID_RTStructureSetStorage;
}

StructureSet readStructureSet(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error) &&
      std::filesystem::file_size(path, error) > kMaxStructureSetFileBytes)
    throw DicomError(path.string() + ": file too large for a structure set");
  std::unique_ptr<DcmFileFormat> file = detail::loadFile(path);
  StructureSet set = readFromFile(*file, path.string());
  set.file = path;
  return set;
}

StructureSet readStructureSet(const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::unique_ptr<DcmFileFormat> file = detail::loadBuffer(data, size, name);
  return readFromFile(*file, name);
}

namespace {

// Replaces the points of the contour `key` in the loaded original. Returns true when the new
// Contour Data is too long for the 16-bit length of explicit VR.
bool applyEdit(DcmDataset& data, const ContourKey& key, const std::vector<Vec3>& points,
               const Place& place) {
  const std::string what =
      "ROI " + std::to_string(key.roiNumber) + " contour " + std::to_string(key.contourIndex);
  DcmSequenceOfItems* roiContours = detail::findSequence(data, DCM_ROIContourSequence, place);
  DcmItem* roiItem = nullptr;
  std::size_t roiIndex = 0;
  for (std::size_t i = 0; roiContours != nullptr && i < roiContours->card(); ++i) {
    const std::optional<long> number = detail::optionalInteger(
        *itemOf(*roiContours, i), DCM_ReferencedROINumber, place.item(DCM_ROIContourSequence, i),
        std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
    if (number && *number == key.roiNumber) {
      roiItem = itemOf(*roiContours, i);
      roiIndex = i;
      break;
    }
  }
  if (roiItem == nullptr) place.fail("the edit of " + what + " names no ROI with contours");
  const Place atRoi = place.item(DCM_ROIContourSequence, roiIndex);
  DcmSequenceOfItems* contours = detail::findSequence(*roiItem, DCM_ContourSequence, atRoi);
  if (contours == nullptr || key.contourIndex >= contours->card())
    place.fail("the edit of " + what + " names no contour");
  DcmItem& item = *itemOf(*contours, key.contourIndex);
  const Place at = atRoi.item(DCM_ContourSequence, key.contourIndex);
  const ContourType type = contourType(detail::requiredString(item, DCM_ContourGeometricType, at));
  if (!isEditable(type))
    at.fail(DCM_ContourGeometricType,
            "the edit of " + what + " names a contour that is not editable");
  if (points.empty() || points.size() > kMaxContourPoints)
    place.fail("the edit of " + what + " has " + std::to_string(points.size()) + " points (1.." +
               std::to_string(kMaxContourPoints) + " allowed)");
  std::string text;
  text.reserve(points.size() * 3 * 12);
  for (const Vec3& p : points) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (!std::isfinite(p[i]) || std::abs(p[i]) > kMaxCoordinateMm)
        place.fail("the edit of " + what + " has a point that is not finite or out of range");
      if (!text.empty()) text += '\\';
      text += detail::formatDecimal(p[i]);
    }
  }
  const PlaneFit fit = fitPlane(points);
  if (fit.maxDistance > kPlanarToleranceMm)
    place.fail("the edit of " + what + " is not planar (" + std::to_string(fit.maxDistance) +
               " mm off its plane)");
  if (item.putAndInsertString(DCM_ContourData, text.c_str()).bad() ||
      item.putAndInsertString(DCM_NumberOfContourPoints, std::to_string(points.size()).c_str())
          .bad())
    at.fail(DCM_ContourData, "cannot be set");
  return text.size() + (text.size() % 2) > kMaxShortValueLength;
}

// The process's file-creation mask, read without changing it (umask() would, for every thread);
// where it cannot be read, 077, so that patient data is never made readable by others by mistake.
mode_t creationMask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 077;
}

// An empty file beside `output`, with the permissions a new file gets (mkstemp makes it 0600).
std::filesystem::path temporaryBeside(const std::filesystem::path& output) {
  std::string pattern = output.string() + ".partial-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    throw DicomError(output.string() + ": cannot create a file beside it: " + std::strerror(errno));
  ::fchmod(fd, 0666 & ~creationMask());
  ::close(fd);
  return pattern;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace

std::string writeStructureSet(const StructureSet& original, const ContourEdits& edits,
                              const std::filesystem::path& output, const WriteOptions& options) {
  const std::string name = output.string();
  if (original.file.empty())
    throw DicomError(name + ": the structure set was not read from a file, nothing to copy");
  if (sameFile(original.file, output))
    throw DicomError(name + ": is the structure set's own file; write to a new file");
  std::error_code error;
  if (!options.overwrite && std::filesystem::exists(std::filesystem::symlink_status(output, error)))
    throw DicomError(name + ": exists; choose another name or allow overwriting");

  std::unique_ptr<DcmFileFormat> file = detail::loadFile(original.file);
  DcmDataset& data = *file->getDataset();
  const Place place(original.file.string());
  checkStructureSetClass(data, place);
  if (detail::requiredString(data, DCM_SOPInstanceUID, place) != original.sopInstanceUid)
    place.fail(DCM_SOPInstanceUID, "the file changed since it was read");
  // Every value is loaded before the copy is written, so the original may move meanwhile.
  if (data.loadAllDataIntoMemory().bad()) place.fail("cannot be read completely");
  bool tooLongForExplicit = false;
  for (const auto& [key, points] : edits)
    tooLongForExplicit = applyEdit(data, key, points, place) || tooLongForExplicit;
  // The original's transfer syntax, unless an edited Contour Data outgrows explicit VR's 16-bit
  // length: DCMTK would then write it as UN, which readers leave as bytes. Implicit VR little
  // endian, which every DICOM reader takes, holds any length and keeps every value as it was.
  E_TransferSyntax xfer = data.getOriginalXfer();
  if (tooLongForExplicit && DcmXfer(xfer).isExplicitVR()) xfer = EXS_LittleEndianImplicit;

  char uid[100];
  dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
  OFString date, time;
  DcmDate::getCurrentDate(date);
  DcmTime::getCurrentTime(time, OFTrue, OFFalse);
  if (data.putAndInsertString(DCM_SOPInstanceUID, uid).bad() ||
      data.putAndInsertString(DCM_StructureSetDate, date.c_str()).bad() ||
      data.putAndInsertString(DCM_StructureSetTime, time.c_str()).bad())
    throw DicomError(name + ": cannot set the new instance's UID, date and time");

  // Written beside the output and moved into place, so a failure never leaves half a file and an
  // existing file is replaced only when asked for.
  const std::filesystem::path partial = temporaryBeside(output);
  const OFCondition saved = file->saveFile(OFFilename(partial.c_str()), xfer, EET_UndefinedLength,
                                           EGL_recalcGL, EPD_noChange, 0, 0, EWM_createNewMeta);
  if (saved.bad()) {
    std::filesystem::remove(partial, error);
    throw DicomError(name + ": cannot be written: " + saved.text());
  }
  if (options.overwrite) {
    std::filesystem::rename(partial, output, error);
  } else if (::link(partial.c_str(), output.c_str()) != 0) {
    const int linkError = errno;
    std::filesystem::remove(partial, error);
    if (linkError == EEXIST)
      throw DicomError(name + ": exists; choose another name or allow overwriting");
    throw DicomError(name + ": cannot be created: " + std::strerror(linkError));
  } else {
    std::filesystem::remove(partial, error);
    error.clear();
  }
  if (error) {
    std::filesystem::remove(partial, error);
    throw DicomError(name + ": cannot be written: " + error.message());
  }
  return uid;
}

ImageGeometry geometryForContours(const StructureSet& set, double pixelSize, double margin) {
  ImageGeometry geometry;
  // The normal of the first planar contour that has one decides the orientation.
  Vec3 normal(0, 0, 1);
  std::vector<double> offsets;
  bool haveNormal = false;
  for (const Roi& roi : set.rois)
    for (const Contour& contour : roi.contours) {
      if (!isEditable(contour.type)) continue;
      const PlaneFit fit = fitPlane(contour.points);
      if (fit.normal.lengthSquared() == 0) continue;
      Vec3 n = fit.normal;
      std::size_t largest = 0;
      for (std::size_t i = 1; i < 3; ++i)
        if (std::abs(n[i]) > std::abs(n[largest])) largest = i;
      if (n[largest] < 0) n = -n;
      if (!haveNormal) {
        normal = n;
        haveNormal = true;
      }
      if ((n - normal).length() < 1e-3)
        offsets.push_back(normal.dot(fit.normal) > 0 ? fit.offset : -fit.offset);
    }
  const Vec3 axis = std::abs(normal[0]) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  const Vec3 row = (axis - normal * axis.dot(normal)).normalized();
  const Vec3 column = normal.cross(row);
  geometry.orientation = {row, column, normal};

  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  bool any = false;
  for (const Roi& roi : set.rois)
    for (const Contour& contour : roi.contours)
      for (const Vec3& p : contour.points) {
        const double c[3] = {p.dot(row), p.dot(column), p.dot(normal)};
        for (int i = 0; i < 3; ++i) {
          low[i] = any ? std::min(low[i], c[i]) : c[i];
          high[i] = any ? std::max(high[i], c[i]) : c[i];
        }
        any = true;
      }

  std::sort(offsets.begin(), offsets.end());
  std::vector<double> planes;
  for (double d : offsets)
    if (planes.empty() || d - planes.back() > kPlaneMergeToleranceMm) planes.push_back(d);
  double spacing = 1.0;
  double first = planes.empty() ? (low[2] + high[2]) / 2 : planes.front();
  std::size_t slices = 1;
  if (planes.size() > 1) {
    spacing = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < planes.size(); ++i)
      spacing = std::min(spacing, planes[i] - planes[i - 1]);
    const double range = planes.back() - planes.front();
    auto onGrid = [&](double step) {
      for (double d : planes) {
        const double k = (d - first) / step;
        if (std::abs(k - std::round(k)) * step > kPlaneMergeToleranceMm) return false;
      }
      return true;
    };
    while (!onGrid(spacing) && range / (spacing / 2) < double(kMaxSlices - 1)) spacing /= 2;
    if (range / spacing > double(kMaxSlices - 1)) spacing = range / double(kMaxSlices - 1);
    slices = static_cast<std::size_t>(std::llround(range / spacing)) + 1;
  }
  double size[2];
  for (int i = 0; i < 2; ++i) size[i] = (any ? high[i] - low[i] : 0) + 2 * margin;
  double pixel = pixelSize;
  const double widest = std::max(size[0], size[1]);
  // Each side takes ceil(size / pixel) + 1 pixels; the division can round up past a whole number,
  // so a coarser pixel leaves room for one more.
  if (std::ceil(widest / pixel) + 1 > double(kMaxImageDimension))
    pixel = widest / double(kMaxImageDimension - 2);
  geometry.size = {static_cast<std::size_t>(std::ceil(size[0] / pixel)) + 1,
                   static_cast<std::size_t>(std::ceil(size[1] / pixel)) + 1, slices};
  geometry.voxelSize = Vec3(pixel, pixel, spacing);
  geometry.origin =
      row * ((any ? low[0] : 0) - margin) + column * ((any ? low[1] : 0) - margin) + normal * first;
  return geometry;
}

}  // namespace braxcso::dicom
