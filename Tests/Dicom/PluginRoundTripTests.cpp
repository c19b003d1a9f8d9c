// The whole way a contour goes: a structure set on a CT series written by the tests, one of its
// contours redrawn by the plug-in through the host's viewer types, written back, read again.
#include <gtest/gtest.h>

#include <cmath>

#include "CSO/CSO.h"
#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOList.h"
#include "DicomFixtures.h"
#include "DicomStructureSet.h"
#include "TestSupport.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "mlBRAXCSOProcessor.h"

namespace braxcso::dicom {
namespace {

using test::CtPhantom;
using test::expectNear;
using test::TempFolder;

// The host image of `series`: the host places voxel corners where DICOM places voxel centres.
void bindImage(ml::SoSFMLImage& image, const ImageSeries& series) {
  // Both sides describe the same grid but anchor it differently, so only the origin needs a shift;
  // size, voxel size, directions and values pass through as they are.
  const ImageGeometry& g = series.geometry;
  Vec3 corner = g.origin;
  std::array<double, 9> axes{};
  for (int a = 0; a < 3; ++a) {
    // Each axis takes the corner back half a voxel: with 2 mm voxels along x, the corner lies 1 mm
    // before the centre of voxel 0.
    corner -= g.orientation[a] * (0.5 * g.voxelSize[a]);
    // Direction a becomes column a of a row-major matrix, so component r lands at 3 * r + a.
    // Swapped indices would go unnoticed with identity axes, not with oblique ones.
    for (int r = 0; r < 3; ++r) axes[3 * r + a] = g.orientation[a][r];
  }
  ASSERT_TRUE(image.setImage({int(g.size[0]), int(g.size[1]), int(g.size[2])}, g.voxelSize, corner,
                             axes, series.values));
}

bool sendEvent(ml::BRAXCSOProcessor& processor, ml::CSOList& list, ml::View2DSliceList& slices,
               ml::_View2DEventPhase phase, const Vec3& world) {
  return processor.process(&list, world, 0, nullptr, nullptr, nullptr, nullptr, &slices, nullptr,
                           phase, ml::CSOBoundingBox(), 1, false);
}

TEST(PluginRoundTrip, AContourRedrawnByThePluginIsWrittenAndReadBack) {
  for (const CtPhantom& phantom : {CtPhantom(), test::obliqueCtPhantom()}) {
    TempFolder folder;
    test::writeCtSeries(folder.path(), phantom);
    test::writeStructureSetFile(folder / "rs.dcm", phantom);
    const ImageSeries series = readImageSeries(folder.path());
    const StructureSet set = readStructureSet(folder / "rs.dcm");

    ml::SoSFMLImage image;
    bindImage(image, series);
    ml::View2DSliceList slices;
    slices.setInputImage(&image);
    slices.setSliceOrientation(ml::View2DSliceList::AXIAL);
    // One number serves as slice, contour index and third phantom coordinate, so stroke and
    // contour share a plane.
    const std::size_t k = 2;
    slices.setSlice(int(k));
    ml::CSOList list;
    // Read after orientation and slice are set, since the normal comes from them.
    list.setViewNormal(slices.getWorldPlaneNormal());
    const Contour& before = set.rois.at(0).contours.at(k);
    ml::CSO* cso = list.addCSO();
    for (const Vec3& p : before.points) cso->appendSeedPoint()->worldPosition = p;
    cso->insertPathPointsEndStart();
    cso->setIsClosed(true);
    list.selectCSO(cso, false);

    // A stroke bulging out over a quarter of the ring, in the slice plane.
    ml::BRAXCSOProcessor processor;
    std::vector<Vec3> stroke;
    // 35 to 125 degrees in steps of 5 makes 19 points; whole numbers are exact in a double, so 125
    // is reached.
    for (double angle = 35; angle <= 125; angle += 5) {
      const double a = angle * M_PI / 180;
      stroke.push_back(test::phantomWorld(phantom, double(phantom.columns) / 2 + 7.5 * std::cos(a),
                                          double(phantom.rows) / 2 + 5.5 * std::sin(a), double(k)));
    }
    sendEvent(processor, list, slices, ml::EVENT_PRESS, stroke.front());
    // Starts at 1 because the press used the first point; the release repeats the last one.
    for (std::size_t i = 1; i < stroke.size(); ++i)
      sendEvent(processor, list, slices, ml::EVENT_DRAG, stroke[i]);
    sendEvent(processor, list, slices, ml::EVENT_RELEASE, stroke.back());

    std::vector<Vec3> edited;
    cso->fillPathPointCoordinatesFlattened(edited);
    ASSERT_GT(edited.size(), before.points.size()) << "the plug-in applied the edit";

    // The key is the ROI number, 1 here, and the contour index, whereas rois.at(0) below is a
    // position.
    writeStructureSet(set, {{{1, k}, edited}}, folder / "edited.dcm");
    const StructureSet again = readStructureSet(folder / "edited.dcm");
    const std::vector<Vec3>& got = again.rois.at(0).contours.at(k).points;
    ASSERT_EQ(got.size(), edited.size());
    // Coordinates pass through decimal text, so they return rounded, not bit for bit.
    for (std::size_t n = 0; n < got.size(); ++n) expectNear(got[n], edited[n], 1e-6, "point");
    for (std::size_t other = 0; other < phantom.slices; ++other) {
      if (other != k) {
        // Contours without an edit have to read back exactly equal, without a tolerance.
        EXPECT_EQ(again.rois.at(0).contours.at(other).points,
                  set.rois.at(0).contours.at(other).points);
      }
    }
  }
}

}  // namespace
}  // namespace braxcso::dicom
