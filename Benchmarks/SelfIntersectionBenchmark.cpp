// CSOMath::isSelfIntersecting on open, non-crossing strokes, against the exact all-pairs reference
// and against GEOS (LineString.is_simple through python3-shapely, timed by a small Python script
// on the same points in the same run).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchmarkRatios.h"
#include "BenchmarkShapes.h"
#include "CSO/CSOMath.h"
#include "ReferenceSelfIntersection.h"

namespace ml {
namespace bench {
namespace {

using braxcso_fuzz::GridPoint;

const Tvec3<double> kAxialNormal(0.0, 0.0, 1.0);
// The stroke's points are snapped to a grid of 0.1 um, fine enough to keep its shape and exact for
// the integer reference.
constexpr double kGridStepMm = 1e-4;
const Tvec3<double> kCentre(32.0, 32.0, 12.5);

// A stroke of `count` points: a three-turn spiral 30 mm across, like a long freehand drag, on the
// grid (as grid points and in the world).
struct Stroke {
  std::vector<GridPoint> grid;
  Points world;
};

Stroke strokeOf(benchmark::State& state) {
  Stroke s;
  for (const Tvec3<double>& p :
       spiralPoints(static_cast<int>(state.range(0)), Tvec3<double>(0.0), 4.0, 4.0, 3.0)) {
    const GridPoint g{std::llround(p[0] / kGridStepMm), std::llround(p[1] / kGridStepMm)};
    s.grid.push_back(g);
    s.world.push_back(kCentre + Tvec3<double>(static_cast<double>(g.u) * kGridStepMm,
                                              static_cast<double>(g.v) * kGridStepMm, 0.0));
  }
  return s;
}

// Every row reports its time by hand (the GEOS row can do no other), so that the rows carry the
// same name suffix and pair up for the ratios.
template <typename Call>
void timeEachCall(benchmark::State& state, Call&& call) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetComplexityN(state.range(0));
}

void SelfIntersectionFast(benchmark::State& state) {
  const Points stroke = strokeOf(state).world;
  timeEachCall(state, [&] { return CSOMath::isSelfIntersecting(stroke, false, &kAxialNormal); });
}

void SelfIntersectionAllPairs(benchmark::State& state) {
  const std::vector<GridPoint> stroke = strokeOf(state).grid;
  timeEachCall(state, [&] { return braxcso_fuzz::referenceIsSelfIntersecting(stroke, false); });
}

// Times shapely's is_simple on a LineString of the points in the file named by argv[1]: repeats the
// call for at least half a second and prints the seconds per call and the answer.
constexpr const char* kGeosScript =
    "import sys, time\n"
    "from shapely.geometry import LineString\n"
    "with open(sys.argv[1]) as f:\n"
    "    line = LineString([tuple(map(float, row.split())) for row in f])\n"
    "calls, start = 0, time.perf_counter()\n"
    "while True:\n"
    "    simple = line.is_simple\n"
    "    calls += 1\n"
    "    elapsed = time.perf_counter() - start\n"
    "    if elapsed >= 0.5: break\n"
    "print(elapsed / calls, int(simple))\n";

// Seconds per is_simple call and its answer, or false when python3-shapely could not run.
bool timeGeosIsSimple(const Points& points, double& secondsPerCall, bool& simple) {
  char scriptPath[] = "/tmp/braxcso-geos-script-XXXXXX";
  char pointsPath[] = "/tmp/braxcso-geos-points-XXXXXX";
  const int scriptFd = mkstemp(scriptPath);
  const int pointsFd = mkstemp(pointsPath);
  bool ok = scriptFd >= 0 && pointsFd >= 0;
  if (ok) {
    FILE* script = fdopen(scriptFd, "w");
    FILE* out = fdopen(pointsFd, "w");
    ok = script && out;
    if (script) {
      std::fputs(kGeosScript, script);
      std::fclose(script);
    }
    if (out) {
      for (const Tvec3<double>& p : points) std::fprintf(out, "%.17g %.17g\n", p[0], p[1]);
      std::fclose(out);
    }
  }
  if (ok) {
    // Both paths come from mkstemp (letters, digits and '/' only), so they need no quoting.
    // Debian's interpreter, which python3-shapely installs into (a python3 earlier on the PATH
    // may lack it).
    const std::string command = std::string("/usr/bin/python3 ") + scriptPath + " " + pointsPath;
    FILE* pipe = popen(command.c_str(), "r");
    int answer = -1;
    ok = pipe && std::fscanf(pipe, "%lf %d", &secondsPerCall, &answer) == 2;
    if (pipe) ok = pclose(pipe) == 0 && ok;
    simple = answer == 1;
  }
  if (scriptFd >= 0) unlink(scriptPath);
  if (pointsFd >= 0) unlink(pointsPath);
  return ok;
}

void SelfIntersectionGeos(benchmark::State& state) {
  const Points stroke = strokeOf(state).world;
  double secondsPerCall = 0.0;
  bool simple = false;
  if (!timeGeosIsSimple(stroke, secondsPerCall, simple)) {
    state.SkipWithError("python3-shapely did not run (scripts/setup.sh geos)");
    return;
  }
  if (simple == CSOMath::isSelfIntersecting(stroke, false, &kAxialNormal)) {
    state.SkipWithError("GEOS and CSOMath disagree");
    return;
  }
  for (auto _ : state) state.SetIterationTime(secondsPerCall);
  state.SetComplexityN(state.range(0));
}

BENCHMARK(SelfIntersectionFast)
    ->Name("SelfIntersection/Fast")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SelfIntersectionGeos)
    ->Name("SelfIntersection/GEOS")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SelfIntersectionAllPairs)
    ->Name("SelfIntersection/AllPairs")
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The all-pairs test takes about a minute at 100k points; it runs (once) only when
// BRAXCSO_BENCHMARK_SLOW is set.
[[maybe_unused]] const bool kSlowRegistered = [] {
  if (std::getenv("BRAXCSO_BENCHMARK_SLOW")) {
    benchmark::RegisterBenchmark("SelfIntersection/AllPairs", SelfIntersectionAllPairs)
        ->Arg(100000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

[[maybe_unused]] const bool kRatio =
    registerRatio("SelfIntersection/AllPairs", "SelfIntersection/Fast");
[[maybe_unused]] const bool kGeosRatio =
    registerRatio("SelfIntersection/GEOS", "SelfIntersection/Fast");
[[maybe_unused]] const bool kGeosTargets =
    registerTarget({"self-intersection at 10k points, over GEOS",
                    "SelfIntersection/Fast/10000/manual_time",
                    "SelfIntersection/GEOS/10000/manual_time", "", 1.0, "x"}) &&
    registerTarget({"self-intersection at 100k points, over GEOS",
                    "SelfIntersection/Fast/100000/manual_time",
                    "SelfIntersection/GEOS/100000/manual_time", "", 1.0, "x"});

}  // namespace
}  // namespace bench
}  // namespace ml
