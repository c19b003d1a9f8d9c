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
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "DicomDataset.h"
#include "DicomError.h"
#include "DicomStructureSet.h"
#include "DicomStructureSetDetail.h"

namespace braxcso::dicom {

using detail::checkStructureSetClass;
using detail::contourType;
using detail::itemOf;
using detail::Place;
using detail::stringOr;

namespace {

// The longest value an element of explicit VR with a 16-bit length field can hold.
constexpr std::size_t kMaxShortValueLength = 0xFFFE;

// The text of the values of the original Contour Data, three by three, and the decimals they
// were written with.
struct StoredPoints {
  std::set<std::string> texts;               // "x\\y\\z" of each point, as stored
  std::vector<std::array<int, 3>> decimals;  // the distinct decimals of those points, a few
};

// Decimals of a value written in fixed notation ("21.6000" has 4, "-3" none); -1 for anything
// else.
int fixedDecimals(const std::string& value) {
  if (value.empty() || value.find_first_of("eE") != std::string::npos) return -1;
  const std::size_t point = value.find('.');
  return point == std::string::npos ? 0 : int(value.size() - point - 1);
}

StoredPoints storedPoints(DcmItem& item) {
  constexpr std::size_t kMaxDecimalPatterns = 16;
  StoredPoints stored;
  OFString text;
  if (item.findAndGetOFStringArray(DCM_ContourData, text).bad()) return stored;
  std::vector<std::string> values;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = text.find('\\', begin);
    if (end == OFString_npos) end = text.size();
    std::string value(text.c_str() + begin, end - begin);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    values.push_back(value);
    begin = end + 1;
  }
  for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
    const std::array<int, 3> d{fixedDecimals(values[i]), fixedDecimals(values[i + 1]),
                               fixedDecimals(values[i + 2])};
    if (d[0] < 0 || d[1] < 0 || d[2] < 0) continue;
    stored.texts.insert(values[i] + '\\' + values[i + 1] + '\\' + values[i + 2]);
    if (std::find(stored.decimals.begin(), stored.decimals.end(), d) == stored.decimals.end() &&
        stored.decimals.size() < kMaxDecimalPatterns)
      stored.decimals.push_back(d);
  }
  return stored;
}

std::string fixed(double value, int decimals) {
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
}

// The text of point `p`: a stored point's text where `p` written with that text's decimals gives
// it, else the shortest decimals that hold it.
std::string pointText(const Vec3& p, const StoredPoints& stored) {
  for (const std::array<int, 3>& d : stored.decimals) {
    const std::string text =
        fixed(p[0], d[0]) + '\\' + fixed(p[1], d[1]) + '\\' + fixed(p[2], d[2]);
    if (stored.texts.count(text) != 0) return text;
  }
  return detail::formatDecimal(p[0]) + '\\' + detail::formatDecimal(p[1]) + '\\' +
         detail::formatDecimal(p[2]);
}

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
  const StoredPoints stored = storedPoints(item);
  std::string text;
  text.reserve(points.size() * 3 * 12);
  for (const Vec3& p : points) {
    for (std::size_t i = 0; i < 3; ++i)
      if (!std::isfinite(p[i]) || std::abs(p[i]) > kMaxCoordinateMm)
        place.fail("the edit of " + what + " has a point that is not finite or out of range");
    if (!text.empty()) text += '\\';
    text += pointText(p, stored);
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

// Makes `data` the new instance of a new series made by this program: new UIDs, dates and
// equipment, not approved; returns the new SOP Instance UID.
std::string markAsNewInstance(DcmDataset& data, const std::string& label, const std::string& name) {
  char sopUid[100], seriesUid[100];
  dcmGenerateUniqueIdentifier(sopUid, SITE_INSTANCE_UID_ROOT);
  dcmGenerateUniqueIdentifier(seriesUid, SITE_SERIES_UID_ROOT);
  OFString date, time;
  DcmDate::getCurrentDate(date);
  DcmTime::getCurrentTime(time, OFTrue, OFFalse);
  // The review of the original approved its contours, not these.
  for (const DcmTagKey& tag : {DCM_ReviewDate, DCM_ReviewTime, DCM_ReviewerName})
    delete data.remove(tag);
  // The equipment is this program now, not the original's.
  for (const DcmTagKey& tag : {DCM_ManufacturerModelName, DCM_StationName, DCM_DeviceSerialNumber})
    delete data.remove(tag);
  const std::pair<DcmTagKey, const char*> values[] = {
      {DCM_SOPInstanceUID, sopUid},
      {DCM_SeriesInstanceUID, seriesUid},
      {DCM_StructureSetDate, date.c_str()},
      {DCM_StructureSetTime, time.c_str()},
      {DCM_SeriesDate, date.c_str()},
      {DCM_SeriesTime, time.c_str()},
      {DCM_InstanceCreationDate, date.c_str()},
      {DCM_InstanceCreationTime, time.c_str()},
      {DCM_ApprovalStatus, "UNAPPROVED"},
      {DCM_Manufacturer, kManufacturer},
      {DCM_SoftwareVersions, BRAXCSO_SOFTWARE_VERSION},
  };
  for (const auto& [tag, value] : values)
    if (data.putAndInsertString(tag, value).bad())
      throw DicomError(name + ": cannot set " + detail::elementName(tag));
  const std::string problem = labelProblem(label);
  if (!problem.empty()) throw DicomError(name + ": " + problem);
  if (!label.empty() && data.putAndInsertString(DCM_StructureSetLabel, label.c_str()).bad())
    throw DicomError(name + ": cannot set " + detail::elementName(DCM_StructureSetLabel));
  return sopUid;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace

std::string labelProblem(const std::string& label) {
  if (label.size() <= kMaxLabelLength && label.find('\\') == std::string::npos &&
      std::none_of(label.begin(), label.end(), [](char c) { return (unsigned char)c < 0x20; }))
    return "";
  return "the Structure Set Label \"" + label + "\" is not up to " +
         std::to_string(kMaxLabelLength) + " characters without a backslash or control character";
}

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

  const std::string uid = markAsNewInstance(data, options.label, name);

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

}  // namespace braxcso::dicom
