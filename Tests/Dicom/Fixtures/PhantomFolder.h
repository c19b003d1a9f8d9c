// The CT phantom and its structure set as files in a folder, for programs that open them: the
// browser test, and people trying the DICOM commands (braxcso dicom-phantom).
#pragma once

#include <filesystem>
#include <string>

namespace braxcso::dicom::test {

// Writes the default phantom's slices into FOLDER/ct/ and its structure set into FOLDER/rs.dcm
// (creating the folders), then reads both back with the library, so that files that could not be
// written fail here. Returns one line saying what was written. Throws DicomError or
// std::runtime_error.
std::string writePhantomFolder(const std::filesystem::path& folder);

}  // namespace braxcso::dicom::test
