// The bodies the viewer page posts, read into checked values. A body that is not what a request
// expects is refused as a whole with one line saying why, before anything is changed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "scene/Error.h"
#include "scene/Scene.h"

namespace braxcso {

// {"events": [{"phase": "press" | "drag" | "release", "device": [x, y]}, ...]}, 1 ..
// kMaxEventsPerRequest events.
std::vector<SceneEvent> parseEventsRequest(const std::string& body);

// {"id": N} selects contour N, {"id": null} clears the selection, {"device": [x, y]} selects what
// lies under that device position.
struct SelectRequest {
  std::optional<int> id;
  std::optional<Vec2> devicePos;
};
SelectRequest parseSelectRequest(const std::string& body);

// {"filteringOn": bool, "filterMode": "X" | "Y", "discardIntersectingContours": bool}, each key
// optional: `current` with the keys given changed.
SceneFields parseFieldsRequest(const std::string& body, const SceneFields& current);

// {"zoom": z, "pan": [x, y], "slice": k, "viewport": [w, h], "window": [centre, width] | null},
// each key optional. Zoom must lie in the range a scene file allows, the viewport's sides in
// 1 .. kMaxViewportPixels, the window's width above 0 and both within kMaxWindowValue; the slice
// is checked against the image by the caller. A null window shows the slice's whole range.
struct ViewRequest {
  std::optional<double> zoom;
  std::optional<Vec2> panDevice;
  std::optional<int> slice;
  std::optional<std::array<int, 2>> viewport;
  bool setWindow = false;  // the request names a window (or null)
  std::optional<std::array<double, 2>> window;
};
ViewRequest parseViewRequest(const std::string& body);

// {"device": [x, y]}: the position to read the image at.
Vec2 parseProbeRequest(const std::string& body);

}  // namespace braxcso
