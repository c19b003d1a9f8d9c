// Fuzz target: the processor driven through process() by event sequences and list changes made
// behind its back, with every invariant checked after every event (see ProcessorInvariants.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "ProcessorScenario.h"

namespace {

// Steps of one input: enough for several strokes with interference in between, few enough that
// one input runs in milliseconds.
constexpr int kMaxSteps = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  braxcso_fuzz::FuzzInput input(data, size);
  // The first byte picks plain scenarios (valid contours, events near them) or hostile ones.
  const bool hostile = input.boolean();
  ml::reliability::ScenarioRunner<braxcso_fuzz::FuzzInput> runner(input, hostile);
  const std::string breach = runner.run(kMaxSteps);
  if (!breach.empty()) {
    std::fprintf(stderr, "processor invariant broken: %s\n", breach.c_str());
    __builtin_trap();
  }
  return 0;
}
