// Seeded property test of the processor: thousands of strokes on random contours, each event
// checked against the invariants of ProcessorInvariants.h. The seed is printed; set
// BRAXCSO_PROPERTY_SEED to a number to replay a run, or to "random" for a fresh one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ProcessorScenario.h"

namespace ml {
namespace reliability {
namespace {

// The seed of a run without BRAXCSO_PROPERTY_SEED, so that the normal suite is repeatable.
constexpr std::uint64_t kDefaultSeed = 20240611;

// Scenarios per test and steps per scenario: about 1900 plain strokes and 1000 hostile ones per
// run, a few seconds in a sanitizer build.
constexpr int kPlainScenarios = 300;
constexpr int kHostileScenarios = 300;
constexpr int kStepsPerScenario = 8;

// Choices from a seeded generator, with the interface of the fuzzer's byte reader.
class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : _engine(seed) {}

  template <typename T>
  T integral(T lo, T hi) {
    return std::uniform_int_distribution<T>(lo, hi)(_engine);
  }
  bool boolean() { return (_engine() & 1u) != 0; }
  double realIn(double lo, double hi) {
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(_engine);
  }
  double rawDouble() {
    const std::uint64_t bits = _engine();
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  bool empty() const { return false; }

 private:
  std::mt19937_64 _engine;
};

std::uint64_t runSeed() {
  static const std::uint64_t seed = [] {
    const char* text = std::getenv("BRAXCSO_PROPERTY_SEED");
    if (text == nullptr || *text == '\0') return kDefaultSeed;
    if (std::string(text) == "random")
      return static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<std::uint64_t>(std::strtoull(text, nullptr, 10));
  }();
  return seed;
}

// Scenario k of a run gets a seed of its own, so one failing scenario replays alone.
std::uint64_t scenarioSeed(std::uint64_t seed, int scenario) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(scenario)};
  std::uint64_t value = 0;
  std::uint32_t words[2];
  sequence.generate(words, words + 2);
  value = (static_cast<std::uint64_t>(words[0]) << 32) | words[1];
  return value;
}

EventStats runScenarios(bool hostile, int count) {
  const std::uint64_t seed = runSeed();
  std::printf("property seed %llu (replay: BRAXCSO_PROPERTY_SEED=%llu)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  EventStats total;
  for (int k = 0; k < count; ++k) {
    RandomSource source(scenarioSeed(seed, k));
    ScenarioRunner<RandomSource> runner(source, hostile);
    const std::string breach = runner.run(kStepsPerScenario);
    total.events += runner.stats().events;
    total.releases += runner.stats().releases;
    total.edits += runner.stats().edits;
    if (!breach.empty()) {
      ADD_FAILURE() << "BRAXCSO_PROPERTY_SEED=" << seed << ", scenario " << k << ": " << breach;
      break;
    }
  }
  std::printf("%ld events, %ld releases, %ld edits\n", total.events, total.releases, total.edits);
  return total;
}

TEST(ProcessorProperty, PlainStrokesKeepEveryInvariant) {
  const EventStats stats = runScenarios(false, kPlainScenarios);
  // The invariants of an edit are only exercised when strokes are accepted; a generator that
  // stopped producing acceptable strokes would pass vacuously.
  EXPECT_GT(stats.edits * 4, stats.releases) << "too few strokes were accepted";
}

TEST(ProcessorProperty, HostileEventsAndListChangesKeepEveryInvariant) {
  const EventStats stats = runScenarios(true, kHostileScenarios);
  EXPECT_GT(stats.edits, 0) << "no stroke was accepted";
}

}  // namespace
}  // namespace reliability
}  // namespace ml
