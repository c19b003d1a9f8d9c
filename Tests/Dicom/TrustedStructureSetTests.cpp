// Structure sets as a clinic has them: on their own series only, saved as what they are (a new,
// unapproved instance made here), and as planning systems write them (few decimals, oblique).
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "DicomError.h"
#include "DicomFixtures.h"
#include "DicomImageSeries.h"
#include "DicomStructureSet.h"
#include "TestSupport.h"

namespace braxcso::dicom {
namespace {

using test::CtPhantom;
using test::errorOf;
using test::TempFolder;

// Loads `file` with DCMTK, lets `change` edit its data set and saves it in place.
void changeFile(const std::filesystem::path& file, const std::function<void(DcmDataset&)>& change) {
  DcmFileFormat loaded;
  // An ASSERT in a helper returns from the helper alone: a failed step is recorded, yet the
  // calling test goes on with the file as it then stands.
  ASSERT_TRUE(loaded.loadFile(file.c_str()).good());
  // DCMTK may leave large values on disk until they are asked for. Saving goes to the same path,
  // so they have to be in memory before the file is overwritten.
  ASSERT_TRUE(loaded.loadAllDataIntoMemory().good());
  change(*loaded.getDataset());
  ASSERT_TRUE(loaded.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
}

// Gives all values of `tag` joined by backslashes, or "<absent>" when the lookup fails. Absence
// thus compares like a value, and two data sets that both lack a tag count as equal.
std::string stringOf(DcmDataset& data, const DcmTagKey& tag) {
  OFString value;
  return data.findAndGetOFStringArray(tag, value).good() ? std::string(value.c_str())
                                                         : std::string("<absent>");
}

// Each row writes a new file, changes it, reads it back and checks it against the one series. An
// empty `error` means the check has to pass, with exactly the listed warnings.
TEST(TrustedStructureSet, OpensOnlyOnTheSeriesItBelongsTo) {
  TempFolder folder;
  const CtPhantom phantom;
  test::writeCtSeries(folder.path(), phantom);
  const ImageSeries series = readImageSeries(folder.path());
  const std::filesystem::path rs = folder / "rs.dcm";
  // The inner lambda holds its own copy of the UID, because it runs long after the string passed
  // to `frame` is gone.
  auto frame = [](const std::string& uid) {
    return [uid](DcmDataset& d) {
      DcmItem* item = nullptr;
      ASSERT_TRUE(d.findAndGetSequenceItem(DCM_ReferencedFrameOfReferenceSequence, item, 0).good());
      test::put(*item, DCM_FrameOfReferenceUID, uid);
    };
  };
  // `hook` edits contour items while the fixture writes the file; `change` edits the data set of
  // the finished file. An empty function stands for no edit.
  const struct {
    const char* what;
    std::function<void(DcmDataset&)> change;
    test::ContourHook hook;
    std::string error;
    std::vector<std::string> warnings;
  } cases[] = {
      {"its own series", {}, {}, "", {}},
      {"another Frame of Reference",
       frame("1.2.3.4.5"),
       {},
       rs.string() + ": its Frame of Reference UID 1.2.3.4.5 is not the series' " +
           phantom.frameUid + ": the structure set belongs to another series",
       {}},
      {"no Referenced Frame of Reference",
       [](DcmDataset& d) { delete d.remove(DCM_ReferencedFrameOfReferenceSequence); },
       {},
       "",
       {rs.string() + ": names no Referenced Frame of Reference; its contours are shown on the "
                      "series without that check"}},
      {"contours naming images the series lacks",
       {},
       [](long roi, std::size_t index, DcmItem& item) {
         DcmItem* image = nullptr;
         // Contours from index 3 on get an image UID of their own, so the warning has to count
         // distinct images, 9.9.3 being the first, while indices 0 to 2 still match the series.
         if (roi == 1 && index >= 3 &&
             item.findAndGetSequenceItem(DCM_ContourImageSequence, image, 0).good())
           test::put(*image, DCM_ReferencedSOPInstanceUID, "9.9." + std::to_string(index));
       },
       "",
       {rs.string() + ": 3 images its contours name are not in the series (the first: 9.9.3)"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // Written again for each row, so that no edit of an earlier row is left in the file.
    test::writeStructureSetFile(rs, phantom, row.hook);
    if (row.change) changeFile(rs, row.change);
    const StructureSet set = readStructureSet(rs);
    std::vector<std::string> warnings;
    // `warnings` is assigned only if the check returns. When it throws, the list stays empty,
    // which is why the row with an error expects none.
    EXPECT_EQ(errorOf([&] { warnings = checkSeriesMatch(set, series); }), row.error);
    EXPECT_EQ(warnings, row.warnings);
  }
}

TEST(TrustedStructureSet, ASavedSetIsANewUnapprovedInstanceMadeHere) {
  TempFolder folder;
  const CtPhantom phantom;
  const std::filesystem::path input = folder / "approved.dcm", output = folder / "edited.dcm";
  test::writeStructureSetFile(input, phantom);
  // The input gets review data and another maker's values first; otherwise their absence from the
  // output would prove nothing.
  changeFile(input, [](DcmDataset& d) {
    test::put(d, DCM_ApprovalStatus, "APPROVED");
    test::put(d, DCM_ReviewDate, "20240103");
    test::put(d, DCM_ReviewTime, "093000");
    test::put(d, DCM_ReviewerName, "Reviewer^Rita");
    test::put(d, DCM_Manufacturer, "Other Planning Inc");
    test::put(d, DCM_ManufacturerModelName, "Planner 9");
    test::put(d, DCM_SoftwareVersions, "9.1");
    test::put(d, DCM_SeriesDate, "20240102");
  });
  const StructureSet original = readStructureSet(input);
  // The edit below is keyed by ROI number 1 and contour index 2, while this line goes by position,
  // so the fixture's first ROI has to be number 1.
  std::vector<Vec3> moved = original.rois[0].contours[2].points;
  moved[0] += Vec3(0.5, 0, 0);
  // An empty label keeps the input's "phantom"; any other replaces it.
  for (const std::string& label : {std::string(), std::string("edited ring")}) {
    SCOPED_TRACE("label '" + label + "'");
    // The second pass writes to the same path with `overwrite` left at its default, so the first
    // pass's file has to go.
    std::filesystem::remove(output);
    WriteOptions options;
    options.label = label;
    const std::string uid = writeStructureSet(original, {{{1, 2}, moved}}, output, options);
    DcmFileFormat before, after;
    ASSERT_TRUE(before.loadFile(input.c_str()).good());
    ASSERT_TRUE(after.loadFile(output.c_str()).good());
    DcmDataset& a = *after.getDataset();
    DcmDataset& b = *before.getDataset();
    EXPECT_EQ(stringOf(a, DCM_SOPInstanceUID), uid);
    EXPECT_EQ(stringOf(a, DCM_ApprovalStatus), "UNAPPROVED");
    for (const DcmTagKey& tag :
         {DCM_ReviewDate, DCM_ReviewTime, DCM_ReviewerName, DCM_ManufacturerModelName})
      EXPECT_EQ(stringOf(a, tag), "<absent>") << tag.toString().c_str();
    EXPECT_EQ(stringOf(a, DCM_Manufacturer), kManufacturer);
    EXPECT_NE(stringOf(a, DCM_SoftwareVersions), "9.1");
    EXPECT_NE(stringOf(a, DCM_SeriesInstanceUID), stringOf(b, DCM_SeriesInstanceUID));
    // These must differ from the input. As two missing tags compare equal, a tag absent on both
    // sides fails here too.
    for (const DcmTagKey& tag : {DCM_SeriesDate, DCM_SeriesTime, DCM_InstanceCreationDate,
                                 DCM_InstanceCreationTime, DCM_StructureSetDate})
      EXPECT_NE(stringOf(a, tag), stringOf(b, tag)) << tag.toString().c_str();
    EXPECT_EQ(stringOf(a, DCM_StructureSetLabel), label.empty() ? "phantom" : label);
    for (const DcmTagKey& tag : {DCM_StudyInstanceUID, DCM_PatientID, DCM_StructureSetName})
      EXPECT_EQ(stringOf(a, tag), stringOf(b, tag)) << tag.toString().c_str();
    const StructureSet edited = readStructureSet(output);
    EXPECT_EQ(edited.frameOfReferenceUid, original.frameOfReferenceUid);
    EXPECT_EQ(edited.referencedSeriesUids, original.referencedSeriesUids);
    EXPECT_EQ(edited.rois.size(), original.rois.size());
    if (test::haveDciodvfy()) {
      EXPECT_EQ(test::dciodvfyErrors(output), std::vector<std::string>{});
    }
  }
  // The label has 23 characters. `overwrite` is set because the loop left a file at `output`, and
  // the error looked for is the label's, not one about an existing file.
  EXPECT_NE(errorOf([&] {
              WriteOptions options;
              options.label = "far longer than sixteen";
              options.overwrite = true;
              writeStructureSet(original, {}, output, options);
            }).find("is not up to 16 characters"),
            std::string::npos);
}

// `points` written with `decimals` decimals, as a planning system would.
std::string rounded(const std::vector<Vec3>& points, int decimals) {
  std::string text;
  char value[32];
  for (const Vec3& p : points)
    for (int c = 0; c < 3; ++c) {
      std::snprintf(value, sizeof value, "%.*f", decimals, p[c]);
      // The backslash is DICOM's value separator and goes before each value but the first: (1,
      // 2.04, -3) with one decimal becomes 1.0\2.0\-3.0.
      text += (text.empty() ? "" : "\\") + std::string(value);
    }
  return text;
}

// The oblique phantom's structure set with every contour's points written with `decimals`
// decimals; `spoil` may change contour items after that.
void writeRoundedSet(const std::filesystem::path& file, int decimals,
                     const test::ContourHook& spoil = {}) {
  const CtPhantom phantom = test::obliqueCtPhantom();
  test::writeStructureSetFile(file, phantom, [&](long roi, std::size_t index, DcmItem& item) {
    std::vector<Vec3> points;
    if (roi == 1) points = test::ringPoints(phantom, index);
    if (roi == 3)
      points = {test::phantomWorld(phantom, 3, 3, 1), test::phantomWorld(phantom, 8, 4, 1),
                test::phantomWorld(phantom, 14, 3.5, 1), test::phantomWorld(phantom, 20, 6, 1)};
    // Just the coordinates are replaced, not the point count, so these lists need as many points
    // as the fixture wrote. ROIs other than 1 and 3 keep the fixture's data.
    if (!points.empty()) test::put(item, DCM_ContourData, rounded(points, decimals));
    // Runs last, so what `spoil` writes wins over the rounded text.
    if (spoil) spoil(roi, index, item);
  });
}

TEST(TrustedStructureSet, SetsWithFewDecimalsOpenAndEditKeepingTheirText) {
  for (const int decimals : {1, 2}) {
    SCOPED_TRACE(std::to_string(decimals) + " decimals");
    TempFolder folder;
    writeRoundedSet(folder / "rs.dcm", decimals);
    const StructureSet set = readStructureSet(folder / "rs.dcm");
    for (const Roi& roi : set.rois)
      for (const Contour& contour : roi.contours) {
        EXPECT_EQ(contour.lockReason, "") << roi.name << " " << contour.index;
        if (isEditable(contour.type)) {
          EXPECT_EQ(contour.decimals, decimals);
          // Rounding to one decimal shifts a coordinate by up to 0.05, far more than this
          // tolerance, so the points in memory have to lie on a common plane even where the stored
          // text does not.
          EXPECT_LT(fitPlane(contour.points).maxDistance, 1e-9);
        }
      }
    // A stroke on the ring moves two of its points; every other point keeps its stored text.
    std::vector<Vec3> edit = set.rois[0].contours[2].points;
    // A step of a twentieth of the way from point 0 to point 6. It runs within the contour's
    // plane, so the moved points stay on it.
    const Vec3 inward = (edit[6] - edit[0]) * 0.05;
    edit[0] += inward;
    edit[1] += inward;
    writeStructureSet(set, {{{1, 2}, edit}}, folder / "edited.dcm");
    auto split = [](const std::string& text) {
      std::vector<std::string> values;
      std::stringstream in(text);
      for (std::string value; std::getline(in, value, '\\');) values.push_back(value);
      return values;
    };
    const std::vector<std::string> before = split(test::rawContourData(folder / "rs.dcm")[0][2]);
    const std::vector<std::string> after = split(test::rawContourData(folder / "edited.dcm")[0][2]);
    // The loop below indexes both lists by the length of `before`, so unequal lengths have to stop
    // the test here.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t v = 0; v < before.size(); ++v)
      if (v >= 6) {
        EXPECT_EQ(after[v], before[v]) << "value " << v;
      }

    // Opened alone, the set's slices are the phantom's, not planes a rounding apart.
    const ImageGeometry geometry = geometryForContours(set);
    // If rounded contours of one slice were taken for separate planes, this count would come out
    // higher.
    EXPECT_EQ(geometry.size[2], test::obliqueCtPhantom().slices);
    EXPECT_NEAR(geometry.voxelSize[2], test::obliqueCtPhantom().sliceSpacing, 0.01);
  }
}

TEST(TrustedStructureSet, OnlyContoursThatCannotBeEditedAreLockedWithTheReason) {
  TempFolder folder;
  writeRoundedSet(folder / "rs.dcm", 1, [](long roi, std::size_t index, DcmItem& item) {
    // A square of side 10 with one corner lifted by 0.4. The best plane shares that out, leaving
    // each corner 0.4 / 4 = 0.1 off. With one decimal a coordinate is at most 0.05 out, so a point
    // is at most 0.05 times the root of 3 = 0.087 out, and the contour has to be locked.
    if (roi == 1 && index == 1)
      test::put(item, DCM_ContourData, "0\\0\\0\\10\\0\\0\\10\\10\\0.4\\0\\10\\0");
    // The count is kept in step with the coordinates, so that the lock comes from the shape and
    // not from a mismatch.
    if (roi == 1 && index == 1) test::put(item, DCM_NumberOfContourPoints, "4");
    if (roi == 1 && index == 4) test::put(item, DCM_ContourData, "0\\0\\0\\10\\0\\0");
    if (roi == 1 && index == 4) test::put(item, DCM_NumberOfContourPoints, "2");
  });
  // Reading has to succeed despite the two bad contours: they are locked one by one, and the
  // others stay editable.
  const StructureSet set = readStructureSet(folder / "rs.dcm");
  for (const Contour& contour : set.rois[0].contours) {
    SCOPED_TRACE("contour " + std::to_string(contour.index));
    const std::string expected =
        contour.index == 1 ? "its points lie up to 0.1 mm off their plane, more than the 0.087 mm "
                             "the precision of its values allows"
        : contour.index == 4 ? "a closed contour needs 3 points; this one has 2"
                             : "";
    EXPECT_EQ(contour.lockReason, expected);
    EXPECT_EQ(isEditable(contour), expected.empty());
  }
}

}  // namespace
}  // namespace braxcso::dicom
