// DICOM files for the benchmarks, written with DCMTK into a scratch folder: a CT series of
// square 16-bit slices, axial, one after the other along z.
#pragma once

#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace ml {
namespace bench {

struct CtSeriesShape {
  int size = 512;  // rows and columns
  int slices = 200;
  double pixelMm = 0.9765625;
  double sliceMm = 1.25;
  double originMm[3] = {-250, -250, -100};  // the centre of the first voxel of the first slice
  std::string uidRoot = "1.2.826.0.1.3680043.10.1234.5";  // study; series and slices below it
  std::string frameOfReferenceUid;                        // none when empty
};

// A decimal string of `value` with up to 10 significant digits.
inline std::string decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

inline std::string seriesUid(const CtSeriesShape& shape) {
  return shape.uidRoot + ".0";
}
inline std::string sliceUid(const CtSeriesShape& shape, int k) {
  return shape.uidRoot + "." + std::to_string(k + 1);
}

// Writes the slices of `shape` into `folder` as ct-NNN.dcm (explicit VR little endian, stored
// values (i * 7 + j * 3 + k * 11) mod 4096 with intercept -1024) and returns their paths; `bytes`
// gets their size on disk.
inline std::vector<std::filesystem::path> writeCtSeries(const std::filesystem::path& folder,
                                                        const CtSeriesShape& shape,
                                                        std::int64_t* bytes = nullptr) {
  std::vector<std::filesystem::path> files;
  const std::size_t n = static_cast<std::size_t>(shape.size);
  std::vector<Uint16> pixels(n * n);
  const std::string spacing = decimal(shape.pixelMm);
  for (int k = 0; k < shape.slices; ++k) {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    d.putAndInsertString(DCM_SOPInstanceUID, sliceUid(shape, k).c_str());
    d.putAndInsertString(DCM_StudyInstanceUID, shape.uidRoot.c_str());
    d.putAndInsertString(DCM_SeriesInstanceUID, seriesUid(shape).c_str());
    if (!shape.frameOfReferenceUid.empty())
      d.putAndInsertString(DCM_FrameOfReferenceUID, shape.frameOfReferenceUid.c_str());
    d.putAndInsertString(DCM_Modality, "CT");
    const std::string position = decimal(shape.originMm[0]) + "\\" + decimal(shape.originMm[1]) +
                                 "\\" + decimal(shape.originMm[2] + shape.sliceMm * k);
    d.putAndInsertString(DCM_ImagePositionPatient, position.c_str());
    d.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    d.putAndInsertString(DCM_PixelSpacing, (spacing + "\\" + spacing).c_str());
    d.putAndInsertString(DCM_SliceThickness, decimal(shape.sliceMm).c_str());
    d.putAndInsertString(DCM_SamplesPerPixel, "1");
    d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(shape.size));
    d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(shape.size));
    d.putAndInsertUint16(DCM_BitsAllocated, 16);
    d.putAndInsertUint16(DCM_BitsStored, 12);
    d.putAndInsertUint16(DCM_HighBit, 11);
    d.putAndInsertUint16(DCM_PixelRepresentation, 0);
    d.putAndInsertString(DCM_RescaleIntercept, "-1024");
    d.putAndInsertString(DCM_RescaleSlope, "1");
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i)
        pixels[j * n + i] = Uint16((i * 7 + j * 3 + std::size_t(k) * 11) % 4096);
    d.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    char name[32];
    std::snprintf(name, sizeof name, "ct-%03d.dcm", k);
    files.push_back(folder / name);
    file.saveFile(files.back().c_str(), EXS_LittleEndianExplicit);
    if (bytes != nullptr)
      *bytes += static_cast<std::int64_t>(std::filesystem::file_size(files.back()));
  }
  return files;
}

}  // namespace bench
}  // namespace ml
