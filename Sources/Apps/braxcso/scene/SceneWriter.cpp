/*
 * Builds ordered JSON trees from a scene and lays such a tree out as text, keeping a value on one
 * line while it fits within kMaxInlineLineLength. sceneToJson gathers the trees of the parts, and
 * keys come out in the order they are inserted. dumpReadable passes a tree to dumpIndented, which
 * tries each nested value inline through appendInline and breaks up only what does not fit.
 * appendReadable writes a single point without a tree and has to match that route character for
 * character.
 */
#include "scene/SceneWriter.h"

#include <cmath>

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

constexpr std::size_t kIndentStep = 2;

// Appends `value` on one line to `out`, stopping as soon as `out` grows past `limit` characters
// (the caller then knows it does not fit and drops the rest); true when it fitted.
bool appendInline(const json& value, std::string& out, std::size_t limit) {
  // The limit is tested before each element, so a failed try on a huge array costs about one line
  // of text, not the whole array. What was written by then stays in `out`, cut off, for the caller
  // to remove.
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size() && out.size() <= limit; ++i) {
      if (i) out += ", ";
      // The result can be ignored: an element that ran over the limit has left `out` too long,
      // which ends this loop and makes the final test false.
      appendInline(value[i], out, limit);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end() && out.size() <= limit; ++it) {
      if (!first) out += ", ";
      out += json(it.key()).dump();
      out += ": ";
      appendInline(it.value(), out, limit);
      first = false;
    }
    out += '}';
  } else {
    out += value.dump();
  }
  return out.size() <= limit;
}

// The caller has already written the indentation and any key of the first line. This function
// indents only the lines it starts itself, the closing bracket included.
void dumpIndented(const json& value, std::size_t indent, std::size_t prefixLength,
                  std::string& out) {
  // Scalars and empty containers cannot be broken up, so they are written whole, whatever their
  // length.
  if (!value.is_structured() || value.empty()) {
    appendInline(value, out, std::string::npos);
    return;
  }
  const std::size_t start = out.size();
  const std::size_t used = indent + prefixLength;
  // With indent 4 and the prefix `"seeds": ` of 9 characters, 87 of the 100 remain. The sizes are
  // unsigned, so without the test a deep indent or a long key would wrap round to a huge budget.
  const std::size_t budget = used < kMaxInlineLineLength ? kMaxInlineLineLength - used : 0;
  if (appendInline(value, out, start + budget)) return;
  // Drops the cut-off text of the failed try before the value is written again over several lines.
  out.resize(start);
  const std::string inner(indent + kIndentStep, ' ');
  if (value.is_array()) {
    out += "[\n";
    for (std::size_t i = 0; i < value.size(); ++i) {
      out += inner;
      dumpIndented(value[i], indent + kIndentStep, 0, out);
      out += i + 1 < value.size() ? ",\n" : "\n";
    }
    out += std::string(indent, ' ') + "]";
    return;
  }
  out += "{\n";
  std::size_t i = 0;
  for (auto it = value.begin(); it != value.end(); ++it, ++i) {
    const std::string key = json(it.key()).dump() + ": ";
    out += inner + key;
    // The key shares the line with the start of its value, so its length reduces what may stay
    // inline there.
    dumpIndented(it.value(), indent + kIndentStep, key.size(), out);
    out += i + 1 < value.size() ? ",\n" : "\n";
  }
  out += std::string(indent, ' ') + "}";
}

}  // namespace

void appendReadable(const Vec3& point, std::size_t indent, std::string& out) {
  const std::size_t start = out.size();
  out += '[';
  for (std::size_t i = 0; i < point.size(); ++i) {
    if (i) out += ", ";
    // JSON has no infinity or NaN, and nlohmann's serializer writes null for them too.
    if (!std::isfinite(point[i])) {
      out += "null";
      continue;
    }
    // What nlohmann's serializer writes for a double (Grisu2, round-trip; "1.0" for one).
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, point[i]);
    // to_chars writes no terminating zero, so the length has to come from the returned end
    // pointer.
    out.append(digits, static_cast<std::size_t>(end - digits));
  }
  out += ']';
  // Too long for one line at this indent: the readable layout breaks it up.
  if (indent + (out.size() - start) > kMaxInlineLineLength) {
    // This is the same fit test as in dumpIndented, with no prefix. A double takes at most 24
    // characters, so a point takes at most 78 and is broken up only at indents above 22.
    out.resize(start);
    dumpIndented(toJson(point), indent, 0, out);
  }
}

