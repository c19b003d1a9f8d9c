/*
 * Builds the DICOM files that tests read back: a synthetic CT series written slice by slice, and a
 * structure set whose contours lie on those slices. Both writers take their geometry and UIDs from
 * one CtPhantom, and phantomWorld turns voxel indices into patient coordinates for both, so a test
 * can compute the expected positions itself. Elements go in through put, which throws on failure,
 * and a hook can alter each slice or contour just before it is saved. The remaining functions read
 * contour text back unparsed and run the dciodvfy checker through a shell.
 */
#include "DicomFixtures.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace braxcso::dicom::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "braxcso-dicom-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and the finished name can be read from the pattern only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  _path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  // The overload with an error code does not throw on a file system failure, which in a destructor
  // would end the program.
  std::filesystem::remove_all(_path, error);
}

// The two directions stay orthonormal for any angle: their dot product is -s*c*c + s*c*c = 0, and
// the column's squared length is s*s*c*c + c*c*c*c + s*s = 1. A replacement tilt must keep this,
// since phantomWorld takes their cross product as a unit normal.
CtPhantom obliqueCtPhantom() {
  CtPhantom phantom;
  const double c = std::cos(0.3), s = std::sin(0.3);
  phantom.row = Vec3(c, s, 0);
  phantom.column = Vec3(-s * c, c * c, -s);
  return phantom;
}

// Air at -1000 outside an ellipse centred in the slice, a pattern inside it. The weights differ by
// axis, so swapped or flipped axes show up in the values: inside the ellipse, i = 10, j = 5, k = 2
// gives 40 + 30 + 22 + 1 = 93.
float phantomHu(const CtPhantom& phantom, std::size_t i, std::size_t j, std::size_t k) {
  const double x = (double(i) - double(phantom.columns) / 2) / (double(phantom.columns) * 0.4);
  const double y = (double(j) - double(phantom.rows) / 2) / (double(phantom.rows) * 0.35);
  if (x * x + y * y > 1) return -1000;
  return float(40 + 3 * double(i) + 11 * double(k) + (j % 2));
}

// Indices may be fractional and are not checked against the phantom's size. Moving along a row
// steps over columns, so i goes with columnSpacing and j with rowSpacing.
Vec3 phantomWorld(const CtPhantom& phantom, double i, double j, double k) {
  const Vec3 normal = phantom.row.cross(phantom.column);
  return phantom.origin + phantom.row * (i * phantom.columnSpacing) +
         phantom.column * (j * phantom.rowSpacing) + normal * (k * phantom.sliceSpacing);
}

std::string sliceUid(const CtPhantom& phantom, std::size_t k) {
  return phantom.seriesUid + "." + std::to_string(k + 1);
}

namespace {

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("DCMTK refused " + what);
}

}  // namespace

// An element already present is replaced, so a hook can call this again to override a value
// written earlier. The exception names the element that was refused.
void put(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
  require(item.putAndInsertString(tag, value.c_str()).good(), DcmTag(tag).getTagName());
}

namespace {

std::string decimals(std::initializer_list<double> values) {
  std::ostringstream out;
  // Ten significant digits keep a number within the 16 characters a DICOM decimal string allows:
  // -1.234567891e-05 is exactly 16 long.
  out.precision(10);
  bool first = true;
  for (double v : values) {
    if (!first) out << '\\';
    out << v;
    first = false;
  }
  return out.str();
}

// Shared by the CT slices and the structure set, so that both carry the same patient, study and
// frame of reference.
void putPatientAndStudy(DcmItem& data, const CtPhantom& phantom) {
  put(data, DCM_SpecificCharacterSet, "ISO_IR 100");
  put(data, DCM_PatientName, "Phantom^Test");
  put(data, DCM_PatientID, "PH-0001");
  put(data, DCM_PatientBirthDate, "19700101");
  put(data, DCM_PatientSex, "O");
  put(data, DCM_StudyInstanceUID, phantom.studyUid);
  put(data, DCM_StudyDate, "20240102");
  put(data, DCM_StudyTime, "101500");
  put(data, DCM_ReferringPhysicianName, "");
  put(data, DCM_StudyID, "1");
  put(data, DCM_AccessionNumber, "");
  put(data, DCM_Manufacturer, "BRAXCSO tests");
  put(data, DCM_FrameOfReferenceUID, phantom.frameUid);
  put(data, DCM_PositionReferenceIndicator, "");
}

void save(DcmFileFormat& file, const std::filesystem::path& path) {
  require(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good(), "to save " + path.string());
}

}  // namespace

