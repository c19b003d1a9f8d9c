// Reading JSON: the plain reader (of text held whole or read in pieces) and nlohmann's parser give
// the same document and the same refusals; and the memory budget that the size limits follow from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scene/JsonCheck.h"
#include "scene/Limits.h"

namespace braxcso {
namespace {

// The document as one line per entry (type, value bits, count).
std::string describe(const JsonDocument& document) {
  std::string out;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const JsonDocument::Entry& e = document.entry(i);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &e.value, sizeof bits);
    out += std::to_string(static_cast<int>(e.type)) + " " + std::to_string(e.count) + " ";
    if (e.type == JsonDocument::Type::String || e.type == JsonDocument::Type::Key)
      out += "'" + document.text(i) + "'";
    else if (e.type == JsonDocument::Type::Boolean)
      out += e.value.boolean ? "true" : "false";
    else if (e.type != JsonDocument::Type::Null)
      out += std::to_string(bits);
    out += "\n";
  }
  return out;
}

// The document, or the refusal.
std::string outcomeOf(const std::string& text, JsonReading reading) {
  try {
    return describe(parseJson(text, JsonSource{ErrorKind::Scene, "t"}, reading));
  } catch (const Error& error) {
    return std::string("refused: ") + error.what();
  }
}

// What the plain reader makes of `text` read in pieces of `pieceBytes`: the document, the refusal
// or "not plain".
std::string piecewiseOutcomeOf(const std::string& text, std::size_t pieceBytes) {
  try {
    JsonStringPieces pieces(text, pieceBytes);
    const std::optional<JsonDocument> document =
        parsePlainJson(pieces, JsonSource{ErrorKind::Scene, "t"});
    return document ? describe(*document) : "not plain";
  } catch (const Error& error) {
    return std::string("refused: ") + error.what();
  }
}

TEST(JsonReading, ThePlainReaderAndTheParserAgreeOnEveryValue) {
  struct Case {
    const char* what;
    std::string value;
  } cases[] = {
      {"small integers", "[0, 7, -0, -7]"},
      {"the 64-bit integers' ends",
       "[9223372036854775807, 18446744073709551615,"
       " -9223372036854775808]"},
      {"integers past 64 bits, read as doubles", "[18446744073709551616, -9223372036854775809]"},
      {"decimals that round", "[0.1, 0.30000000000000004441, 2.2250738585072011e-308]"},
      {"exponents of both cases and signs", "[1e5, 1E5, 1e+5, 1.5e-5, -0.0, 0e0]"},
      {"the smallest subnormal and below", "[4.9e-324, 1e-400, -1e-400]"},
      {"a number too large for a double", "[1, 1e999]"},
      {"numbers JSON does not allow", "[01]"},
      {"a fraction without digits", "[1.]"},
      {"an exponent without digits", "[1e+]"},
      {"a lone minus", "[-]"},
      {"a leading plus", "[+1]"},
      {"a plain string", R"(["a b/c"])"},
      {"escapes", R"(["a\"b\\c\n\u00e9\ud83d\ude00"])"},
      {"a lone surrogate escape", R"(["\udc00"])"},
      {"UTF-8 bytes", "[\"\xc3\xa9\"]"},
      {"a byte that is not UTF-8", "[\"\xff\"]"},
      {"a raw tab in a string", "[\"a\tb\"]"},
      {"DEL in a string", "[\"a\x7f\"]"},
      {"an unterminated string", "[\"abc"},
      {"literals", "[true, false, null]"},
      {"a misspelt literal", "[tru]"},
      {"a literal run on", "[nulll]"},
      {"every kind of white space", "[ \t\r\n1 \t\r\n, {\t\"k\"\r:\n2 } ]"},
      {"a form feed as white space", "[\f1]"},
      {"a duplicate key", R"({"k": 1, "k": 2})"},
      {"a duplicate key before a syntax error", R"({"k": 1, "k": 2 x})"},
      {"nesting 31 deep", std::string(31, '[') + std::string(31, ']')},
      {"nesting 32 deep", std::string(32, '[') + std::string(32, ']')},
      {"a missing comma", "[1 2]"},
      {"a trailing comma", "[1, 2,]"},
      {"a missing colon", R"({"k" 1})"},
      {"a key that is not a string", "{1: 2}"},
      {"an empty object and array", "[{}, [], {\"k\": []}]"},
  };
  // Each value as the whole document, inside an array and as an object's member; then with bytes
  // after it, a byte-order mark before it and nothing after a cut-off half.
  for (const Case& c : cases) {
    const std::string forms[] = {
        c.value,        "[" + c.value + "]",      R"({"a": )" + c.value + "}",
        c.value + " x", "\xef\xbb\xbf" + c.value, c.value.substr(0, c.value.size() / 2)};
    for (const std::string& text : forms) {
      const std::string parsed = outcomeOf(text, JsonReading::ParserOnly);
      EXPECT_EQ(outcomeOf(text, JsonReading::PlainFirst), parsed) << c.what << ": " << text;
      // Read in pieces, every token also cut across pieces: what the plain reader reads it reads
      // as the parser does, and it gives up on the same texts whatever the pieces.
      const std::string whole = piecewiseOutcomeOf(text, text.size() + 1);
      if (whole != "not plain") {
        EXPECT_EQ(whole, parsed) << c.what << ": " << text;
      }
      for (const std::size_t pieceBytes : {1, 2, 3})
        EXPECT_EQ(piecewiseOutcomeOf(text, pieceBytes), whole) << c.what << ": " << text;
    }
  }
}

