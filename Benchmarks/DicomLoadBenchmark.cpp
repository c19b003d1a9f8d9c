// Loading a DICOM image series: the library's reader against dcmdump reading and printing the same
// files in the same run. The series (512 x 512 x 200 CT slices, 16 bits, about 100 MB) is written
// once into a temporary folder with DCMTK. Both read from the page cache.
#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Runs `braxcso view ARGS --port 0` (the program beside this one) until it prints that it
// listens, and returns its peak resident memory then (kB), or -1 when it did not start.
long viewUntilListening(const std::vector<std::string>& args) {
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "braxcso";
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<std::string> words = {program.string(), "view"};
    words.insert(words.end(), args.begin(), args.end());
    words.insert(words.end(), {"--port", "0"});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string printed;
  char buffer[256];
  while (printed.find("listening") == std::string::npos) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    printed.append(buffer, std::size_t(n));
  }
  long peak = -1;
  if (printed.find("listening") != std::string::npos) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  }
  ::kill(pid, SIGTERM);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return peak;
}

// The whole program on the series, from its start until it listens; the counter is its peak
// memory over that of the program on the built-in example, over the series' pixel bytes.
void BM_DicomView_Process(benchmark::State& state) {
  const Series& s = series();
  const long empty = viewUntilListening({});
  long peak = 0;
  for (auto _ : state) {
    peak = viewUntilListening({s.folder.string()});
    if (peak < 0 || empty < 0) {
      state.SkipWithError("braxcso view did not start");
      break;
    }
  }
  const double pixelBytes = double(kSize) * kSize * kSlices * 2;
  state.counters["memory_over_pixels"] = double(peak - empty) * 1024.0 / pixelBytes;
}

}  // namespace

BENCHMARK(BM_DicomSeries_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DicomSeries_Dcmdump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DicomView_Process)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
const bool kDicomRatio =
    ml::bench::registerRatio("BM_DicomSeries_Dcmdump", "BM_DicomSeries_Library");
const bool kDicomTargets =
    ml::bench::registerTarget({"braxcso view SERIES until it listens, over dcmdump on its files",
                               "BM_DicomView_Process/real_time", "BM_DicomSeries_Dcmdump/real_time",
                               "", 2.0, "x"}) &&
    ml::bench::registerTarget({"braxcso view SERIES: peak memory over an empty viewer, over the "
                               "pixel bytes",
                               "BM_DicomView_Process/real_time", "", "memory_over_pixels", 1.5,
                               "x"});
}  // namespace
