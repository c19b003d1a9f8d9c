// Every limit on what the program reads: scene files and the viewer's requests. Each is defined
// here once; the reader, the request parser and the page (through limitsToJson) all use these.
//
// They keep a mistaken or hostile input from making the program allocate without bound or compute
// with values that have no meaning; each is far above what a hand-made or recorded scene needs.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

namespace braxcso {

constexpr std::size_t kMaxSceneFileBytes = 16u * 1024u * 1024u;
constexpr int kMaxNestingDepth = 32;
constexpr std::size_t kMaxContours = 10000;
constexpr std::size_t kMaxSeedsPerContour = 100000;
constexpr std::size_t kMaxEvents = 100000;
// Seeds of all contours and events together.
constexpr std::size_t kMaxTotalPoints = 1000000;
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
// {"minZoom": ..., "maxZoom": ..., "maxEventsPerRequest": ..., ...}.
nlohmann::ordered_json limitsToJson();

}  // namespace braxcso
