/*
 * Turns the JSON bodies of the page's requests into checked values before the session sees them.
 * Every public parser first has the body read as one JSON object, then refuses keys it does not
 * know, then checks type and range of what is left. A failed check throws RequestError, which the
 * server answers with status 400, so a refused body changes nothing. The parsers keep no state
 * between calls; what is set at the moment comes in as an argument where a request may change only
 * part of it.
 */
#include "ViewRequests.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "SceneReader.h"

namespace braxcso {

namespace {

using json = nlohmann::json;

// The zoom range a scene file accepts, so that a downloaded scene always reads back.
constexpr double kMinViewZoom = 0.001;
constexpr double kMaxViewZoom = 1000.0;
// Pan beyond this many device pixels moves the picture far out of any viewport.
constexpr double kMaxPanPixels = 1.0e6;

// The body as a JSON object. A key given twice in one object is refused, as a scene file's is: the
// parser would keep only one of them without a word.
json parseObject(const std::string& body) {
  // One set of keys per object still open, innermost last, so that only keys of the same object
  // are compared: {"a":{"x":1},"b":{"x":2}} passes, {"x":1,"x":2} is refused.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  std::optional<std::string> duplicate;
  const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keysOfOpenObjects.emplace_back();
    } else if (event == json::parse_event_t::object_end && !keysOfOpenObjects.empty()) {
      keysOfOpenObjects.pop_back();
    } else if (event == json::parse_event_t::key && !keysOfOpenObjects.empty() && !duplicate) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!keysOfOpenObjects.back().insert(key).second) duplicate = key;
    }
    // Returning false would make the parser drop the value just read; the callback only watches.
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value. That is tested before the
  // duplicate, which may have been noted ahead of the error.
  json value = json::parse(body, noteKeys, false);
  if (value.is_discarded()) throw RequestError("the body is not JSON");
  if (duplicate) throw RequestError("duplicate key '" + printable(*duplicate, 40) + "'");
  if (!value.is_object()) throw RequestError("the body is not a JSON object");
  return value;
}

// `where` goes into the message as it is, so a caller inside the body passes it with its ": ",
// unlike the helpers below, which add the colon themselves. `object` must be a JSON object: for an
// array, items() would give the indices as keys.
void refuseUnknownKeys(const json& object, const std::vector<std::string>& known,
                       const std::string& where) {
  for (const auto& item : object.items()) {
    bool isKnown = false;
    for (const std::string& k : known) isKnown = isKnown || item.key() == k;
    if (!isKnown)
      throw RequestError(where + "unknown key '" + printable(item.key(), 40) + "' (did you mean '" +
                         nearestWord(item.key(), known) + "'?)");
  }
}

double finiteNumber(const json& value, const std::string& where) {
  if (!value.is_number()) throw RequestError(where + ": expected a number");
  const double v = value.get<double>();
  if (!std::isfinite(v)) throw RequestError(where + ": not a finite number");
  return v;
}

// The limit holds for each coordinate by its absolute value and is itself allowed. A wrong element
// is named by its index, as in "/device/1: expected a number".
Vec2 devicePosition(const json& value, const std::string& where, double limit) {
  if (!value.is_array() || value.size() != 2)
    throw RequestError(where + ": expected an array of two numbers");
  Vec2 pos{};
  for (std::size_t i = 0; i < 2; ++i) {
    pos[i] = finiteNumber(value[i], where + "/" + std::to_string(i));
    if (std::fabs(pos[i]) > limit) throw RequestError(where + ": position is out of range");
  }
  return pos;
}

bool boolean(const json& value, const std::string& where) {
  if (!value.is_boolean()) throw RequestError(where + ": expected true or false");
  return value.get<bool>();
}

}  // namespace

// All or nothing: one bad event throws away the whole list, so no stroke is left half applied by a
// request that is then refused.
std::vector<SceneEvent> parseEventsRequest(const std::string& body) {
  const json request = parseObject(body);
  refuseUnknownKeys(request, {"events"}, "");
  if (!request.contains("events")) throw RequestError("missing key 'events'");
  const json& list = request["events"];
  if (!list.is_array()) throw RequestError("/events: expected an array");
  if (list.empty()) throw RequestError("/events: no events");
  if (list.size() > kMaxEventsPerRequest)
    throw RequestError("/events: more than " + std::to_string(kMaxEventsPerRequest) +
                       " events in one request");
  std::vector<SceneEvent> events;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "/events/" + std::to_string(i);
    const json& item = list[i];
    if (!item.is_object()) throw RequestError(where + ": expected an object");
    refuseUnknownKeys(item, {"phase", "device"}, where + ": ");
    if (!item.contains("phase")) throw RequestError(where + ": missing key 'phase'");
    if (!item.contains("device")) throw RequestError(where + ": missing key 'device'");
    // A JSON value of another type compares unequal to a string, so a number or null ends in the
    // refusal below without a type check.
    const json& phase = item["phase"];
    SceneEvent event;
    // The page sends only the three phases a mouse makes; other numbers are for scene files.
    if (phase == "press")
      event.phase = kPhasePress;
    else if (phase == "drag")
      event.phase = kPhaseDrag;
    else if (phase == "release")
      event.phase = kPhaseRelease;
    else
      throw RequestError(where + "/phase: expected \"press\", \"drag\" or \"release\"");
    event.devicePos = devicePosition(item["device"], where + "/device", kMaxDeviceCoordinatePixels);
    events.push_back(event);
  }
  return events;
}