std::vector<std::filesystem::path> writeCtSeries(const std::filesystem::path& folder,
                                                 const CtPhantom& phantom, const SliceHook& hook) {
  // Indexed by slice position k, not by file name or writing order.
  std::vector<std::filesystem::path> paths(phantom.slices);
  for (std::size_t k = 0; k < phantom.slices; ++k) {
    DcmFileFormat file;
    DcmDataset& data = *file.getDataset();
    putPatientAndStudy(data, phantom);
    put(data, DCM_SOPClassUID, UID_CTImageStorage);
    put(data, DCM_SOPInstanceUID, sliceUid(phantom, k));
    put(data, DCM_Modality, "CT");
    put(data, DCM_SeriesInstanceUID, phantom.seriesUid);
    put(data, DCM_SeriesNumber, "2");
    put(data, DCM_SeriesDescription, "phantom");
    put(data, DCM_InstanceNumber, std::to_string(k + 1));
    put(data, DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    // The image position is the centre of the first voxel, hence indices 0, 0 on slice k.
    const Vec3 position = phantomWorld(phantom, 0, 0, double(k));
    put(data, DCM_ImagePositionPatient, decimals({position[0], position[1], position[2]}));
    put(data, DCM_ImageOrientationPatient,
        decimals({phantom.row[0], phantom.row[1], phantom.row[2], phantom.column[0],
                  phantom.column[1], phantom.column[2]}));
    // DICOM puts the spacing between rows first, then the spacing between columns.
    put(data, DCM_PixelSpacing, decimals({phantom.rowSpacing, phantom.columnSpacing}));
    put(data, DCM_SliceThickness, decimals({phantom.sliceSpacing}));
    put(data, DCM_SamplesPerPixel, "1");
    put(data, DCM_PhotometricInterpretation, "MONOCHROME2");
    put(data, DCM_Rows, std::to_string(phantom.rows));
    put(data, DCM_Columns, std::to_string(phantom.columns));
    put(data, DCM_BitsAllocated, "16");
    put(data, DCM_BitsStored, "16");
    put(data, DCM_HighBit, "15");
    put(data, DCM_PixelRepresentation, "1");
    put(data, DCM_RescaleIntercept, decimals({phantom.intercept}));
    put(data, DCM_RescaleSlope, "1");
    put(data, DCM_RescaleType, "HU");
    // Two windows, paired by place with the widths below: 40 with 350, and 400 with 2000.
    put(data, DCM_WindowCenter, "40\\400");
    put(data, DCM_WindowWidth, "350\\2000");
    put(data, DCM_KVP, "120");
    put(data, DCM_AcquisitionNumber, "1");
    // Stored values are HU minus the intercept, as the slope is 1: with an intercept of -1024, air
    // is stored as 24. The signed value's bits are kept in an unsigned word, which the pixel
    // representation of 1 tells readers to take as signed.
    std::vector<Uint16> stored(phantom.rows * phantom.columns);
    for (std::size_t j = 0; j < phantom.rows; ++j)
      for (std::size_t i = 0; i < phantom.columns; ++i)
        stored[i + phantom.columns * j] = static_cast<Uint16>(
            static_cast<Sint16>(std::lround(phantomHu(phantom, i, j, k) - phantom.intercept)));
    require(data.putAndInsertUint16Array(DCM_PixelData, stored.data(),
                                         static_cast<unsigned long>(stored.size()))
                .good(),
            "the pixel data");
    // The hook runs once the slice is complete and before it is saved, so it can change or remove
    // any element, pixel data included.
    if (hook) hook(k, data);
    // Written from the last slice to the first, named in writing order.
    char name[32];
    // With 5 slices, k = 0 becomes slice-004.dcm and k = 4 becomes slice-000.dcm, so sorting by
    // name gives the reverse of the spatial order.
    std::snprintf(name, sizeof name, "slice-%03zu.dcm", phantom.slices - 1 - k);
    paths[k] = folder / name;
    save(file, paths[k]);
  }
  return paths;
}

// Twelve points, 30 degrees apart, on an ellipse about the slice centre: n = 0 lies 6.25 columns
// from it, n = 3 lies 4.5 rows from it. The first point is not repeated at the end, as a closed
// planar contour closes itself.
std::vector<Vec3> ringPoints(const CtPhantom& phantom, std::size_t k) {
  std::vector<Vec3> points;
  const double ci = double(phantom.columns) / 2, cj = double(phantom.rows) / 2;
  for (int n = 0; n < 12; ++n) {
    const double angle = 2 * M_PI * n / 12;
    points.push_back(
        phantomWorld(phantom, ci + 6.25 * std::cos(angle), cj + 4.5 * std::sin(angle), double(k)));
  }
  return points;
}

namespace {

DcmItem* newItem(DcmItem& parent, const DcmTagKey& sequence) {
  DcmItem* item = nullptr;
  // Item number -2 makes DCMTK append a new item, creating the sequence if needed, so each call
  // adds one. The parent owns the item; callers must not delete it.
  require(parent.findOrCreateSequenceItem(sequence, item, -2).good(),
          DcmTag(sequence).getTagName());
  return item;
}

void putContour(DcmItem& item, const std::string& type, const std::vector<Vec3>& points,
                long number, const std::string& imageUid) {
  DcmItem* image = newItem(item, DCM_ContourImageSequence);
  put(*image, DCM_ReferencedSOPClassUID, UID_CTImageStorage);
  put(*image, DCM_ReferencedSOPInstanceUID, imageUid);
  put(item, DCM_ContourGeometricType, type);
  put(item, DCM_NumberOfContourPoints, std::to_string(points.size()));
  put(item, DCM_ContourNumber, std::to_string(number));
  std::ostringstream data;
  data.precision(10);
  // The sum n + c is zero only for the very first coordinate, so a backslash precedes each later
  // one.
  for (std::size_t n = 0; n < points.size(); ++n)
    for (int c = 0; c < 3; ++c) data << (n + c == 0 ? "" : "\\") << points[n][c];
  put(item, DCM_ContourData, data.str());
}

}  // namespace

void writeStructureSetFile(const std::filesystem::path& path, const CtPhantom& phantom,
                           const ContourHook& hook) {
  DcmFileFormat file;
  DcmDataset& data = *file.getDataset();
  putPatientAndStudy(data, phantom);
  put(data, DCM_SOPClassUID, UID_RTStructureSetStorage);
  put(data, DCM_SOPInstanceUID, phantom.studyUid + ".9.1");
  put(data, DCM_InstanceCreationDate, "20240102");
  put(data, DCM_InstanceCreationTime, "120000");
  put(data, DCM_Modality, "RTSTRUCT");
  put(data, DCM_SeriesInstanceUID, phantom.studyUid + ".9");
  put(data, DCM_SeriesNumber, "9");
  put(data, DCM_OperatorsName, "");
  put(data, DCM_InstanceNumber, "1");
  put(data, DCM_StructureSetLabel, "phantom");
  put(data, DCM_StructureSetName, "phantom contours");
  put(data, DCM_StructureSetDate, "20240102");
  put(data, DCM_StructureSetTime, "120000");

  DcmItem* frame = newItem(data, DCM_ReferencedFrameOfReferenceSequence);
  put(*frame, DCM_FrameOfReferenceUID, phantom.frameUid);
  DcmItem* study = newItem(*frame, DCM_RTReferencedStudySequence);
  put(*study, DCM_ReferencedSOPClassUID, "1.2.840.10008.3.1.2.3.1");
  put(*study, DCM_ReferencedSOPInstanceUID, phantom.studyUid);
  DcmItem* series = newItem(*study, DCM_RTReferencedSeriesSequence);
  put(*series, DCM_SeriesInstanceUID, phantom.seriesUid);
  // List every slice of the series, under the same UIDs the contours use to refer to their images.
  for (std::size_t k = 0; k < phantom.slices; ++k) {
    DcmItem* image = newItem(*series, DCM_ContourImageSequence);
    put(*image, DCM_ReferencedSOPClassUID, UID_CTImageStorage);
    put(*image, DCM_ReferencedSOPInstanceUID, sliceUid(phantom, k));
  }

  const char* names[] = {"Body", "Marker", "Line"};
  const char* colours[] = {"255\\0\\0", "0\\255\\0", "0\\0\\255"};
  const char* interpreted[] = {"EXTERNAL", "MARKER", "CONTROL"};
  // Each pass appends one item to three separate sequences, tied together by the ROI number rather
  // than by nesting.
  for (long roi = 1; roi <= 3; ++roi) {
    DcmItem* item = newItem(data, DCM_StructureSetROISequence);
    put(*item, DCM_ROINumber, std::to_string(roi));
    put(*item, DCM_ReferencedFrameOfReferenceUID, phantom.frameUid);
    put(*item, DCM_ROIName, names[roi - 1]);
    put(*item, DCM_ROIGenerationAlgorithm, "MANUAL");

    DcmItem* contours = newItem(data, DCM_ROIContourSequence);
    put(*contours, DCM_ReferencedROINumber, std::to_string(roi));
    put(*contours, DCM_ROIDisplayColor, colours[roi - 1]);
    std::vector<std::vector<Vec3>> shapes;
    // Runs parallel to shapes: entry n is the slice that contour n lies on, and supplies its image
    // UID.
    std::vector<std::size_t> onSlice;
    if (roi == 1) {
      for (std::size_t k = 0; k < phantom.slices; ++k) {
        shapes.push_back(ringPoints(phantom, k));
        onSlice.push_back(k);
      }
    } else if (roi == 2) {
      // This point is on slice 2 and the line below on slice 1, so the phantom needs at least
      // three slices for their image UIDs to exist in the series.
      shapes.push_back({phantomWorld(phantom, 12, 10, 2)});
      onSlice.push_back(2);
    } else {
      shapes.push_back({phantomWorld(phantom, 3, 3, 1), phantomWorld(phantom, 8, 4, 1),
                        phantomWorld(phantom, 14, 3.5, 1), phantomWorld(phantom, 20, 6, 1)});
      onSlice.push_back(1);
    }
    for (std::size_t n = 0; n < shapes.size(); ++n) {
      DcmItem* contour = newItem(*contours, DCM_ContourSequence);
      putContour(*contour,
                 roi == 1   ? "CLOSED_PLANAR"
                 : roi == 2 ? "POINT"
                            : "OPEN_PLANAR",
                 shapes[n], long(n + 1), sliceUid(phantom, onSlice[n]));
      // The hook gets the ROI number counted from 1 but the contour index counted from 0.
      if (hook) hook(roi, n, *contour);
    }

    DcmItem* observation = newItem(data, DCM_RTROIObservationsSequence);
    put(*observation, DCM_ObservationNumber, std::to_string(roi));
    put(*observation, DCM_ReferencedROINumber, std::to_string(roi));
    put(*observation, DCM_RTROIInterpretedType, interpreted[roi - 1]);
    put(*observation, DCM_ROIInterpreter, "");
  }
  save(file, path);
}

// Returns the text as stored, without parsing numbers, so that tests can compare exact digits. A
// file that cannot be loaded throws; one without ROI contours gives an empty result.
std::vector<std::vector<std::string>> rawContourData(const std::filesystem::path& path) {
  DcmFileFormat file;
  require(file.loadFile(path.c_str()).good(), "to load " + path.string());
  std::vector<std::vector<std::string>> result;
  DcmSequenceOfItems* rois = nullptr;
  if (file.getDataset()->findAndGetSequence(DCM_ROIContourSequence, rois).bad()) return result;
  for (unsigned long r = 0; r < rois->card(); ++r) {
    // Added before looking for contours, so an ROI without any keeps an empty entry and the outer
    // index still matches the item's place in the sequence.
    result.emplace_back();
    DcmSequenceOfItems* contours = nullptr;
    if (rois->getItem(r)->findAndGetSequence(DCM_ContourSequence, contours).bad()) continue;
    for (unsigned long c = 0; c < contours->card(); ++c) {
      OFString text;
      // The array form returns all values joined by backslashes, not just one of them.
      contours->getItem(c)->findAndGetOFStringArray(DCM_ContourData, text);
      result.back().push_back(text.c_str());
    }
  }
  return result;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Captures standard output only, unless the command redirects its errors too. The number is the
// wait status from pclose, not the exit code; zero means success, and -1 comes back if the pipe
// could not be opened.
std::pair<std::string, int> runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {output, status};
}

bool onCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

bool haveDciodvfy() {
  // Looked up once per process, so a change to the path after the first call goes unnoticed.
  static const bool have = runCommand("command -v dciodvfy >/dev/null 2>&1").second == 0;
  return have;
}

// Errors are found by their line prefix; the exit status is not used. A shell that cannot find the
// tool also yields no such lines, so check haveDciodvfy first.
std::vector<std::string> dciodvfyErrors(const std::filesystem::path& file) {
  const auto [output, status] = runCommand("dciodvfy " + quoted(file.string()) + " 2>&1");
  std::vector<std::string> errors;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Error", 0) == 0) errors.push_back(line);
  return errors;
}

}  // namespace braxcso::dicom::test
