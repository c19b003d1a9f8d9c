// Loading a DICOM image series: the library's reader against dcmdump reading and printing the same
// files in the same run. The series (512 x 512 x 200 CT slices, 16 bits, about 100 MB) is written
// once into a temporary folder with DCMTK. Both read from the page cache.
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkRatios.h"
#include "DicomImageSeries.h"

namespace {

constexpr int kSize = 512;
constexpr int kSlices = 200;

struct Series {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;
  std::int64_t bytes = 0;

  Series() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "braxcso-dicom-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    std::vector<Uint16> pixels(std::size_t(kSize) * kSize);
    for (int k = 0; k < kSlices; ++k) {
      DcmFileFormat file;
      DcmDataset& d = *file.getDataset();
      const std::string uid = "1.2.826.0.1.3680043.10.1234.5." + std::to_string(k + 1);
      d.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
      d.putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
      d.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1234.5");
      d.putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.10.1234.5.0");
      d.putAndInsertString(DCM_Modality, "CT");
      d.putAndInsertString(DCM_ImagePositionPatient,
                           ("-250\\-250\\" + std::to_string(-100 + 1.25 * k)).c_str());
      d.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
      d.putAndInsertString(DCM_PixelSpacing, "0.9765625\\0.9765625");
      d.putAndInsertString(DCM_SliceThickness, "1.25");
      d.putAndInsertString(DCM_SamplesPerPixel, "1");
      d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
      d.putAndInsertUint16(DCM_Rows, kSize);
      d.putAndInsertUint16(DCM_Columns, kSize);
      d.putAndInsertUint16(DCM_BitsAllocated, 16);
      d.putAndInsertUint16(DCM_BitsStored, 12);
      d.putAndInsertUint16(DCM_HighBit, 11);
      d.putAndInsertUint16(DCM_PixelRepresentation, 0);
      d.putAndInsertString(DCM_RescaleIntercept, "-1024");
      d.putAndInsertString(DCM_RescaleSlope, "1");
      for (int j = 0; j < kSize; ++j)
        for (int i = 0; i < kSize; ++i)
          pixels[std::size_t(j) * kSize + i] = Uint16((i * 7 + j * 3 + k * 11) % 4096);
      d.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
      char name[32];
      std::snprintf(name, sizeof name, "ct-%03d.dcm", k);
      files.push_back(folder / name);
      file.saveFile(files.back().c_str(), EXS_LittleEndianExplicit);
      bytes += static_cast<std::int64_t>(std::filesystem::file_size(files.back()));
    }
  }
  ~Series() {
    std::error_code error;
    if (!folder.empty()) std::filesystem::remove_all(folder, error);
  }
};

const Series& series() {
  static const Series made;
  return made;
}

void BM_DicomSeries_Library(benchmark::State& state) {
  const Series& s = series();
  for (auto _ : state) {
    const braxcso::dicom::ImageSeries read = braxcso::dicom::readImageSeries(s.folder);
    benchmark::DoNotOptimize(read.values.data());
  }
  state.SetBytesProcessed(state.iterations() * s.bytes);
}

void BM_DicomSeries_Dcmdump(benchmark::State& state) {
  const Series& s = series();
  std::string command = "dcmdump -q";
  for (const auto& file : s.files) command += " " + file.string();
  command += " >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("dcmdump failed or is missing (Debian package dcmtk)");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * s.bytes);
}

}  // namespace

BENCHMARK(BM_DicomSeries_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DicomSeries_Dcmdump)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
const bool kDicomRatio =
    ml::bench::registerRatio("BM_DicomSeries_Dcmdump", "BM_DicomSeries_Library");
}  // namespace
