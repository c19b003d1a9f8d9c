// A scene the size of many structure sets at once: 10,000 closed contours of 1,000 seeds (10 M
// points, about 200 MB of compact JSON), one of them edited by a stroke of 200 events. The file is
// written once, straight from the numbers, into a temporary folder that is removed at exit.
//
// The rows: reading the file in process (parse and check, the Scene made; with the peak heap of one
// more read over the file's size); the JSON parse alone, into a whole document, by the plain
// reader and by nlohmann's parser; and the whole replay run as the program itself in a child
// process, whose peak resident memory (what the kernel counted for it: the text being read, the
// scene, the session and the host's contours together) is compared with the file's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "HeapCounter.h"
#include "TempFolder.h"
#include "TimedRun.h"
#include "scene/JsonCheck.h"
#include "scene/Scene.h"
#include "scene/SceneReader.h"

extern char** environ;

namespace {

constexpr int kContours = 10000;
constexpr int kSeedsPerContour = 1000;
constexpr int kStrokeEvents = 200;
// 512 x 512 x 64 voxels of 1 mm; contour k lies on slice k % 64, a circle of radius 40 to 239 mm.
constexpr int kSlices = 64;
constexpr double kCentreMm = 256.0;
using ml::bench::kPi;

double radiusOf(int contour) {
  return 40.0 + (contour / kSlices) % 200;
}
double sliceZOf(int contour) {
  return (contour % kSlices) + 0.5;
}

// Appends x with two decimals (how a recorded scene rounds its positions), then `after`.
void appendNumber(std::string& out, double x, char after) {
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  if (error == std::errc()) out.append(buffer, end);
  out += after;
}

// The scene file in a temporary folder, written one contour at a time.
struct LargeSceneFile {
  ml::bench::TempFolder folder{"braxcso-large-scene-"};
  std::string path;
  std::int64_t bytes = 0;

  LargeSceneFile() {
    if (folder.path().empty()) return;
    path = (folder.path() / "scene.json").string();
    std::ofstream file(path, std::ios::binary);
    std::string out = "{\"image\":{\"size\":[512,512,64]},\"contours\":[";
    for (int k = 0; k < kContours; ++k) {
      out += k == 0 ? "{\"selected\":true,\"seeds\":[" : ",{\"seeds\":[";
      const double r = radiusOf(k);
      for (int i = 0; i < kSeedsPerContour; ++i) {
        const double a = 2.0 * kPi * i / kSeedsPerContour;
        out += '[';
        appendNumber(out, kCentreMm + r * std::cos(a), ',');
        appendNumber(out, kCentreMm + r * std::sin(a), ',');
        appendNumber(out, sliceZOf(k), ']');
        if (i + 1 < kSeedsPerContour) out += ',';
      }
      out += "]}";
      file << out;
      bytes += static_cast<std::int64_t>(out.size());
      out.clear();
    }
    // A stroke across contour 0's rim, bulging out by up to 30 mm.
    out += "],\"view\":{\"slice\":0},\"events\":[";
    for (int e = 0; e < kStrokeEvents; ++e) {
      const double along = static_cast<double>(e) / (kStrokeEvents - 1);
      const double a = (2.0 * along - 1.0) * 20.0 * kPi / 180.0;
      const double r = radiusOf(0) + 30.0 * std::sin(kPi * along);
      const char* phase = e == 0 ? "press" : e == kStrokeEvents - 1 ? "release" : "drag";
      out += std::string(e == 0 ? "" : ",") + "{\"phase\":\"" + phase + "\",\"world\":[";
      appendNumber(out, kCentreMm + r * std::cos(a), ',');
      appendNumber(out, kCentreMm + r * std::sin(a), ',');
      appendNumber(out, sliceZOf(0), ']');
      out += '}';
    }
    out += "]}\n";
    file << out;
    bytes += static_cast<std::int64_t>(out.size());
    if (!file) bytes = 0;
  }
};

const LargeSceneFile& largeSceneFile() {
  static const LargeSceneFile file;
  return file;
}

// The program beside this benchmark's executable.
std::string programPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : (self.parent_path() / "braxcso").string();
}

struct ChildRun {
  bool succeeded = false;
  double seconds = 0.0;
  std::int64_t peakResidentBytes = 0;
};

