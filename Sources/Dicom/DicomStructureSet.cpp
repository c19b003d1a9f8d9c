/*
 * Turns an RT Structure Set into ROIs with their contours and judges whether the result belongs to
 * a given image series. The readers for a path, a memory buffer and an already parsed file all go
 * through readFromFile, which gathers the ROIs first, then matches contour items to them by ROI
 * number, and empties the contour sequences as it reads them. Structural errors throw DicomError,
 * while a planar contour that is unfit for editing is kept and given a lock reason. The parsed
 * file cannot be read a second time afterwards.
 */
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
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <set>

#include "DicomDataset.h"
#include "DicomError.h"
#include "DicomStructureSetDetail.h"

namespace braxcso::dicom {

using detail::checkStructureSetClass;
using detail::contourType;
using detail::itemOf;
using detail::Place;
using detail::stringOr;

namespace detail {

// The callers here dereference the result at once, so `index` must be below the sequence's card().
DcmItem* itemOf(DcmSequenceOfItems& sequence, std::size_t index) {
  return sequence.getItem(static_cast<unsigned long>(index));
}

// The match is exact. An unlisted type is no error: it becomes Other, which is neither checked for
// flatness nor editable, and the contour keeps the original text in geometricType.
ContourType contourType(const std::string& text) {
  if (text == "CLOSED_PLANAR") return ContourType::ClosedPlanar;
  if (text == "OPEN_PLANAR") return ContourType::OpenPlanar;
  if (text == "POINT") return ContourType::Point;
  return ContourType::Other;
}

void checkStructureSetClass(DcmDataset& data, const Place& place) {
  const std::string sopClass = detail::requiredString(data, DCM_SOPClassUID, place);
  if (sopClass != UID_RTStructureSetStorage)
    place.fail(DCM_SOPClassUID,
               sopClass + " is not an RT Structure Set (" + UID_RTStructureSetStorage + ")");
}

}  // namespace detail

namespace {

// A contour whose points lie no farther than this from their plane is flat as it stands.
constexpr double kExactlyFlatMm = 1e-9;

// Three significant digits, so that small distances stay readable in a message: 0.012345 becomes
// "0.0123", where a fixed two decimals would give "0.01".
std::string millimetres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Locks a planar `contour` that is not flat within its text's precision, or a closed one of
// fewer than 3 points; moves the points of one that is flat within it onto their plane.
void checkPlanar(Contour& contour) {
  // Points and unknown types have no plane to keep to, so they pass unchanged and without a lock
  // reason.
  if (contour.type != ContourType::ClosedPlanar && contour.type != ContourType::OpenPlanar) return;
  if (contour.type == ContourType::ClosedPlanar && contour.points.size() < 3) {
    contour.lockReason =
        "a closed contour needs 3 points; this one has " + std::to_string(contour.points.size());
    return;
  }
  const PlaneFit fit = fitPlane(contour.points);
  // The allowance depends on how many decimals the file's text had, so readContour must have
  // filled in `decimals` before this.
  const double tolerance = planarTolerance(contour.decimals);
  if (fit.maxDistance > tolerance) {
    contour.lockReason = "its points lie up to " + millimetres(fit.maxDistance) +
                         " mm off their plane, more than the " + millimetres(tolerance) +
                         " mm the precision of its values allows";
    return;
  }
  // Points that rounding put a little off their plane go back onto it; exactly flat ones stay.
  if (fit.maxDistance > kExactlyFlatMm)
    for (Vec3& p : contour.points) p -= fit.normal * (fit.normal.dot(p) - fit.offset);
}

// Adds the Referenced SOP Instance UIDs of the Contour Image Sequence in `item` to `uids`, each
// once (`seen` remembers them).
void addImageUids(DcmItem& item, const Place& place, std::vector<std::string>& uids,
                  std::set<std::string>& seen) {
  // A missing sequence comes back as null and ends the loop before its first pass; a contour need
  // not name an image.
  DcmSequenceOfItems* images = detail::findSequence(item, DCM_ContourImageSequence, place);
  for (std::size_t i = 0; images != nullptr && i < images->card(); ++i) {
    const std::string uid = stringOr(*itemOf(*images, i), DCM_ReferencedSOPInstanceUID,
                                     place.item(DCM_ContourImageSequence, i));
    // insert reports whether the UID was new, so `uids` keeps the order of first appearance
    // without repeats.
    if (!uid.empty() && seen.insert(uid).second) uids.push_back(uid);
  }
}

// Reads one contour and checks it from the cheap tests to the costly ones: the announced count,
// the running total, then the coordinates themselves. `total` carries on from contour to contour,
// and `index` is the contour's place in its sequence.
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
  // Counted before any coordinates are parsed, so a set over the limit is refused without making
  // the points of the contour that crosses it.
  total += static_cast<std::size_t>(count);
  if (total > kMaxStructureSetPoints)
    place.fail(DCM_NumberOfContourPoints, "more than " + std::to_string(kMaxStructureSetPoints) +
                                              " points in the structure set");
  DcmElement* data = detail::findElement(item, DCM_ContourData);
  // A contour that announces zero points may leave its data out or empty; any other count needs
  // data.
  if (count > 0 && (data == nullptr || data->getLength() == 0))
    place.fail(DCM_ContourData,
               "missing, where Number of Contour Points is " + std::to_string(count));
  std::vector<double> values;
  if (data != nullptr && data->getLength() > 0) {
    // Also reports through `contour.decimals` the precision that checkPlanar turns into its
    // tolerance.
    values = detail::coordinates(item, DCM_ContourData, place, 0, 3 * kMaxContourPoints,
                                 &contour.decimals);
    // Checked before the count, so that the division by 3 in the next message is exact. Seven
    // values stop here; six values with an announced count of 3 stop below, as 2 points.
    if (values.size() % 3 != 0)
      place.fail(DCM_ContourData, std::to_string(values.size()) +
                                      " values, which are not whole points of x, y and z");
    // Also catches data present where the count says 0.
    if (values.size() != 3 * static_cast<std::size_t>(count))
      place.fail(DCM_ContourData, "holds " + std::to_string(values.size() / 3) + " points (" +
                                      std::to_string(values.size()) + " values), but " +
                                      detail::elementName(DCM_NumberOfContourPoints) + " says " +
                                      std::to_string(count));
  }
  contour.points.reserve(values.size() / 3);
  for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    contour.points.emplace_back(values[i], values[i + 1], values[i + 2]);
  // Comes last because it measures, and may move, the finished points.
  checkPlanar(contour);
  return contour;
}

// The ROI Contour Sequence item of each ROI number, checked to be one per ROI.
std::map<long, std::size_t> roiContourItems(DcmDataset& data, const Place& place,
                                            const std::set<long>& roiNumbers) {
  // Maps ROI number to item index. A number no ROI has, or one that appears twice, is an error,
  // but an ROI missing from the map is not: it simply has no contours.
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

// Reads the structure set in `file`, taking the items of its Contour Sequences out of it as it
// goes: what is left of `file` is for nothing but its deletion.
StructureSet readFromFile(DcmFileFormat& file, const std::string& name) {
  // Works in a fixed order: class check, identifiers, referenced series, ROIs, then contours. Each
  // later stage relies on what the earlier ones collected.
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
      // Only the first item supplies the frame of reference of the whole set, while the series
      // UIDs are gathered from every item, repeats included.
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

  // Guards against a number used twice and then tells roiContourItems which numbers exist.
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
      // The ROIs keep the order of this sequence, whatever the order of the contour items.
      set.rois.push_back(std::move(roi));
    }
  }

