/*
 * Turns one memory budget into the scene's size limits and gathers the page's limits as JSON. The
 * first query reads the environment variable, parses it and keeps the budget together with any
 * fault; the size limits are derived from that budget and kept too. An unusable setting leaves the
 * default budget in force, and surfaces as a SceneError only through requireUsableMemoryBudget.
 */
#include "scene/Limits.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "scene/Error.h"
#include "scene/JsonCheck.h"

namespace braxcso {

// Divisions round down. A budget of 1 GiB gives 134217728 file bytes, 4194304 points and 131072
// contours.
SceneSizeLimits sceneSizeLimitsFor(std::size_t budgetBytes) {
  SceneSizeLimits limits;
  limits.fileBytes = budgetBytes / kPeakBytesPerSceneByte;
  limits.totalPoints = budgetBytes / kPeakBytesPerPoint;
  // One contour or the events alone may hold every point the budget allows.
  limits.seedsPerContour = limits.totalPoints;
  limits.events = limits.totalPoints;
  limits.contours = budgetBytes / kPeakBytesPerContour;
  return limits;
}

std::size_t parseMemoryBudget(const std::string& setting) {
  std::size_t number = 0;
  const char* begin = setting.data();
  const char* end = begin + setting.size();
  // Accepts decimal digits only: a leading space or sign fails, and so does a number too large for
  // size_t.
  const auto [rest, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || rest == begin) return 0;
  int shift = 0;
  if (rest != end) {
    if (rest + 1 != end) return 0;
    switch (*rest) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      default:
        return 0;
    }
  }
  // Tested before shifting, since the shift would silently drop high bits. "2G" passes and becomes
  // 2 << 30 = 2147483648.
  if (number > (std::numeric_limits<std::size_t>::max() >> shift)) return 0;
  const std::size_t bytes = number << shift;
  return bytes < kMinMemoryBudgetBytes ? 0 : bytes;
}

namespace {

std::size_t physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 on failure, which the casts would turn into a huge size; 0 makes the default
  // fall back to its minimum.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
}

// The budget, and what is wrong with its setting ("" when nothing).
struct BudgetReading {
  std::size_t bytes = 0;
  std::string fault;
};

BudgetReading readMemoryBudget() {
  const std::size_t byDefault =
      std::max(physicalMemoryBytes() / kDefaultBudgetShareOfMemory, kMinDefaultBudgetBytes);
  const char* setting = std::getenv(kMemoryBudgetVariable);
  // An empty variable counts as unset, not as a fault.
  if (setting == nullptr || *setting == '\0') return {byDefault, ""};
  const std::size_t budget = parseMemoryBudget(setting);
  if (budget != 0) return {budget, ""};
  return {byDefault, std::string(kMemoryBudgetVariable) + "=" + printable(setting, 40) +
                         ": not a memory budget (bytes, or a number with K, M or G; at least " +
                         std::to_string(kMinMemoryBudgetBytes) + " bytes)"};
}

const BudgetReading& budgetReading() {
  // Initialised on first use, so later changes to the environment have no effect in this process.
  static const BudgetReading reading = readMemoryBudget();
  return reading;
}

}  // namespace

std::size_t memoryBudgetBytes() {
  return budgetReading().bytes;
}

void requireUsableMemoryBudget() {
  if (!budgetReading().fault.empty()) throw SceneError(budgetReading().fault);
}

const SceneSizeLimits& sceneSizeLimits() {
  static const SceneSizeLimits limits = sceneSizeLimitsFor(memoryBudgetBytes());
  return limits;
}

// The cast on kMaxSceneFileBytes yields the number itself, and reads the budget if nothing has
// yet.
nlohmann::ordered_json limitsToJson() {
  return {{"minZoom", kMinZoom},
          {"maxZoom", kMaxZoom},
          {"maxPanPixels", kMaxPanPixels},
          {"maxDeviceCoordinatePixels", kMaxDeviceCoordinatePixels},
          {"maxEventsPerRequest", kMaxEventsPerRequest},
          {"maxImageSizePerAxis", kMaxImageSizePerAxis},
          {"maxViewportPixels", kMaxViewportPixels},
          {"maxColorComponent", kMaxColorComponent},
          {"maxSceneFileBytes", static_cast<std::size_t>(kMaxSceneFileBytes)}};
}

}  // namespace braxcso