// This process's resident memory now, from /proc/self/status; 0 when it cannot be read.
std::int64_t residentBytesNow() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      std::int64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// Runs the program with `args` (its output to /dev/null) and waits for it.
//
// The child is spawned sharing this process's memory until it execs, and Linux carries the peak of
// that memory into the child's own peak: so this process first gives its free heap back and resets
// its peak to what it holds now (which spawnerResidentBytes reports, to show it is below the
// child's).
ChildRun runProgram(const std::vector<std::string>& args, std::int64_t& spawnerResidentBytes) {
  ChildRun run;
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  spawnerResidentBytes = residentBytesNow();
  std::vector<char*> argv;
  std::vector<std::string> all = args;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
  return run;
}

void setFileCounters(benchmark::State& state, const LargeSceneFile& file) {
  state.counters["scene_MiB"] = static_cast<double>(file.bytes) / (1024.0 * 1024.0);
  state.counters["points_M"] = kContours * kSeedsPerContour / 1e6;
}

void LargeSceneRead(benchmark::State& state) {
  const LargeSceneFile& file = largeSceneFile();
  if (file.bytes == 0) {
    state.SkipWithError("cannot write the scene file");
    return;
  }
  const ml::bench::HeapFigures heap = ml::bench::timeThenCountHeap(state, [&] {
    const braxcso::Scene scene = braxcso::readSceneFile(file.path);
    return scene.contours.size() == static_cast<std::size_t>(kContours);
  });
  setFileCounters(state, file);
  state.counters["peak_heap_per_file_byte"] =
      static_cast<double>(heap.peakBytes) / static_cast<double>(file.bytes);
}

// The JSON parse alone, of the text in memory, by the plain reader and by nlohmann's parser.
void LargeSceneParse(benchmark::State& state, braxcso::JsonReading reading) {
  const LargeSceneFile& file = largeSceneFile();
  std::ifstream in(file.path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.bytes == 0 || text.size() != static_cast<std::size_t>(file.bytes)) {
    state.SkipWithError("cannot read the scene file");
    return;
  }
  const braxcso::JsonSource source{braxcso::ErrorKind::Scene, "scene.json"};
  for (auto _ : state) {
    const braxcso::JsonDocument document = braxcso::parseJson(text, source, reading);
    benchmark::DoNotOptimize(document.size());
  }
  setFileCounters(state, file);
}

// The whole replay as `braxcso replay SCENE`, timed by hand around the child.
void LargeSceneReplay(benchmark::State& state) {
  const LargeSceneFile& file = largeSceneFile();
  const std::string program = programPath();
  if (file.bytes == 0 || program.empty() || !std::filesystem::exists(program)) {
    state.SkipWithError("no scene file or no braxcso program beside the benchmarks");
    return;
  }
  std::int64_t peak = 0;
  std::int64_t spawner = 0;
  for (auto _ : state) {
    const ChildRun run = runProgram({program, "replay", file.path}, spawner);
    if (!run.succeeded) {
      state.SkipWithError("the replay failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakResidentBytes);
  }
  setFileCounters(state, file);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["peak_rss_per_file_byte"] =
      static_cast<double>(peak) / static_cast<double>(file.bytes);
  state.counters["spawner_rss_MiB"] = static_cast<double>(spawner) / (1024.0 * 1024.0);
}

BENCHMARK(LargeSceneRead)->Name("LargeScene/Read")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(LargeSceneParse, Plain, braxcso::JsonReading::PlainFirst)
    ->Name("LargeScene/Parse/Plain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(LargeSceneParse, Parser, braxcso::JsonReading::ParserOnly)
    ->Name("LargeScene/Parse/Parser")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(LargeSceneReplay)
    ->Name("LargeScene/Replay")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

[[maybe_unused]] const bool kPlainOverParser =
    ml::bench::registerRatio("LargeScene/Parse/Parser", "LargeScene/Parse/Plain");
[[maybe_unused]] const bool kLargeSceneTargets =
    ml::bench::registerTarget({"parse of a 200 MB scene, plain reader over nlohmann's parser",
                               "LargeScene/Parse/Plain", "LargeScene/Parse/Parser", "", 0.5,
                               "x"}) &&
    ml::bench::registerTarget({"replay of a 200 MB, 10 M-point scene, peak memory over the file",
                               "LargeScene/Replay/manual_time", "", "peak_rss_per_file_byte", 2.0,
                               "x"});

}  // namespace
