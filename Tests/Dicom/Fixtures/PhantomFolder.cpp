/*
 * Writes the default phantom's slices and structure set with the DCMTK fixture writers, then reads
 * both back through the library. The counts in the returned line come from what was read, so a
 * file that does not read back throws before anything is reported.
 */
#include "PhantomFolder.h"

#include "DicomFixtures.h"
#include "DicomStructureSet.h"

namespace braxcso::dicom::test {

std::string writePhantomFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "ct");
  const CtPhantom phantom;
  writeCtSeries(folder / "ct", phantom);
  writeStructureSetFile(folder / "rs.dcm", phantom);
  const auto series = readImageSeries(folder / "ct");
  const auto set = readStructureSet(folder / "rs.dcm");
  return "wrote " + std::to_string(series.files.size()) + " slices into " +
         (folder / "ct").string() + " and " + std::to_string(set.rois.size()) + " ROIs into " +
         (folder / "rs.dcm").string() + " (series " + phantom.seriesUid + ")";
}

}  // namespace braxcso::dicom::test
