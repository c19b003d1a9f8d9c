// braxcso-dicom-fixture FOLDER: writes the tests' CT phantom into FOLDER/ct/ and its structure
// set into FOLDER/rs.dcm, and reads both back with the library, so that a fixture that could not
// be written fails here and not in the test that uses it.
#include <exception>
#include <iostream>

#include "DicomFixtures.h"
#include "DicomStructureSet.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: braxcso-dicom-fixture FOLDER\n";
    return 2;
  }
  namespace test = braxcso::dicom::test;
  try {
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder / "ct");
    const test::CtPhantom phantom;
    test::writeCtSeries(folder / "ct", phantom);
    test::writeStructureSetFile(folder / "rs.dcm", phantom);
    const auto series = braxcso::dicom::readImageSeries(folder / "ct");
    const auto set = braxcso::dicom::readStructureSet(folder / "rs.dcm");
    std::cout << "wrote " << series.files.size() << " slices and " << set.rois.size()
              << " ROIs into " << folder.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "braxcso-dicom-fixture: " << e.what() << "\n";
    return 1;
  }
}
