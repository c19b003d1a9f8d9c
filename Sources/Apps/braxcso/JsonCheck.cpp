/*
 * Reads JSON text into a document and checks its values, so that a fault is reported with the JSON
 * pointer of its place. LocatingBuilder receives the parser's events, builds the tree and tracks
 * the path on a stack of open containers. JsonNode then wraps values of the finished tree; its
 * checks return the value wanted or go through fail(), which works out the path from the chain of
 * parents. Errors of both stages leave through raise() with the kind that the source carries, and
 * input is passed through printable() before it is quoted.
 */
#include "JsonCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace braxcso {

using nlohmann::json;

namespace {

std::string prefixOf(const JsonSource& source) {
  return source.name.empty() ? std::string() : source.name + ": ";
}

// Escapes a key for use in a JSON pointer, where '/' separates the steps: "a/b~c" becomes
// "a~1b~0c". Going through the key once keeps the '~' of an inserted "~1" from being escaped
// again.
std::string escapePointerToken(const std::string& token) {
  std::string out;
  for (char c : token) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string childPointer(const std::string& pointer, const std::string& key) {
  return pointer + "/" + escapePointerToken(key);
}
std::string childPointer(const std::string& pointer, std::size_t index) {
  return pointer + "/" + std::to_string(index);
}

namespace {

// Builds the document from the parser's events and keeps the JSON pointer of the value being
// read, so that faults the parser finds inside a value (a number that overflows) and faults of
// the document's shape (duplicate keys, deep nesting) name their place.
class LocatingBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // The text and the source are kept by reference, so both must outlive the builder.
  LocatingBuilder(const std::string& text, const JsonSource& source)
      : _text(text), _source(source) {}

  // Moves the document out, so it is to be called once, after parsing has ended.
  json takeRoot() { return std::move(_root); }

  bool null() { return addValue(json(nullptr)); }
  bool boolean(bool value) { return addValue(json(value)); }
  bool number_integer(number_integer_t value) { return addValue(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return addValue(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return addValue(json(value)); }
  bool string(string_t& value) { return addValue(json(value)); }
  // The parser's event interface asks for this handler, though JSON text has no binary values.
  bool binary(binary_t& value) { return addValue(json::binary(value)); }

  bool start_object(std::size_t) { return openContainer(json::object(), false); }
  bool end_object() { return closeContainer(); }
  bool start_array(std::size_t) { return openContainer(json::array(), true); }
  bool end_array() { return closeContainer(); }

  // A key event comes only inside an open object, so there is a frame to look at. The name is kept
  // as pendingKey until the next key, which lets place() store the value and the pointer functions
  // name it. With {"a":1,"a":2} the second key fails at "/a".
  bool key(string_t& name) {
    Frame& frame = _frames.back();
    // Every earlier member's value is in place by now.
    if (frame.container->contains(name)) {
      failAt(childPointer(currentPointer(), name), "duplicate key '" + printable(name, 40) + "'");
    }
    frame.pendingKey = name;
    return true;
  }

  // Both branches throw, so parsing never carries on after a fault and no half-built document is
  // returned.
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) {
    // The number has not been placed yet, so its path is that of the next value: in [1, 1e999] the
    // fault is at "/1".
    if (error.id == kNumberOverflowErrorId) {
      failAt(pointerOfNextValue(), "not a finite number (" + printable(lastToken, 40) + ")");
    }
    std::string detail = error.what();
    const std::size_t syntax = detail.find("syntax error");
    // Cuts off the parser's own prefix, which has an error code and a position that would repeat
    // the one given below.
    if (syntax != std::string::npos) detail = detail.substr(syntax);
    // The position is the count of bytes read when the parser noticed the fault, so it names the
    // last character of the offending token.
    std::size_t line = 1;
    std::size_t column = 1;
    locate(position > 0 ? position - 1 : 0, line, column);
    const std::string where = "syntax error at line " + std::to_string(line) + ", column " +
                              std::to_string(column) + ": " + printable(detail, 160);
    // A named source is a file ("scene.json: JSON syntax error ..."); a request body has no name.
    raise(_source.kind,
          _source.name.empty() ? "not JSON: " + where : _source.name + ": JSON " + where);
  }

 private:
  [[noreturn]] void failAt(const std::string& pointer, const std::string& reason) const {
    raise(_source.kind, prefixOf(_source) + printable(pointer) + ": " + reason);
  }

  // nlohmann's code for a number too large for a double.
  static constexpr int kNumberOverflowErrorId = 406;
  static constexpr std::size_t kSmallArrayCapacity = 3;

  // One open container. The pointer into the tree stays valid because only the innermost container
  // grows: a parent array cannot reallocate while its child is open. `count` is the number of
  // finished elements and so the index of the one being read; `pendingKey` does the same job for
  // objects.
  struct Frame {
    json* container;
    bool isArray;
    std::size_t count = 0;
    std::string pendingKey;
  };

  // The pointer of the value the parser reads next, within the innermost container.
  std::string pointerOfNextValue() const {
    if (_frames.empty()) return "";
    const Frame& frame = _frames.back();
    return frame.isArray ? childPointer(currentPointer(), frame.count)
                         : childPointer(currentPointer(), frame.pendingKey);
  }
  // The pointer of the innermost open container.
  std::string currentPointer() const { return parentPointer(_frames.size()); }
  // The pointer of the container that the frame `depth` levels deep opened (0: the root).
  std::string parentPointer(std::size_t depth) const {
    std::string pointer;
    // The innermost frame is left out, as its key or index belongs to a value inside it. With an
    // object at key "a", an array there at count 2 and an object opened in it, depth 3 gives
    // "/a/2".
    for (std::size_t i = 0; i + 1 < depth; ++i) {
      const Frame& frame = _frames[i];
      pointer = frame.isArray ? childPointer(pointer, frame.count)
                              : childPointer(pointer, frame.pendingKey);
    }
    return pointer;
  }

  // Stores the value in the innermost container, or as the root when none is open, and returns its
  // address in the tree, which openContainer needs for the new frame.
  json* place(json&& value) {
    if (_frames.empty()) {
      _root = std::move(value);
      return &_root;
    }
    Frame& frame = _frames.back();
    if (frame.isArray) {
      frame.container->push_back(std::move(value));
      return &frame.container->back();
    }
    json& slot = (*frame.container)[frame.pendingKey];
    slot = std::move(value);
    return &slot;
  }
  bool addValue(json&& value) {
    place(std::move(value));
    finishValue();
    return true;
  }
  // An element counts only once it is complete, so that faults inside it still carry its own
  // index.
  void finishValue() {
    if (!_frames.empty() && _frames.back().isArray) ++_frames.back().count;
  }
  bool openContainer(json&& empty, bool isArray) {
    // Checked before anything is placed: with kMaxNestingDepth containers open, one more is
    // refused.
    if (static_cast<int>(_frames.size()) >= kMaxNestingDepth) {
      failAt(pointerOfNextValue(),
             "nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    }
    json* container = place(std::move(empty));
    // Most arrays of a scene are points, colours and sizes: room for three elements at once.
    if (isArray) container->get_ref<json::array_t&>().reserve(kSmallArrayCapacity);
    _frames.push_back(Frame{container, isArray, 0, {}});
    return true;
  }
  bool closeContainer() {
    // The frame goes first, because the closed container is now a finished value of its parent,
    // whose count must move on.
    _frames.pop_back();
    finishValue();
    return true;
  }

  // Line and column (both from 1) of the character at 0-based `index`.
  void locate(std::size_t index, std::size_t& line, std::size_t& column) const {
    // The index is limited to the text's size, since a fault may lie at its end. In "{\n x" index
    // 3 is the 'x': the second line starts at 2, so the column is 3 - 2 + 1 = 2. Columns count
    // bytes.
    const std::size_t end = std::min(index, _text.size());
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (_text[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    column = end - lineStart + 1;
  }

  const std::string& _text;
  const JsonSource& _source;
  json _root;
  std::vector<Frame> _frames;
};

}  // namespace

const char* jsonTypeName(const json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return "an integer";
  if (value.is_number_float()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "a value";
}

// Bytes outside printable ASCII become \xNN, so a line break turns into \x0A and a message stays
// on one line. The length is checked before each byte is added, so an escape can pass maxLength by
// up to three characters, with the dots on top.
std::string printable(const std::string& text, std::size_t maxLength) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= maxLength) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Returns the candidate with the smallest edit distance; the first one wins a tie, and an empty
// list gives an empty string.
std::string nearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (const std::string& candidate : candidates) {
    // Levenshtein distance, case-insensitive so that "FilterMode" finds "filterMode" first.
    std::vector<std::size_t> previous(candidate.size() + 1);
    std::vector<std::size_t> current(candidate.size() + 1);
    // The row for an empty prefix of the word: reaching j letters takes j insertions.
    for (std::size_t j = 0; j <= candidate.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
      current[0] = i;
      for (std::size_t j = 1; j <= candidate.size(); ++j) {
        const bool same = std::tolower(static_cast<unsigned char>(word[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(candidate[j - 1]));
        // The cheapest of dropping a letter, adding one, or replacing one, which is free when the
        // letters match.
        current[j] =
            std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      }
      // After the swap `previous` holds the newest row, so the distance is read from it below,
      // even for an empty word.
      std::swap(previous, current);
    }
    if (previous[candidate.size()] < bestDistance) {
      bestDistance = previous[candidate.size()];
      best = candidate;
    }
  }
  return best;
}

json parseJson(const std::string& text, const JsonSource& source) {
  LocatingBuilder builder(text, source);
  // The returned flag can be ignored, since faults leave as exceptions from the builder.
  json::sax_parse(text, &builder);
  return builder.takeRoot();
}

std::string JsonNode::pointer() const {
  if (!_parent) return _name;
  return _isElement ? childPointer(_parent->pointer(), _index)
                    : childPointer(_parent->pointer(), _name);
}

void JsonNode::fail(const std::string& reason) const {
  const std::string at = pointer();
  // The root's pointer may be empty, and is shown as "/" so that the message still names a place.
  raise(_source.kind, prefixOf(_source) + printable(at.empty() ? "/" : at, 120) + ": " + reason);
}

// Refuses keys outside `known`, but does not ask for absent ones; member() does that. Returning
// the node lets calls be chained.
const JsonNode& JsonNode::expectObject(const std::vector<std::string>& known) const {
  if (!_value.is_object()) fail(std::string("expected an object, got ") + jsonTypeName(_value));
  for (auto it = _value.begin(); it != _value.end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) {
      // Failing on the member's node makes the message point at the unknown key and not at the
      // object around it.
      member(it.key()).fail("unknown key '" + printable(it.key(), 40) + "' (did you mean '" +
                            nearestWord(it.key(), known) + "'?)");
    }
  }
  return *this;
}

JsonNode JsonNode::member(const std::string& key) const {
  const auto it = _value.find(key);
  if (it == _value.end()) fail("missing key '" + key + "'");
  return JsonNode(*it, *this, key);
}

void JsonNode::ifMember(const std::string& key,
                        const std::function<void(const JsonNode&)>& read) const {
  const auto it = _value.find(key);
  // A key with the value null is present too, so `read` is called for it.
  if (it != _value.end()) read(JsonNode(*it, *this, key));
}

// A size equal to maxSize passes. `what` names the elements in the message, as in "has 12 points,
// more than the limit of 10".
std::size_t JsonNode::arraySize(std::size_t maxSize, const char* what) const {
  if (!_value.is_array()) fail(std::string("expected an array, got ") + jsonTypeName(_value));
  if (_value.size() > maxSize) {
    fail("has " + std::to_string(_value.size()) + " " + what + ", more than the limit of " +
         std::to_string(maxSize));
  }
  return _value.size();
}

JsonNode JsonNode::element(std::size_t index) const {
  // There is no bounds check here: the index must be below the size that arraySize() returned.
  return JsonNode(_value[index], *this, index);
}

double JsonNode::number() const {
  // Integers pass as well and are converted to double.
  if (!_value.is_number()) fail(std::string("expected a number, got ") + jsonTypeName(_value));
  const double result = _value.get<double>();
  if (!std::isfinite(result)) fail("not a finite number");
  return result;
}

double JsonNode::numberInRange(double low, double high, bool lowIncluded) const {
  const double result = number();
  // The upper bound is part of the range in either case. With low 0, high 5 and lowIncluded false,
  // 5 passes and 0 is refused as out of "(0, 5]".
  if (result > high || result < low || (!lowIncluded && result == low)) {
    std::ostringstream reason;
    reason << "value " << result << " is out of range " << (lowIncluded ? "[" : "(") << low << ", "
           << high << "]";
    fail(reason.str());
  }
  return result;
}

long long JsonNode::integer(long long low, long long high) const {
  if (_value.is_number_unsigned()) {
    // Checked before the conversion, which would turn 18446744073709551615 into -1 and could let
    // it pass the range test.
    if (_value.get<json::number_unsigned_t>() >
        static_cast<json::number_unsigned_t>(std::numeric_limits<long long>::max())) {
      fail("integer out of range [" + std::to_string(low) + ", " + std::to_string(high) + "]");
    }
  } else if (!_value.is_number_integer()) {
    fail(std::string("expected an integer, got ") + jsonTypeName(_value));
  }
  const long long result = _value.get<long long>();
  if (result < low || result > high) {
    fail("integer " + std::to_string(result) + " is out of range [" + std::to_string(low) + ", " +
         std::to_string(high) + "]");
  }
  return result;
}

bool JsonNode::boolean() const {
  if (!_value.is_boolean())
    fail(std::string("expected true or false, got ") + jsonTypeName(_value));
  return _value.get<bool>();
}

std::string JsonNode::choiceText(const std::vector<std::string>& choices) const {
  if (!_value.is_string()) fail(std::string("expected a string, got ") + jsonTypeName(_value));
  const std::string text = _value.get<std::string>();
  // The comparison is exact, while the suggestion ignores case: "Open" is refused for the choice
  // "open", which is then suggested.
  if (std::find(choices.begin(), choices.end(), text) == choices.end()) {
    std::string list;
    for (const std::string& c : choices) list += (list.empty() ? "'" : ", '") + c + "'";
    fail("'" + printable(text, 40) + "' is not one of " + list + " (did you mean '" +
         nearestWord(text, choices) + "'?)");
  }
  return text;
}

// Checks the type and the length only; whether the elements are numbers is left to number() on
// each.
void JsonNode::expectNumberArray(std::size_t count) const {
  if (!_value.is_array()) {
    fail("expected an array of " + std::to_string(count) + " numbers, got " + jsonTypeName(_value));
  }
  if (_value.size() != count) {
    fail("expected " + std::to_string(count) + " numbers, got " + std::to_string(_value.size()));
  }
}

}  // namespace braxcso
