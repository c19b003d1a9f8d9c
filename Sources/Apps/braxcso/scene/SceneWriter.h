// Writing scenes and other documents of the program as JSON that a person can read: short arrays
// and objects stay on one line, longer ones get one element per line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "scene/Scene.h"

namespace braxcso {

// The scene with every key written out, defaults included (the slice only when the scene names
// one). parseScene(dumpReadable(sceneToJson(s))) gives s back.
nlohmann::ordered_json sceneToJson(const Scene& scene);
// Its parts, as sceneToJson writes them.
nlohmann::ordered_json imageToJson(const SceneImage& image);
nlohmann::ordered_json viewToJson(const SceneView& view);
nlohmann::ordered_json fieldsToJson(const SceneFields& fields);

nlohmann::ordered_json toJson(const Vec3& v);
// A phase by its name when it has one, else as its number.
nlohmann::ordered_json phaseToJson(int phase);
nlohmann::ordered_json toJson(const Vec2& v);

// The document as text, ending in a newline.
std::string dumpReadable(const nlohmann::ordered_json& document);
// The value as text to be placed at `indent` spaces after `prefixLength` characters on its first
// line (a key, say; that line itself not indented), without a final newline.
std::string dumpReadable(const nlohmann::ordered_json& value, std::size_t indent,
                         std::size_t prefixLength = 0);
// Appends dumpReadable(toJson(point), indent) to `out`, without making the JSON value: the same
// digits (the shortest that read back to the same double, as nlohmann's serializer writes
// them; null for a value that is not finite), the same layout.
void appendReadable(const Vec3& point, std::size_t indent, std::string& out);
// Lines up to this many characters, indentation included, are kept whole.
constexpr std::size_t kMaxInlineLineLength = 100;

}  // namespace braxcso