  // Needs the complete set of ROI numbers, so it follows the loop above. Its entries also
  // guarantee that `roiContours` is not null where it is dereferenced below, since a missing
  // sequence gives an empty map.
  const std::map<long, std::size_t> items = roiContourItems(data, place, numbers);
  DcmSequenceOfItems* roiContours = detail::findSequence(data, DCM_ROIContourSequence, place);
  // Both the point total and the images already seen are kept outside the loop, because the point
  // limit and the once-only rule cover the whole structure set, not one ROI.
  std::size_t total = 0;
  std::set<std::string> seenImages;
  for (Roi& roi : set.rois) {
    const auto found = items.find(roi.number);
    // An ROI without a contour item stays in the set with its name and number and no contours.
    if (found == items.end()) continue;
    DcmItem& item = *itemOf(*roiContours, found->second);
    const Place at = place.item(DCM_ROIContourSequence, found->second);
    // Three components of 0 to 255. Without the element the ROI keeps its default colour.
    const std::vector<long> colour = detail::integers(item, DCM_ROIDisplayColor, at, 3, 0, 255);
    if (!colour.empty())
      roi.colour = {static_cast<int>(colour[0]), static_cast<int>(colour[1]),
                    static_cast<int>(colour[2])};
    DcmSequenceOfItems* contours = detail::findSequence(item, DCM_ContourSequence, at);
    if (contours == nullptr) continue;
    // Has to come before the loop, which shrinks card() with each item it removes.
    roi.contours.reserve(contours->card());
    // Each contour's item leaves the data set once it is read, so that its text and DCMTK's
    // objects are freed while the points of the next are made. Taking the first item each time
    // costs nothing; finding an item by its index would walk the sequence from its start.
    for (std::size_t c = 0; contours->card() > 0; ++c) {
      // remove passes ownership to the caller, so the unique_ptr frees the item at the end of each
      // pass, and the shrinking count ends the loop.
      const std::unique_ptr<DcmItem> contour(contours->remove(0UL));
      // `c` keeps counting although the item taken is the first one left, so messages and
      // Contour::index give the position in the file: the third contour read has index 2.
      const Place atContour = at.item(DCM_ContourSequence, c);
      roi.contours.push_back(readContour(*contour, c, atContour, total));
      // Must run while `contour` is still alive, as the image sequence goes with it.
      addImageUids(*contour, atContour, set.referencedImageUids, seenImages);
    }
  }
  return set;
}

}  // namespace

