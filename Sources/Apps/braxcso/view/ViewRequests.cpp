/*
 * Turns JSON bodies of viewer requests into plain values that the routes hand to the document. The
 * parsers follow one path: parse the text, wrap the root in a JsonNode, name the allowed keys with
 * expectObject, then read the members through range and choice checks. They keep no state and
 * touch no document; parseFieldsRequest alone also needs the current values, which its caller
 * passes in.
 */
#include "view/ViewRequests.h"

#include <limits>

#include "scene/JsonCheck.h"

namespace braxcso {

namespace {

// Given to both parseJson and the root node, so that errors in the syntax and in the values carry
// the same kind.
const JsonSource kRequestBody{ErrorKind::Request, ""};

// A device position: two finite numbers, each within `limit` of the origin.
Vec2 devicePosition(const JsonNode& node, double limit) {
  const Vec2 pos = node.numbers<2>();
  // numbers<2>() takes no limits, so the range is checked in a second pass; the results are
  // dropped because `pos` already holds the values.
  for (std::size_t i = 0; i < 2; ++i) node.element(i).numberInRange(-limit, limit);
  return pos;
}

}  // namespace

std::vector<SceneEvent> parseEventsRequest(const std::string& body) {
  const JsonDocument document = parseJson(body, kRequestBody);
  const JsonNode request(document, "", kRequestBody);
  request.expectObject({"events"});
  const JsonNode list = request.member("events");
  const std::size_t count = list.arraySize(kMaxEventsPerRequest, "events");
  if (count == 0) list.fail("no events");
  std::vector<SceneEvent> events;
  for (std::size_t i = 0; i < count; ++i) {
    const JsonNode item = list.element(i);
    item.expectObject({"phase", "device"});
    SceneEvent event;
    // The page sends only the three phases a mouse makes; numbers are for scene files.
    event.phase = item.member("phase").choice(kPhaseNames);
    event.devicePos = devicePosition(item.member("device"), kMaxDeviceCoordinatePixels);
    events.push_back(event);
  }
  return events;
}

SelectRequest parseSelectRequest(const std::string& body) {
  const JsonDocument document = parseJson(body, kRequestBody);
  const JsonNode request(document, "", kRequestBody);
  request.expectObject({"id", "device"});
  SelectRequest select;
  // The two are equal when both keys are given or neither is. A null id still counts as given, so
  // it cannot be combined with a device position.
  if (request.has("id") == request.has("device")) request.fail("give either 'id' or 'device'");
  if (request.has("id")) {
    const JsonNode id = request.member("id");
    // For null both optionals stay empty, which is how the caller sees a request to clear the
    // selection. The upper bound keeps the cast to int from losing digits.
    if (!id.isNull()) select.id = static_cast<int>(id.integer(1, std::numeric_limits<int>::max()));
    return select;
  }
  select.devicePos = devicePosition(request.member("device"), kMaxDeviceCoordinatePixels);
  return select;
}

SceneFields parseFieldsRequest(const std::string& body, const SceneFields& current) {
  const JsonDocument document = parseJson(body, kRequestBody);
  const JsonNode request(document, "", kRequestBody);
  request.expectObject({"filteringOn", "filterMode", "discardIntersectingContours"});
  // Starting from a copy lets a key that is not sent keep its current value.
  SceneFields fields = current;
  request.ifMember("filteringOn", [&](const JsonNode& n) { fields.filteringOn = n.boolean(); });
  request.ifMember("filterMode", [&](const JsonNode& n) {
    // The choice is turned back into its name in the table, which is what the field holds.
    fields.filterMode = kFilterModeNames.nameOf(n.choice(kFilterModeNames));
  });
  request.ifMember("discardIntersectingContours",
                   [&](const JsonNode& n) { fields.discardIntersectingContours = n.boolean(); });
  return fields;
}

ViewRequest parseViewRequest(const std::string& body) {
  const JsonDocument document = parseJson(body, kRequestBody);
  const JsonNode request(document, "", kRequestBody);
  request.expectObject({"zoom", "pan", "slice", "viewport", "window"});
  ViewRequest view;
  request.ifMember("zoom",
                   [&](const JsonNode& n) { view.zoom = n.numberInRange(kMinZoom, kMaxZoom); });
  request.ifMember("pan",
                   [&](const JsonNode& n) { view.panDevice = devicePosition(n, kMaxPanPixels); });
  request.ifMember("slice", [&](const JsonNode& n) {
    // Checked against the image by the caller; a DICOM series may have more slices than a scene.
    view.slice = static_cast<int>(n.integer(0, std::numeric_limits<int>::max()));
  });
  request.ifMember("viewport", [&](const JsonNode& n) {
    if (!n.isArray() || n.size() != 2) n.fail("expected an array of 2 integers [width, height]");
    std::array<int, 2> viewport{};
    for (std::size_t i = 0; i < 2; ++i)
      viewport[i] = static_cast<int>(n.element(i).integer(1, kMaxViewportPixels));
    view.viewport = viewport;
  });
  request.ifMember("window", [&](const JsonNode& n) {
    // Set before the null check, since `window` is empty both for null and for a missing key: only
    // this flag tells "show the whole range" from "leave the window alone".
    view.setWindow = true;
    if (n.isNull()) return;
    const Vec2 window = n.numbers<2>();
    n.element(0).numberInRange(-kMaxWindowValue, kMaxWindowValue);
    // For a double, min() is the smallest positive normal number, not the most negative one, so a
    // width of 0 or below is refused.
    n.element(1).numberInRange(std::numeric_limits<double>::min(), kMaxWindowValue);
    view.window = std::array<double, 2>{window[0], window[1]};
  });
  return view;
}

Vec2 parseProbeRequest(const std::string& body) {
  const JsonDocument document = parseJson(body, kRequestBody);
  const JsonNode request(document, "", kRequestBody);
  request.expectObject({"device"});
  return devicePosition(request.member("device"), kMaxDeviceCoordinatePixels);
}

}  // namespace braxcso
