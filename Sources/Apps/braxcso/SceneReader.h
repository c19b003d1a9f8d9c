// Reading a scene file: JSON text to a checked Scene, or one clear line saying what is wrong and
// where (a JSON pointer such as /contours/2/seeds/5, or a line and column for a syntax error).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Scene.h"

namespace braxcso {

// A scene that cannot be read. what() is one line: "<source>: <place>: <reason>".
class SceneError : public std::runtime_error {
 public:
  explicit SceneError(const std::string& message) : std::runtime_error(message) {}
};

// Parses and checks scene text. `sourceName` names the text in messages (a file name, or
// "<stdin>"). Throws SceneError on the first fault found; nothing is returned half-read.
Scene parseScene(const std::string& text, const std::string& sourceName);

// Reads the file at `path` ("-" reads standard input) and parses it. A missing or unreadable file,
// one that is not a regular file, or one over kMaxSceneFileBytes throws SceneError.
Scene readSceneFile(const std::string& path);

// The candidate closest to `word` by edit distance (the first of equally close ones); "" when
// there are no candidates.
std::string nearestWord(const std::string& word, const std::vector<std::string>& candidates);

// `text` made safe to print on one line: control and non-ASCII bytes become \xNN, and text longer
// than `maxLength` bytes is cut with "...".
std::string printable(const std::string& text, std::size_t maxLength = 80);

}  // namespace braxcso