TEST(JsonReading, AMemoryBudgetIsBytesWithAnOptionalBinarySuffix) {
  struct Case {
    const char* what;
    const char* setting;
    std::size_t bytes;  // 0: unusable
  } cases[] = {
      {"bytes", "1048576", 1048576},
      {"kibibytes", "1024K", 1048576},
      {"mebibytes", "512M", std::size_t(512) << 20},
      {"gibibytes", "2G", std::size_t(2) << 30},
      {"below the least budget", "1023K", 0},
      {"nothing", "", 0},
      {"an unknown suffix", "12X", 0},
      {"a suffix of two letters", "1GB", 0},
      {"a lower-case suffix", "2g", 0},
      {"a fraction", "1.5G", 0},
      {"a sign", "-1", 0},
      {"white space", " 1G", 0},
      {"a suffix alone", "G", 0},
      {"too many bytes to count", "18446744073709551616", 0},
      {"a suffix that overflows", "17179869184G", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseMemoryBudget(c.setting), c.bytes) << c.what;
}

TEST(JsonReading, TheSizeLimitsGrowWithTheBudget) {
  // The budgets the refusal tests of the command set, with figures worked out by hand.
  const SceneSizeLimits small = sceneSizeLimitsFor(std::size_t(128) << 20);
  EXPECT_EQ(small.fileBytes, std::size_t(16) << 20);
  EXPECT_EQ(sceneSizeLimitsFor(25600000).seedsPerContour, 100000u);
  // A budget four times as large reads a scene four times as large in every way.
  const SceneSizeLimits large = sceneSizeLimitsFor(std::size_t(512) << 20);
  EXPECT_EQ(large.fileBytes, 4 * small.fileBytes);
  EXPECT_EQ(large.contours, 4 * small.contours);
  EXPECT_EQ(large.seedsPerContour, 4 * small.seedsPerContour);
  EXPECT_EQ(large.events, 4 * small.events);
  EXPECT_EQ(large.totalPoints, 4 * small.totalPoints);
  // The process's own budget is at least a small machine's, and its limits follow from it.
  EXPECT_GE(memoryBudgetBytes(), kMinMemoryBudgetBytes);
  EXPECT_EQ(sceneSizeLimits().fileBytes, sceneSizeLimitsFor(memoryBudgetBytes()).fileBytes);
  EXPECT_EQ(static_cast<std::size_t>(kMaxSceneFileBytes), sceneSizeLimits().fileBytes);
}

}  // namespace
}  // namespace braxcso
