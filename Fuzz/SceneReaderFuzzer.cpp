// Fuzz target: the scene-file reader of the braxcso program and the viewer's request parsers,
// which check through the same layer. Any text must either give a scene or throw SceneError with
// a one-line message (a request: a value, or RequestError with one line); nothing else may escape,
// and a scene that was read must write out and read back to the same text. The program's plain
// JSON reader (of the text whole or in pieces) must give the same document or refusal as
// nlohmann's parser, and a scene read streamed the same scene or refusal as the whole document.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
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

// The document as text (each entry's type, count and value bits, strings spelled out).
std::string describe(const braxcso::JsonDocument& document) {
  std::string out;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const braxcso::JsonDocument::Entry& e = document.entry(i);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &e.value, sizeof bits);
    const bool named =
        e.type == braxcso::JsonDocument::Type::String || e.type == braxcso::JsonDocument::Type::Key;
    out += std::to_string(static_cast<int>(e.type)) + ":" + std::to_string(e.count) + ":" +
           (named ? document.text(i) : std::to_string(bits)) + "\n";
  }
  return out;
}

const braxcso::JsonSource kSource{braxcso::ErrorKind::Scene, "<fuzz>"};

// The document, or the refusal.
std::string parsedAs(const std::string& text, braxcso::JsonReading reading) {
  try {
    return describe(braxcso::parseJson(text, kSource, reading));
  } catch (const braxcso::SceneError& error) {
    return std::string("refused: ") + error.what();
  }
}

// What the plain reader makes of the text in pieces: the document, the refusal or "not plain".
std::string piecewiseParsedAs(const std::string& text, std::size_t pieceBytes) {
  try {
    braxcso::JsonStringPieces pieces(text, pieceBytes);
    const std::optional<braxcso::JsonDocument> document = braxcso::parsePlainJson(pieces, kSource);
    return document ? describe(*document) : "not plain";
  } catch (const braxcso::SceneError& error) {
    return std::string("refused: ") + error.what();
  }
}

const std::string kRefused = "refused: ";

// The scene as written, or kRefused and the refusal.
std::string sceneAs(const std::string& text, braxcso::SceneReading reading) {
  try {
    return braxcso::dumpReadable(
        braxcso::sceneToJson(braxcso::parseScene(text, "<fuzz>", reading)));
  } catch (const braxcso::SceneError& error) {
    return kRefused + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The plain reader must read every text exactly as nlohmann's parser does, in pieces too (of a
  // size the text's first byte picks) unless it gives the text up.
  const std::string parsed = parsedAs(text, braxcso::JsonReading::ParserOnly);
  if (parsedAs(text, braxcso::JsonReading::PlainFirst) != parsed)
    fail("the plain reader and the parser read differently", braxcso::printable(text, 200));
  const std::string piecewise = piecewiseParsedAs(text, size > 0 ? 1 + data[0] % 8 : 1);
  if (piecewise != "not plain" && piecewise != parsed)
    fail("the plain reader reads pieces differently", braxcso::printable(text, 200));
  // A scene is read as its whole document would be: the same scene, or the same refusal.
  const std::string written = sceneAs(text, braxcso::SceneReading::Streamed);
  if (written != sceneAs(text, braxcso::SceneReading::WholeDocument))
    fail("a streamed scene reads differently from the whole document",
         braxcso::printable(text, 200));
  parseAsRequests(text);
  if (written.rfind(kRefused, 0) == 0) {
    checkOneLine(written.substr(kRefused.size()));
    return 0;
  }

  std::string rewritten;
  try {
    rewritten = braxcso::dumpReadable(braxcso::sceneToJson(braxcso::parseScene(written, "<out>")));
  } catch (const braxcso::SceneError& error) {
    fail("a written scene does not read back", error.what());
  }
  if (rewritten != written) fail("a written scene reads back differently", written);
  return 0;
}