json toJson(const Vec3& v) {
  return json::array({v[0], v[1], v[2]});
}
json toJson(const Vec2& v) {
  return json::array({v[0], v[1]});
}

json phaseToJson(int phase) {
  const char* name = kPhaseNames.nameOf(phase);
  return name ? json(name) : json(phase);
}

std::string dumpReadable(const json& document) {
  // The second argument selects the overload below; without it this function would call itself.
  return dumpReadable(document, 0) + "\n";
}

std::string dumpReadable(const json& value, std::size_t indent, std::size_t prefixLength) {
  std::string out;
  dumpIndented(value, indent, prefixLength, out);
  return out;
}

json imageToJson(const SceneImage& sceneImage) {
  json image = json::object();
  image["size"] = json::array({sceneImage.size[0], sceneImage.size[1], sceneImage.size[2]});
  image["voxelSize"] = toJson(sceneImage.voxelSize);
  image["origin"] = toJson(sceneImage.origin);
  // The orientation is written as one flat array, in the order the scene stores it.
  image["orientation"] =
      json(std::vector<double>(sceneImage.orientation.begin(), sceneImage.orientation.end()));
  image["background"] = sceneImage.background;
  image["noise"] = sceneImage.noise;
  json shapes = json::array();
  for (const ImageShape& shape : sceneImage.shapes) {
    // nlohmann turns a braced list into an object when each entry is a pair starting with a
    // string, as here; other lists become arrays.
    shapes.push_back({{"center", toJson(shape.centerWorld)},
                      {"radii", toJson(shape.radiiWorld)},
                      {"value", shape.value}});
  }
  image["shapes"] = shapes;
  return image;
}

json viewToJson(const SceneView& sceneView) {
  json view = json::object();
  view["orientation"] = orientationName(sceneView.orientation);
  if (sceneView.slice) view["slice"] = *sceneView.slice;
  view["zoom"] = sceneView.zoom;
  view["pan"] = toJson(sceneView.pan);
  view["viewport"] = json::array({sceneView.viewport[0], sceneView.viewport[1]});
  return view;
}

json fieldsToJson(const SceneFields& fields) {
  return {{"filteringOn", fields.filteringOn},
          {"filterMode", fields.filterMode},
          {"discardIntersectingContours", fields.discardIntersectingContours}};
}

json sceneToJson(const Scene& scene) {
  const json image = imageToJson(scene.image);
  const json view = viewToJson(scene.view);
  const json fields = fieldsToJson(scene.fields);

  // Starting from an explicit array makes a scene without contours write [] where a default json
  // value would write null. The seeds and events below do the same.
  json contours = json::array();
  for (const SceneContour& c : scene.contours) {
    json seeds = json::array();
    for (const Vec3& s : c.seedsWorld) seeds.push_back(toJson(s));
    contours.push_back({{"id", c.id},
                        {"seeds", seeds},
                        {"closed", c.closed},
                        {"editable", c.editable},
                        {"selected", c.selected},
                        {"color", toJson(c.color)},
                        {"path", pathKindName(c.path)}});
  }

  json events = json::array();
  for (const SceneEvent& e : scene.events) {
    json event = json::object();
    event["phase"] = phaseToJson(e.phase);
    // A position the event lacks leaves its key out altogether.
    if (e.worldPos) event["world"] = toJson(*e.worldPos);
    if (e.devicePos) event["device"] = toJson(*e.devicePos);
    events.push_back(event);
  }

  return {{"image", image},
          {"view", view},
          {"fields", fields},
          {"contours", contours},
          {"events", events}};
}

}  // namespace braxcso
