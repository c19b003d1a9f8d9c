// Runs every benchmark with the console reporter, then prints the ratios of the pairs and the
// targets that the benchmark files registered, from the figures of this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BenchmarkRatios.h"

namespace ml {
namespace bench {

namespace {

std::vector<std::pair<std::string, std::string>>& ratioPairs() {
  static std::vector<std::pair<std::string, std::string>> pairs;
  return pairs;
}

std::vector<Target>& targets() {
  static std::vector<Target> registered;
  return registered;
}

// The console reporter, also keeping the real time per iteration (in nanoseconds) and the counters
// of every plain run, or of the mean when the run is repeated.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool isMean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (run.run_type == Run::RT_Aggregate && !isMean) continue;
      const std::string name = withoutIterationCount(run.run_name.str());
      const double nanoseconds = run.GetAdjustedRealTime() * nanosecondsPer(run.time_unit);
      if (isMean || _timesNs.count(name) == 0) {
        _timesNs[name] = nanoseconds;
        for (const auto& [counter, value] : run.counters) _counters[name][counter] = value.value;
      }
    }
  }

  void printTargets() const {
    bool header = false;
    for (const Target& target : targets()) {
      const std::optional<double> figure = figureOf(target);
      if (!figure) continue;
      if (!header) {
        std::printf("\nTargets (same run):\n");
        header = true;
      }
      std::printf("  %-66s %8.2f%-3s at most %.2f%-3s %s\n", target.what.c_str(), *figure,
                  target.unit.c_str(), target.atMost, target.unit.c_str(),
                  *figure <= target.atMost ? "met" : "NOT MET");
    }
  }

  void printRatios() const {
    bool header = false;
    for (const auto& [reference, candidate] : ratioPairs()) {
      for (const auto& [name, referenceNs] : _timesNs) {
        if (name.compare(0, reference.size(), reference) != 0) continue;
        const std::string suffix = name.substr(reference.size());
        const auto partner = _timesNs.find(candidate + suffix);
        if (partner == _timesNs.end() || !(partner->second > 0.0)) continue;
        if (!header) {
          std::printf("\nRatios (reference time / candidate time, same run):\n");
          header = true;
        }
        std::printf("  %-58s %10.1fx  (%s)\n", (candidate + suffix).c_str(),
                    referenceNs / partner->second, name.c_str());
      }
    }
  }

 private:
  // A benchmark run with a fixed iteration count carries it in its name; pairs match without it.
  static std::string withoutIterationCount(std::string name) {
    const std::string marker = "/iterations:";
    const std::size_t at = name.find(marker);
    if (at == std::string::npos) return name;
    const std::size_t end = name.find('/', at + 1);
    return name.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }

  static double nanosecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1.0;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kSecond:
        return 1e9;
    }
    return 1.0;
  }

  std::optional<double> figureOf(const Target& target) const {
    if (!target.counter.empty()) {
      const auto row = _counters.find(target.row);
      if (row == _counters.end()) return std::nullopt;
      const auto counter = row->second.find(target.counter);
      if (counter == row->second.end()) return std::nullopt;
      return counter->second;
    }
    const auto row = _timesNs.find(target.row);
    if (row == _timesNs.end()) return std::nullopt;
    if (target.over.empty()) return row->second / 1e6;
    const auto over = _timesNs.find(target.over);
    if (over == _timesNs.end() || !(over->second > 0.0)) return std::nullopt;
    return row->second / over->second;
  }

  std::map<std::string, double> _timesNs;
  std::map<std::string, std::map<std::string, double>> _counters;
};

}  // namespace

bool registerRatio(const std::string& reference, const std::string& candidate) {
  ratioPairs().emplace_back(reference, candidate);
  return true;
}

bool registerTarget(const Target& target) {
  targets().push_back(target);
  return true;
}

}  // namespace bench
}  // namespace ml

namespace {

// The plain references whose big sizes take minutes (the all-pairs self-intersection test, the
// plain nearest-point loop) stay out of a run unless it names its own filter or asks for them
// with --references; their ratios are then printed too.
constexpr const char* kWithoutReferencesFilter = "-/(AllPairs|Plain)/";
constexpr const char* kReferencesFlag = "--references";

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool withReferences = false;
  bool hasFilter = false;
  for (auto it = args.begin() + 1; it != args.end();) {
    const std::string arg = *it;
    if (arg == kReferencesFlag) {
      withReferences = true;
      it = args.erase(it);
      continue;
    }
    if (arg.rfind("--benchmark_filter", 0) == 0) hasFilter = true;
    ++it;
  }
  std::string defaultFilter = std::string("--benchmark_filter=") + kWithoutReferencesFilter;
  if (!withReferences && !hasFilter) args.push_back(defaultFilter.data());
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ml::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printTargets();
  benchmark::Shutdown();
  return 0;
}