// Throws only when both sides name a frame of reference and the two differ, since the contours
// would then lie in another coordinate system. Doubts that still allow display come back as
// warnings; a series without a frame of reference raises none.
std::vector<std::string> checkSeriesMatch(const StructureSet& set, const ImageSeries& series) {
  const std::string name = set.file.empty() ? std::string("the structure set") : set.file.string();
  std::vector<std::string> warnings;
  if (set.frameOfReferenceUid.empty()) {
    warnings.push_back(name +
                       ": names no Referenced Frame of Reference; its contours are shown on "
                       "the series without that check");
  } else if (!series.frameOfReferenceUid.empty() &&
             set.frameOfReferenceUid != series.frameOfReferenceUid) {
    throw DicomError(name + ": its Frame of Reference UID " + set.frameOfReferenceUid +
                     " is not the series' " + series.frameOfReferenceUid +
                     ": the structure set belongs to another series");
  }
  // A set makes each lookup cheap, as both the slices and the referenced images may be numerous.
  const std::set<std::string> images(series.sopInstanceUids.begin(), series.sopInstanceUids.end());
  std::size_t missing = 0;
  std::string first;
  // The && leaves `missing` alone for images that are found, and its value before the increment is
  // 0 just once, which picks out the first missing UID.
  for (const std::string& uid : set.referencedImageUids)
    if (images.count(uid) == 0 && missing++ == 0) first = uid;
  if (missing > 0)
    warnings.push_back(
        name + ": " + std::to_string(missing) +
        (missing == 1 ? " image its contours name is" : " images its contours name are") +
        " not in the series (the first: " + first + ")");
  return warnings;
}

bool isEditable(ContourType type) {
  return type == ContourType::ClosedPlanar || type == ContourType::OpenPlanar;
}

// A planar type is not enough: a contour that checkPlanar gave a reason stays locked.
bool isEditable(const Contour& contour) {
  return isEditable(contour.type) && contour.lockReason.empty();
}

// A negative count stands for unknown precision and gets the base tolerance.
double planarTolerance(int decimals) {
  if (decimals < 0) return kPlanarToleranceMm;
  // Rounding moves each coordinate by up to half a unit of the last decimal, and over three axes
  // that is sqrt(3) / 2, about 0.87, of a unit. One decimal allows 0.087 mm, two allow 0.0087 mm,
  // but never less than kPlanarToleranceMm.
  return std::max(kPlanarToleranceMm, 0.87 * std::pow(10.0, -decimals));
}

bool isStructureSetFile(const std::filesystem::path& path) {
  // The SOP Class UID comes before the SOP Instance UID; nothing after it is read.
  const std::unique_ptr<DcmFileFormat> file = detail::loadFile(path, DCM_SOPInstanceUID);
  // The lookup's status is not needed: without the element the string stays empty and the
  // comparison gives false.
  OFString sopClass;
  file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
  return sopClass == UID_RTStructureSetStorage;
}

namespace {

// Uses the overloads that report through `error` instead of throwing. A path that is missing or
// not a regular file gives false here, which leaves the loading step to report it.
bool overSizeLimit(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) &&
         std::filesystem::file_size(path, error) > kMaxStructureSetFileBytes;
}

}  // namespace

// The size is checked before loading, so that an oversized file is never parsed.
StructureSet readStructureSet(const std::filesystem::path& path) {
  if (overSizeLimit(path)) throw DicomError(path.string() + ": file too large for a structure set");
  std::unique_ptr<DcmFileFormat> file = detail::loadFile(path);
  StructureSet set = readFromFile(*file, path.string());
  // readFromFile knows the path only as a name for messages, so the caller records it;
  // checkSeriesMatch uses it in its warnings.
  set.file = path;
  return set;
}

// Takes over a file that is already parsed and uses it up. A DicomError becomes null, so one bad
// structure set does not stop the caller, which can call readStructureSet on the path to learn the
// reason; other exceptions pass through.
std::shared_ptr<StructureSet> detail::readLoadedStructureSet(std::unique_ptr<DcmFileFormat> file,
                                                             const std::filesystem::path& path) {
  // Applies the same limit as readStructureSet although the file is already loaded, so that both
  // refuse the same files.
  if (overSizeLimit(path)) return nullptr;
  try {
    auto set = std::make_shared<StructureSet>(readFromFile(*file, path.string()));
    set->file = path;
    return set;
  } catch (const DicomError&) {
    return nullptr;
  }
}

// `name` serves messages only. StructureSet::file stays empty, and checkSeriesMatch then writes
// "the structure set" in its place.
StructureSet readStructureSet(const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::unique_ptr<DcmFileFormat> file = detail::loadBuffer(data, size, name);
  return readFromFile(*file, name);
}

}  // namespace braxcso::dicom
