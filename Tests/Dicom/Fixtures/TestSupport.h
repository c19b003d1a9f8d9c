// Small helpers shared by the DICOM tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DicomError.h"
#include "DicomImageSeries.h"

namespace braxcso::dicom::test {

// The message of the DicomError `read` throws, or "" when it throws nothing.
template <typename Read>
std::string errorOf(Read read) {
  try {
    read();
  } catch (const DicomError& error) {
    return error.what();
  }
  return "";
}

inline void expectNear(const Vec3& a, const Vec3& b, double tolerance, const std::string& what) {
  EXPECT_LE((a - b).length(), tolerance) << what << ": (" << a[0] << ", " << a[1] << ", " << a[2]
                                         << ") vs (" << b[0] << ", " << b[1] << ", " << b[2] << ")";
}

}  // namespace braxcso::dicom::test
