// Reading an RT Structure Set into plain ROIs and contours in the patient coordinate system, and
// writing edited contours back as a new RT Structure Set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DicomImageSeries.h"

namespace braxcso::dicom {

enum class ContourType {
  ClosedPlanar,  // CLOSED_PLANAR: a closed contour, editable
  OpenPlanar,    // OPEN_PLANAR: an open contour, editable
  Point,         // POINT: a single marked point, kept but not editable
  Other,         // any other geometric type (OPEN_NONPLANAR, ...), kept but not editable
};

// True for the types the tool may edit.
bool isEditable(ContourType type);

struct Contour {
  // The contour's item index (from 0) in its ROI's Contour Sequence: the key it is written back
  // under, stable for the file.
  std::size_t index = 0;
  ContourType type = ContourType::Other;
  std::string geometricType;   // (3006,0042) as stored
  std::optional<long> number;  // (3006,0048) Contour Number, when present
  // (3006,0050) in mm. The points of a planar contour that is flat within its text's precision
  // are moved onto their plane (by less than that precision) as they are read.
  std::vector<Vec3> points;
  // The most decimals a value of its Contour Data is written with; -1 when a value has an
  // exponent or there are no values.
  int decimals = -1;
  // Why a contour of an editable type is locked ("" when it is not): a planar contour that is not
  // flat even within its text's precision, a closed contour of fewer than 3 points.
  std::string lockReason;
};

// How far rounding to `decimals` decimals moves a point off its plane, at least
// kPlanarToleranceMm: 0.87 x 10^-decimals mm (half a unit of the last decimal along each axis).
// decimals < 0 (unknown) gives kPlanarToleranceMm.
double planarTolerance(int decimals);

// True when a contour may be edited: of an editable type and not locked.
bool isEditable(const Contour& contour);

struct Roi {
  long number = 0;                           // (3006,0022) ROI Number
  std::string name;                          // (3006,0026)
  std::optional<std::array<int, 3>> colour;  // (3006,002A) ROI Display Color, 0..255
  std::string frameOfReferenceUid;           // (3006,0024)
  std::vector<Contour> contours;             // in Contour Sequence order
};

struct StructureSet {
  std::filesystem::path file;  // where it was read from; empty when read from memory
  std::string sopInstanceUid;
  std::string studyInstanceUid;
  std::string seriesInstanceUid;
  std::string frameOfReferenceUid;                // of the first Referenced Frame of Reference
  std::vector<std::string> referencedSeriesUids;  // image series the set was drawn on
  // The SOP Instance UIDs of the images the contours name (their Contour Image Sequences), each
  // once, in the order they first appear.
  std::vector<std::string> referencedImageUids;
  std::string label, name, date, time;  // (3006,0002/0004/0008/0009)
  PatientInfo patient;
  std::vector<Roi> rois;  // in Structure Set ROI Sequence order
};

// Checks that `set` belongs on `series`. Throws DicomError, one line naming the structure set's
// file (or "the structure set") and both UIDs, when their Frames of Reference differ. Returns the
// warnings, one line each: a structure set without a Referenced Frame of Reference, and images
// the contours name that the series does not have (how many, the first).
std::vector<std::string> checkSeriesMatch(const StructureSet& set, const ImageSeries& series);

// Reads the RT Structure Set in `path`. Throws DicomError, one line naming the file and the
// element, when the file is not DICOM, cut short, not an RT Structure Set, or a contour's point
// count disagrees with its data, holds a coordinate that is not a finite number, is not planar
// (planar types), or is over the limits in DicomError.h.
StructureSet readStructureSet(const std::filesystem::path& path);

// True when the DICOM file at `path` is an RT Structure Set (by its SOP Class UID), reading the
// file only as far as that. Throws DicomError, as readStructureSet does, when it is missing, not
// DICOM or cut short before it.
bool isStructureSetFile(const std::filesystem::path& path);

// Reads a structure set held in memory; `name` names it in messages.
StructureSet readStructureSet(const std::uint8_t* data, std::size_t size, const std::string& name);

// A contour of a structure set: its ROI's number and its index in that ROI.
struct ContourKey {
  long roiNumber = 0;
  std::size_t contourIndex = 0;
  bool operator<(const ContourKey& o) const {
    return roiNumber != o.roiNumber ? roiNumber < o.roiNumber : contourIndex < o.contourIndex;
  }
};

// The new points of each edited contour.
using ContourEdits = std::map<ContourKey, std::vector<Vec3>>;

struct WriteOptions {
  bool overwrite = false;  // replace an existing output file (never the original's file)
  std::string label;       // the new Structure Set Label; "" keeps the original's
};

// The longest Structure Set Label (a short string).
constexpr std::size_t kMaxLabelLength = 16;
// Why `label` cannot be a Structure Set Label, or "" when it can.
std::string labelProblem(const std::string& label);
// What the written file names as the equipment that made it.
constexpr const char* kManufacturer = "BRAXCSO";

// Writes `original` with `edits` applied as a new file `output` and returns its new SOP Instance
// UID. The original's file is read again and copied element for element. What changes: each
// edited contour's Contour Data and Number of Contour Points (a kept point whose new position,
// written with the decimals of its stored text, gives that text keeps it); a new SOP Instance
// UID and Series Instance UID; the Structure Set, Series and Instance Creation Date and Time;
// Approval Status UNAPPROVED without the review's date, time and reviewer; Manufacturer and
// Software Versions ours, the original equipment's model, station and serial number dropped; the
// Structure Set Label when `options.label` gives one (docs/dicom.md has the list). The file keeps
// the original's transfer syntax, except that an edited contour too long for an explicit-VR Contour
// Data (over 65534 characters, some 1,700 points) makes it implicit VR little endian. Throws
// DicomError, writing nothing, when `output` is the original's file, exists and `options.overwrite`
// is false, when the original's file changed since it was read, or when an edit names no editable
// contour or holds points that are not finite or not planar.
std::string writeStructureSet(const StructureSet& original, const ContourEdits& edits,
                              const std::filesystem::path& output,
                              const WriteOptions& options = {});

// An image geometry on which every contour of `set` can be shown when no image series is at hand:
// its slices are the planes the planar contours lie in (with the spacing of the closest two, or
// finer where the planes are not evenly spaced), and it covers every point with `margin` mm to
// spare, with square pixels of `pixelSize` mm (coarser when the extent needs more than
// kMaxImageDimension). A set without planar contours gets one axial slice through its points (or
// through 0). Preconditions: pixelSize > 0, margin >= 0.
ImageGeometry geometryForContours(const StructureSet& set, double pixelSize = 1.0,
                                  double margin = 10.0);

// The unit normal of the plane that holds `points` (Newell's normal of the closed polygon, or the
// widest triangle from the first point where that vanishes), and the largest distance of a point
// from that plane through their centroid. Fewer than three points, or points on one line, give a
// zero normal and distance 0. Reversing the points flips the normal and keeps the distance;
// moving or rotating them moves the plane with them.
// Points of a planar contour may lie this far from their plane (decimal strings round), on
// reading and on writing.
constexpr double kPlanarToleranceMm = 0.05;
struct PlaneFit {
  Vec3 normal;
  double offset = 0;  // normal . centroid
  double maxDistance = 0;
};
PlaneFit fitPlane(const std::vector<Vec3>& points);

}  // namespace braxcso::dicom