SelectRequest parseSelectRequest(const std::string& body) {
  const json request = parseObject(body);
  refuseUnknownKeys(request, {"id", "device"}, "");
  SelectRequest select;
  // Equal means both keys are there or neither is; both cases are refused.
  if (request.contains("id") == request.contains("device"))
    throw RequestError("give either 'id' or 'device'");
  if (request.contains("id")) {
    const json& id = request["id"];
    // A null id returns the request with neither id nor position filled in.
    if (id.is_null()) return select;
    // The type is tested first, since get() on a string would throw the library's own error and be
    // answered with 500. The range is tested in 64 bits before narrowing to int;
    // 18446744073709551615 wraps to -1 and is refused too.
    if (!id.is_number_integer() || id.get<long long>() < 1 ||
        id.get<long long>() > std::numeric_limits<int>::max())
      throw RequestError("/id: expected a contour id (an integer >= 1) or null");
    select.id = id.get<int>();
    return select;
  }
  select.devicePos = devicePosition(request["device"], "/device", kMaxDeviceCoordinatePixels);
  return select;
}

// Starts from a copy of `current`, so {"filterMode":"Y"} leaves the two switches as they are and
// {} gives back the same fields.
SceneFields parseFieldsRequest(const std::string& body, const SceneFields& current) {
  const json request = parseObject(body);
  refuseUnknownKeys(request, {"filteringOn", "filterMode", "discardIntersectingContours"}, "");
  SceneFields fields = current;
  if (request.contains("filteringOn"))
    fields.filteringOn = boolean(request["filteringOn"], "/filteringOn");
  if (request.contains("filterMode")) {
    const json& mode = request["filterMode"];
    if (mode != "X" && mode != "Y") throw RequestError("/filterMode: expected \"X\" or \"Y\"");
    fields.filterMode = mode.get<std::string>();
  }
  if (request.contains("discardIntersectingContours"))
    fields.discardIntersectingContours =
        boolean(request["discardIntersectingContours"], "/discardIntersectingContours");
  return fields;
}

ViewRequest parseViewRequest(const std::string& body) {
  const json request = parseObject(body);
  refuseUnknownKeys(request, {"zoom", "pan", "slice", "viewport"}, "");
  ViewRequest view;
  if (request.contains("zoom")) {
    const double zoom = finiteNumber(request["zoom"], "/zoom");
    // Both ends are allowed. The message spells the numbers out, so it must change along with the
    // constants.
    if (zoom < kMinViewZoom || zoom > kMaxViewZoom)
      throw RequestError("/zoom: expected a number from 0.001 to 1000");
    view.zoom = zoom;
  }
  if (request.contains("pan"))
    view.panDevice = devicePosition(request["pan"], "/pan", kMaxPanPixels);
  if (request.contains("slice")) {
    const json& slice = request["slice"];
    // Only the general bound can be tested here, as the scene is not at hand; an index past its
    // last slice can still pass.
    if (!slice.is_number_integer() || slice.get<long long>() < 0 ||
        slice.get<long long>() > kMaxImageSizePerAxis)
      throw RequestError("/slice: expected a slice index");
    view.slice = slice.get<int>();
  }
  if (request.contains("viewport")) {
    const json& size = request["viewport"];
    if (!size.is_array() || size.size() != 2)
      throw RequestError("/viewport: expected [width, height]");
    std::array<int, 2> viewport{};
    for (std::size_t i = 0; i < 2; ++i) {
      if (!size[i].is_number_integer() || size[i].get<long long>() < 1 ||
          size[i].get<long long>() > kMaxViewportPixels)
        throw RequestError("/viewport/" + std::to_string(i) +
                           ": expected a whole number from 1 to " +
                           std::to_string(kMaxViewportPixels));
      viewport[i] = size[i].get<int>();
    }
    view.viewport = viewport;
  }
  return view;
}

Vec2 parseProbeRequest(const std::string& body) {
  const json request = parseObject(body);
  refuseUnknownKeys(request, {"device"}, "");
  if (!request.contains("device")) throw RequestError("missing key 'device'");
  return devicePosition(request["device"], "/device", kMaxDeviceCoordinatePixels);
}

}  // namespace braxcso
