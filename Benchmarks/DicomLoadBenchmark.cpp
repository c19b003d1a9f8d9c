// Loading a DICOM image series: the library's reader against dcmdump reading and printing the same
// files in the same run. The series (512 x 512 x 200 CT slices, 16 bits, about 100 MB) is written
// once into a temporary folder with DCMTK. Both read from the page cache.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchmarkRatios.h"
#include "DicomBenchmarkFiles.h"
#include "DicomImageSeries.h"

namespace {

constexpr int kSize = 512;
constexpr int kSlices = 200;

struct Series {
  ml::bench::TempFolder folder{"braxcso-dicom-bench-"};
  std::vector<std::filesystem::path> files;
  std::int64_t bytes = 0;

  Series() {
    ml::bench::CtSeriesShape shape;
    shape.size = kSize;
    shape.slices = kSlices;
    if (!folder.path().empty()) files = ml::bench::writeCtSeries(folder.path(), shape, &bytes);
  }
};

const Series& series() {
  static const Series made;
  return made;
}

void BM_DicomSeries_Library(benchmark::State& state) {
  const Series& s = series();
  for (auto _ : state) {
    const braxcso::dicom::ImageSeries read = braxcso::dicom::readImageSeries(s.folder.path());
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

using Clock = std::chrono::steady_clock;

// One run of `braxcso view ARGS --port 0` (the program beside this one).
struct ViewRun {
  double listening = -1;  // seconds from the start until it printed that it listens
  double shown = -1;      // seconds from the start until its first state answer: the image is in
  long peakKb = -1;       // its peak resident memory then
};

// Asks the server on 127.0.0.1:`port` for its state and reads the answer to its end; false when
// no answer came. The server answers once the series' values are decoded.
bool fetchState(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
    const std::string request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == ssize_t(request.size())) {
      std::string head;
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        if (head.size() < 16) head.append(buffer, std::size_t(n));
      answered = head.rfind("HTTP/1.1 200", 0) == 0;
    }
  }
  ::close(fd);
  return answered;
}

ViewRun runView(const std::vector<std::string>& args) {
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "braxcso";
  ViewRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  const Clock::time_point start = Clock::now();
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
  while (printed.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    printed.append(buffer, std::size_t(n));
  }
  const std::string prefix = "listening on http://127.0.0.1:";
  if (printed.rfind(prefix, 0) == 0) {
    run.listening = std::chrono::duration<double>(Clock::now() - start).count();
    if (fetchState(std::atoi(printed.c_str() + prefix.size()))) {
      run.shown = std::chrono::duration<double>(Clock::now() - start).count();
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) run.peakKb = std::stol(line.substr(6));
    }
  }
  ::kill(pid, SIGTERM);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return run;
}

// The whole program on the series, from its start until it listens (the time), and until its
// first state answer, when the image is there to be shown (`shown_ms`); `memory_over_pixels` is
// its peak memory then over that of the program on the built-in example, over the series' pixel
// bytes.
void BM_DicomView_Process(benchmark::State& state) {
  const Series& s = series();
  const ViewRun empty = runView({});
  ViewRun run;
  double shown = 0;
  for (auto _ : state) {
    run = runView({s.folder.path().string()});
    if (run.peakKb < 0 || empty.peakKb < 0) {
      state.SkipWithError("braxcso view did not start, or did not answer");
      break;
    }
    state.SetIterationTime(run.listening);
    shown += run.shown;
  }
  const double pixelBytes = double(kSize) * kSize * kSlices * 2;
  state.counters["memory_over_pixels"] = double(run.peakKb - empty.peakKb) * 1024.0 / pixelBytes;
  state.counters["shown_ms"] = benchmark::Counter(
      shown * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations())));
}

}  // namespace

BENCHMARK(BM_DicomSeries_Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DicomSeries_Dcmdump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DicomView_Process)->Unit(benchmark::kMillisecond)->UseManualTime();

namespace {
const bool kDicomRatio =
    ml::bench::registerRatio("BM_DicomSeries_Dcmdump", "BM_DicomSeries_Library");
const bool kDicomTargets =
    ml::bench::registerTarget({"braxcso view SERIES until it listens, over dcmdump on its files",
                               "BM_DicomView_Process/manual_time",
                               "BM_DicomSeries_Dcmdump/real_time", "", 2.0, "x"}) &&
    ml::bench::registerTarget({"braxcso view SERIES: peak memory over an empty viewer, over the "
                               "pixel bytes",
                               "BM_DicomView_Process/manual_time", "", "memory_over_pixels", 1.5,
                               "x"});
}  // namespace
