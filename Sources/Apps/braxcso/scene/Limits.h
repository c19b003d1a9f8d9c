// Every limit on what the program reads: scene files and the viewer's requests. Each is defined
// here once; the reader, the request parser and the page (through limitsToJson) all use these.
//
// They keep a mistaken or hostile input from making the program allocate without bound or compute
// with values that have no meaning.
//
// Two kinds of limit live here. The size limits of a scene (its file, its contours, seeds and
// events) follow from one memory budget, so that a machine with more memory reads larger scenes;
// the others guard meaning (a zoom, a device position, a nesting depth) and are fixed.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace braxcso {

// The memory budget: what reading and replaying one scene may take. By default a quarter of the
// machine's physical memory, but at least 1 GiB; the environment variable BRAXCSO_MEMORY_BUDGET
// sets it in bytes, with an optional K, M or G (powers of 1024), e.g. "2G".
constexpr const char* kMemoryBudgetVariable = "BRAXCSO_MEMORY_BUDGET";
constexpr std::size_t kDefaultBudgetShareOfMemory = 4;  // one part in this many
// The default on a machine of less than 4 GiB, or one whose memory is not known.
constexpr std::size_t kMinDefaultBudgetBytes = std::size_t(1) << 30;
// A budget below this reads no useful scene; smaller settings are refused.
constexpr std::size_t kMinMemoryBudgetBytes = 1024u * 1024u;

// What a replay holds at its peak, at most, for each byte of scene text, each point (seed or
// event) and each contour, with room to spare (measured: about 7 bytes a byte of a compact file of
// 10 M points, 150 bytes a point, 3.4 KiB a contour of 100,000 small ones). The size limits are
// the budget over these.
constexpr std::size_t kPeakBytesPerSceneByte = 8;
constexpr std::size_t kPeakBytesPerPoint = 256;
constexpr std::size_t kPeakBytesPerContour = 8192;

// The size limits of one scene.
struct SceneSizeLimits {
  std::size_t fileBytes = 0;
  std::size_t contours = 0;
  std::size_t seedsPerContour = 0;
  std::size_t events = 0;
  std::size_t totalPoints = 0;  // seeds of all contours and events together
};

// The size limits within a budget of `budgetBytes`: each is the budget over its peak cost above,
// so that a scene at any one limit fits the budget (one near several at once may take up to their
// sum). Monotonic in the budget.
SceneSizeLimits sceneSizeLimitsFor(std::size_t budgetBytes);

// The budget a setting of BRAXCSO_MEMORY_BUDGET names ("123", "512M", "2G"), or 0 when it is not a
// positive whole number of bytes at least kMinMemoryBudgetBytes (with at most one suffix K, M or G)
// or is too large to count.
std::size_t parseMemoryBudget(const std::string& setting);

// This process's budget, from BRAXCSO_MEMORY_BUDGET or, when it is not set (or its setting is
// unusable), a quarter of the physical memory but at least kMinDefaultBudgetBytes; read once.
std::size_t memoryBudgetBytes();
// Throws SceneError naming BRAXCSO_MEMORY_BUDGET when its setting is unusable: every scene read
// refuses then, and nothing else does.
void requireUsableMemoryBudget();
// sceneSizeLimitsFor(memoryBudgetBytes()), made once.
const SceneSizeLimits& sceneSizeLimits();

// One size limit of this process's SceneSizeLimits under the name it has always had, read when it
// is first used (so that the budget's setting is read then, not at start-up). It converts to the
// count wherever one is wanted.
struct SceneSizeLimit {
  std::size_t SceneSizeLimits::*member;
  operator std::size_t() const { return sceneSizeLimits().*member; }
};
inline constexpr SceneSizeLimit kMaxSceneFileBytes{&SceneSizeLimits::fileBytes};
inline constexpr SceneSizeLimit kMaxContours{&SceneSizeLimits::contours};
inline constexpr SceneSizeLimit kMaxSeedsPerContour{&SceneSizeLimits::seedsPerContour};
inline constexpr SceneSizeLimit kMaxEvents{&SceneSizeLimits::events};
inline constexpr SceneSizeLimit kMaxTotalPoints{&SceneSizeLimits::totalPoints};

constexpr int kMaxNestingDepth = 32;
constexpr std::size_t kMaxImageShapes = 64;
constexpr int kMaxImageSizePerAxis = 4096;
constexpr long long kMaxImageVoxels = 16LL * 1024 * 1024;
constexpr int kMaxViewportPixels = 8192;
// The view's zoom, in a scene file and in a request alike, so that a downloaded scene reads back.
constexpr double kMinZoom = 0.001;
constexpr double kMaxZoom = 1000.0;
// Colour components are fractions of full intensity.
constexpr double kMaxColorComponent = 1.0;
// Columns of the orientation whose normalised determinant is this small are taken as linearly
// dependent: the image would collapse onto a plane or a line.
constexpr double kMinOrientationDeterminant = 1e-6;

// Mouse events in one request: the page sends what gathered while its previous request was on
// its way, which is a few dozen at most; the limit keeps one request's work short.
constexpr std::size_t kMaxEventsPerRequest = 1000;
// Device positions farther out than this from the viewport are not mouse positions. The bound
// also keeps them exact in the single precision the viewer's event carries.
constexpr double kMaxDeviceCoordinatePixels = 1.0e6;
// A display window's centre and width: far beyond any stored value a 32-bit image holds.
constexpr double kMaxWindowValue = 1.0e9;
// Pan beyond this many device pixels moves the picture far out of any viewport.
constexpr double kMaxPanPixels = 1.0e6;

// The limits a page needs to check its own input before it sends it, by name:
// {"minZoom": ..., "maxZoom": ..., "maxEventsPerRequest": ..., "maxSceneFileBytes": ..., ...}.
nlohmann::ordered_json limitsToJson();

}  // namespace braxcso
