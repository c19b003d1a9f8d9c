// What the structure set's reader (DicomStructureSet.cpp) and writer (DicomStructureSetWriter.cpp)
// share; not for other callers.
#pragma once

#include <string>

#include "DicomDataset.h"
#include "DicomStructureSet.h"

namespace braxcso::dicom::detail {

// The type a Contour Geometric Type names (Other for any other text).
ContourType contourType(const std::string& text);
// Checks that `data` is an RT Structure Set by its SOP Class UID; fails at `place` otherwise.
void checkStructureSetClass(DcmDataset& data, const Place& place);

}  // namespace braxcso::dicom::detail
