/*
 * Turns a Scene into an ordered JSON value and lays out JSON values as readable text. sceneToJson
 * builds the document; dumpReadable prints a value through dumpIndented, which takes the one-line
 * form from dumpInline and breaks a container over several lines only when that form is too long.
 * The JSON type keeps insertion order, so the order of assignments here is the order of keys in
 * the output.
 */
#include "SceneWriter.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

// Lines up to this many characters, indentation included, are kept whole.
constexpr std::size_t kMaxInlineLineLength = 100;
constexpr std::size_t kIndentStep = 2;

// Differs from dump() in the space after commas and colons: {"a":[1,2]} comes out as {"a": [1,
// 2]}. Keys go through dump() so that they are quoted and escaped.
std::string dumpInline(const json& value) {
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + dumpInline(value[i]);
    return out + "]";
  }
  if (value.is_object()) {
    std::string out = "{";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      out += (first ? "" : ", ") + json(it.key()).dump() + ": " + dumpInline(it.value());
      first = false;
    }
    return out + "}";
  }
  return value.dump();
}

// The caller has already written the indentation and any key; prefixLength is the width of that
// key. At indent 2 behind "image": (9 characters with colon and space) a container of 89
// characters still fits and one of 90 is broken up. The comma that may follow is not counted.
// Scalars and empty containers stay whole at any length.
void dumpIndented(const json& value, std::size_t indent, std::size_t prefixLength,
                  std::string& out) {
  const std::string line = dumpInline(value);
  if (!value.is_structured() || value.empty() ||
      indent + prefixLength + line.size() <= kMaxInlineLineLength) {
    out += line;
    return;
  }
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
    dumpIndented(it.value(), indent + kIndentStep, key.size(), out);
    out += i + 1 < value.size() ? ",\n" : "\n";
  }
  out += std::string(indent, ' ') + "}";
}

}  // namespace

json toJson(const Vec3& v) {
  return json::array({v[0], v[1], v[2]});
}
json toJson(const Vec2& v) {
  return json::array({v[0], v[1]});
}

// A phase that has no name in kPhaseNames is written as its number, so the value is kept.
json phaseToJson(int phase) {
  const char* name = kPhaseNames.nameOf(phase);
  return name ? json(name) : json(phase);
}

std::string dumpReadable(const json& document) {
  return dumpReadable(document, 0) + "\n";
}

// Indents only the lines after the first, since the caller places that one, and adds no final
// newline.
std::string dumpReadable(const json& value, std::size_t indent) {
  std::string out;
  dumpIndented(value, indent, 0, out);
  return out;
}

json sceneToJson(const Scene& scene) {
  json image = json::object();
  image["size"] = json::array({scene.image.size[0], scene.image.size[1], scene.image.size[2]});
  image["voxelSize"] = toJson(scene.image.voxelSize);
  image["origin"] = toJson(scene.image.origin);
  image["orientation"] =
      json(std::vector<double>(scene.image.orientation.begin(), scene.image.orientation.end()));
  image["background"] = scene.image.background;
  image["noise"] = scene.image.noise;
  // Made an array explicitly, because a default json value is null and a scene without shapes must
  // give [].
  json shapes = json::array();
  for (const ImageShape& shape : scene.image.shapes) {
    // A braced list made up of pairs that start with a string becomes a JSON object.
    shapes.push_back({{"center", toJson(shape.centerWorld)},
                      {"radii", toJson(shape.radiiWorld)},
                      {"value", shape.value}});
  }
  image["shapes"] = shapes;

  json view = json::object();
  view["orientation"] = orientationName(scene.view.orientation);
  // An unset slice leaves the key out instead of writing null.
  if (scene.view.slice) view["slice"] = *scene.view.slice;
  view["zoom"] = scene.view.zoom;
  view["pan"] = toJson(scene.view.pan);
  view["viewport"] = json::array({scene.view.viewport[0], scene.view.viewport[1]});

  json fields = {{"filteringOn", scene.fields.filteringOn},
                 {"filterMode", scene.fields.filterMode},
                 {"discardIntersectingContours", scene.fields.discardIntersectingContours}};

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
