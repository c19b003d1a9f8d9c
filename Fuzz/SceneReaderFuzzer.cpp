// Fuzz target: the scene-file reader of the braxcso program and the viewer's request parsers,
// which check through the same layer. Any text must either give a scene or throw SceneError with
// a one-line message (a request: a value, or RequestError with one line); nothing else may escape,
// and a scene that was read must write out and read back to the same text.
#include <cstdint>
#include <cstdio>
#include <string>

#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"
#include "view/ViewRequests.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "scene reader: %s: %s\n", what, detail.c_str());
  __builtin_trap();
}

void checkOneLine(const std::string& message) {
  if (message.empty() || message.find('\n') != std::string::npos)
    fail("error message is not one line", braxcso::printable(message, 200));
}

// Each request parser either reads the text or refuses it with one line.
void parseAsRequests(const std::string& text) {
  const braxcso::SceneFields fields;
  for (int request = 0; request < 4; ++request) {
    try {
      switch (request) {
        case 0:
          braxcso::parseEventsRequest(text);
          break;
        case 1:
          braxcso::parseSelectRequest(text);
          break;
        case 2:
          braxcso::parseFieldsRequest(text, fields);
          break;
        default:
          braxcso::parseViewRequest(text);
          break;
      }
    } catch (const braxcso::RequestError& error) {
      checkOneLine(error.what());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  parseAsRequests(text);
  braxcso::Scene scene;
  try {
    scene = braxcso::parseScene(text, "<fuzz>");
  } catch (const braxcso::SceneError& error) {
    checkOneLine(error.what());
    return 0;
  }

  const std::string written = braxcso::dumpReadable(braxcso::sceneToJson(scene));
  std::string rewritten;
  try {
    rewritten = braxcso::dumpReadable(braxcso::sceneToJson(braxcso::parseScene(written, "<out>")));
  } catch (const braxcso::SceneError& error) {
    fail("a written scene does not read back", error.what());
  }
  if (rewritten != written) fail("a written scene reads back differently", written);
  return 0;
}
