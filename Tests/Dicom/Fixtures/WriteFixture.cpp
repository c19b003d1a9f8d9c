// braxcso-dicom-fixture FOLDER: writes the tests' CT phantom into FOLDER/ct/ and its structure
// set into FOLDER/rs.dcm (the same as braxcso dicom-phantom FOLDER), for tests that run the
// program itself.
#include <exception>
#include <iostream>
#include <string>

#include "PhantomFolder.h"

int main(int argc, char** argv) {
  const std::string usage = "usage: braxcso-dicom-fixture FOLDER\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << usage
              << "\nWrites the tests' CT phantom into FOLDER/ct/ and its RT Structure Set into\n"
                 "FOLDER/rs.dcm, and reads both back.\n";
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << usage;
    return 2;
  }
  try {
    std::cout << braxcso::dicom::test::writePhantomFolder(argv[1]) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "braxcso-dicom-fixture: " << e.what() << "\n";
    return 1;
  }
}
