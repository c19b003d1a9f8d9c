#include "scene/JsonCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace braxcso {

using nlohmann::json;

namespace {

std::string prefixOf(const JsonSource& source) {
  return source.name.empty() ? std::string() : source.name + ": ";
}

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

// Builds the document from the parser's events and keeps the JSON pointer of the value being
// read, so that faults the parser finds inside a value (a number that overflows) and faults of
// the document's shape (duplicate keys, deep nesting) name their place.
class JsonDocumentBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;
  using Type = JsonDocument::Type;
  using Entry = JsonDocument::Entry;

  JsonDocumentBuilder(const std::string& text, const JsonSource& source,
                      const std::vector<JsonStreamedArray>& streamed)
      : _text(text), _source(source), _streamed(streamed) {}

  JsonDocument takeDocument() { return std::move(_document); }

  // Bytes after a complete document, from `position` on: refused at their place, as a syntax error.
  [[noreturn]] void refuseTrailingBytes(std::size_t position) const {
    raiseSyntaxError(position, "bytes after the end of the document");
  }

  bool null() {
    return addValue(Type::Null, [](Entry&) {});
  }
  bool boolean(bool value) {
    return addValue(Type::Boolean, [&](Entry& e) { e.value.boolean = value; });
  }
  bool number_integer(number_integer_t value) {
    return addValue(Type::Integer, [&](Entry& e) { e.value.integer = value; });
  }
  bool number_unsigned(number_unsigned_t value) {
    return addValue(Type::Unsigned, [&](Entry& e) { e.value.unsignedInteger = value; });
  }
  bool number_float(number_float_t value, const string_t&) {
    return addValue(Type::Float, [&](Entry& e) { e.value.number = value; });
  }
  bool string(string_t& value) {
    return addValue(Type::String, [&](Entry& e) { e.value.string = addString(value); });
  }
  // Text never holds binary values.
  bool binary(binary_t&) { return null(); }

  bool start_object(std::size_t) { return openContainer(Type::Object); }
  bool end_object() { return closeContainer(); }
  bool start_array(std::size_t) { return openContainer(Type::Array); }
  bool end_array() { return closeContainer(); }

  bool key(string_t& name) {
    Frame& frame = _frames.back();
    if (frame.keys.count(name) != 0) {
      failAt(childPointer(currentPointer(), name), "duplicate key '" + printable(name, 40) + "'");
    }
    frame.pendingKey = name;
    const std::size_t index = addString(name);
    frame.keys.insert(_document._strings[index]);
    Entry& e = _document._entries.emplace_back();
    e.type = Type::Key;
    e.value.string = index;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) {
    if (error.id == kNumberOverflowErrorId) {
      failAt(pointerOfNextValue(), "not a finite number (" + printable(lastToken, 40) + ")");
    }
    std::string detail = error.what();
    const std::size_t syntax = detail.find("syntax error");
    if (syntax != std::string::npos) detail = detail.substr(syntax);
    // The position is the count of bytes read when the parser noticed the fault, so it names the
    // last character of the offending token.
    raiseSyntaxError(position > 0 ? position - 1 : 0, printable(detail, 160));
  }

 private:
  // A syntax error at the character of 0-based `index`. A named source is a file ("scene.json: JSON
  // syntax error ..."); a request body has no name.
  [[noreturn]] void raiseSyntaxError(std::size_t index, const std::string& detail) const {
    std::size_t line = 1;
    std::size_t column = 1;
    locate(index, line, column);
    const std::string where = "syntax error at line " + std::to_string(line) + ", column " +
                              std::to_string(column) + ": " + detail;
    raise(_source.kind,
          _source.name.empty() ? "not JSON: " + where : _source.name + ": JSON " + where);
  }

  [[noreturn]] void failAt(const std::string& pointer, const std::string& reason) const {
    raise(_source.kind, prefixOf(_source) + printable(pointer) + ": " + reason);
  }

  // nlohmann's code for a number too large for a double.
  static constexpr int kNumberOverflowErrorId = 406;

  struct Frame {
    std::size_t entry;    // the container's entry
    std::size_t strings;  // the document's strings when it opened
    bool isArray;
    std::size_t count = 0;
    std::string pendingKey;
    std::set<std::string_view> keys;  // of an object, in the document's strings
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
    for (std::size_t i = 0; i + 1 < depth; ++i) {
      const Frame& frame = _frames[i];
      pointer = frame.isArray ? childPointer(pointer, frame.count)
                              : childPointer(pointer, frame.pendingKey);
    }
    return pointer;
  }

  std::size_t addString(std::string& text) {
    _document._strings.push_back(std::move(text));
    return _document._strings.size() - 1;
  }
  template <class Fill>
  bool addValue(Type type, const Fill& fill) {
    Entry& e = _document._entries.emplace_back();
    e.type = type;
    fill(e);
    finishValue();
    return true;
  }
  void finishValue() {
    if (_frames.empty() || !_frames.back().isArray) return;
    Frame& frame = _frames.back();
    if (_frames.size() == 2 && !_frames.front().isArray) {
      for (const JsonStreamedArray& streamed : _streamed)
        if (_frames.front().pendingKey == streamed.key) handOnElement(streamed, frame);
    }
    ++frame.count;
  }
  // The element of the streamed array just read (the one value after the array's entry): handed
  // on, then let go of.
  void handOnElement(const JsonStreamedArray& streamed, const Frame& array) {
    const std::size_t at = array.entry + 1;
    streamed.take(
        JsonNode(_document, at, childPointer(childPointer("", streamed.key), array.count), _source),
        array.count);
    _document._entries.resize(at);
    _document._strings.resize(array.strings);
  }
  bool openContainer(Type type) {
    if (static_cast<int>(_frames.size()) >= kMaxNestingDepth) {
      failAt(pointerOfNextValue(),
             "nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    }
    Entry& e = _document._entries.emplace_back();
    e.type = type;
    _frames.push_back(Frame{
        _document._entries.size() - 1, _document._strings.size(), type == Type::Array, 0, {}, {}});
    return true;
  }
  bool closeContainer() {
    const Frame& frame = _frames.back();
    Entry& e = _document._entries[frame.entry];
    e.value.end = _document._entries.size();
    e.count = static_cast<std::uint32_t>(frame.isArray ? frame.count : frame.keys.size());
    _frames.pop_back();
    finishValue();
    return true;
  }

  // Line and column (both from 1) of the character at 0-based `index`.
  void locate(std::size_t index, std::size_t& line, std::size_t& column) const {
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
  const std::vector<JsonStreamedArray>& _streamed;
  JsonDocument _document;
  std::vector<Frame> _frames;
};

const char* JsonNode::typeName() const {
  switch (type()) {
    case JsonDocument::Type::Integer:
    case JsonDocument::Type::Unsigned:
      return "an integer";
    case JsonDocument::Type::Float:
      return "a number";
    case JsonDocument::Type::String:
      return "a string";
    case JsonDocument::Type::Boolean:
      return "a boolean";
    case JsonDocument::Type::Null:
      return "null";
    case JsonDocument::Type::Array:
      return "an array";
    case JsonDocument::Type::Object:
      return "an object";
    case JsonDocument::Type::Key:
      break;
  }
  return "a value";
}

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

std::string nearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (const std::string& candidate : candidates) {
    // Levenshtein distance, case-insensitive so that "FilterMode" finds "filterMode" first.
    std::vector<std::size_t> previous(candidate.size() + 1);
    std::vector<std::size_t> current(candidate.size() + 1);
    for (std::size_t j = 0; j <= candidate.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
      current[0] = i;
      for (std::size_t j = 1; j <= candidate.size(); ++j) {
        const bool same = std::tolower(static_cast<unsigned char>(word[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(candidate[j - 1]));
        current[j] =
            std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      }
      std::swap(previous, current);
    }
    if (previous[candidate.size()] < bestDistance) {
      bestDistance = previous[candidate.size()];
      best = candidate;
    }
  }
  return best;
}

namespace {

// Reads plain JSON, the kind scenes are written in, straight into a builder: strings of printable
// ASCII without escapes, and numbers that std::from_chars reads exactly into their type. Where the
// text is anything else (an escape, a byte outside printable ASCII in a string, an integer beyond
// 64 bits, a number out of a double's range, a fault of syntax) it stops and leaves the text to
// nlohmann's parser, whose messages the refusals quote.
//
// What it reads, nlohmann's parser reads to the same values (both round decimals to the nearest
// double) and hands to the builder in the same order: each value and each key as soon as it is
// read, before the separator after it. So the builder's own refusals (a duplicate key, deep
// nesting) fall at the same place either way.
class PlainJsonReader {
 public:
  // Reads `text`, held whole.
  PlainJsonReader(const std::string& text, JsonDocumentBuilder& builder)
      : _mark(text.data()), _at(text.data()), _end(text.data() + text.size()), _builder(builder) {}
  // Reads the text `pieces` gives, one piece at a time: only the token being read is kept when
  // the next piece comes.
  PlainJsonReader(JsonTextPieces& pieces, JsonDocumentBuilder& builder)
      : _pieces(&pieces), _builder(builder) {
    _mark = _at = _end = _buffer.data();
  }

  // True when the whole text was read into the builder; false when it is not plain JSON.
  bool read() {
    skipSpace();
    if (!value()) return false;
    skipSpace();
    return !available();
  }

 private:
  // Reads a piece of text if none is left unread; false at the end of the text.
  bool available() { return _at != _end || more(); }
  // The next piece after what is unread, keeping the token being read (from _mark on) in front
  // of it; false at the end of the text.
  bool more() {
    if (!_pieces) return false;
    const std::size_t kept = static_cast<std::size_t>(_end - _mark);
    const std::size_t read = static_cast<std::size_t>(_at - _mark);
    if (kept > 0 && _mark != _buffer.data()) std::memmove(_buffer.data(), _mark, kept);
    // Pieces grow with what was read, so that a short text costs a small buffer; a token longer
    // than a piece doubles the buffer, so that it is copied a few times only.
    const std::size_t pieceBytes = std::clamp(_readBytes, kFirstPieceBytes, kMaxPieceBytes);
    if (_buffer.size() < kept + pieceBytes)
      _buffer.resize(std::max(2 * _buffer.size(), kept + pieceBytes));
    const std::size_t got = _pieces->read(_buffer.data() + kept, _buffer.size() - kept);
    _mark = _buffer.data();
    _at = _mark + read;
    _end = _mark + kept + got;
    _readBytes += got;
    return got > 0;
  }

  void skipSpace() {
    for (;;) {
      while (_at != _end && (*_at == ' ' || *_at == '\n' || *_at == '\r' || *_at == '\t')) ++_at;
      _mark = _at;
      if (_at != _end || !more()) return;
    }
  }
  bool atDigit() { return available() && *_at >= '0' && *_at <= '9'; }
  void skipDigits() {
    while (atDigit()) ++_at;
  }

  // The builder limits the nesting, so the recursion through container() stays shallow.
  bool value() {
    _mark = _at;
    if (!available()) return false;
    switch (*_at) {
      case '{':
        return container(true);
      case '[':
        return container(false);
      case '"': {
        std::string text;
        return string(text) && _builder.string(text);
      }
      case 't':
        return word("true") && _builder.boolean(true);
      case 'f':
        return word("false") && _builder.boolean(false);
      case 'n':
        return word("null") && _builder.null();
      default:
        return number();
    }
  }

  bool word(std::string_view expected) {
    for (const char c : expected) {
      if (!available() || *_at != c) return false;
      ++_at;
    }
    return true;
  }

  bool string(std::string& out) {
    _mark = ++_at;
    for (; available(); ++_at) {
      const unsigned char c = static_cast<unsigned char>(*_at);
      if (c == '"') {
        out.assign(_mark, _at);
        ++_at;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  // JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. Without a fraction or an
  // exponent it is an integer (negative, or unsigned), as nlohmann's parser types it.
  bool number() {
    _mark = _at;
    if (*_at == '-') ++_at;
    if (!available()) return false;
    if (*_at == '0') {
      ++_at;
    } else if (atDigit()) {
      skipDigits();
    } else {
      return false;
    }
    bool isFloat = false;
    if (available() && *_at == '.') {
      ++_at;
      if (!atDigit()) return false;
      skipDigits();
      isFloat = true;
    }
    if (available() && (*_at == 'e' || *_at == 'E')) {
      ++_at;
      if (available() && (*_at == '+' || *_at == '-')) ++_at;
      if (!atDigit()) return false;
      skipDigits();
      isFloat = true;
    }
    const char* start = _mark;
    if (isFloat) {
      double value = 0.0;
      const auto [end, error] = std::from_chars(start, _at, value);
      return error == std::errc() && end == _at && _builder.number_float(value, kNoToken);
    }
    if (*start == '-') {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(start, _at, value);
      return error == std::errc() && end == _at && _builder.number_integer(value);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(start, _at, value);
    return error == std::errc() && end == _at && _builder.number_unsigned(value);
  }

  // Skips `c` when it comes next.
  bool skip(char c) {
    if (!available() || *_at != c) return false;
    ++_at;
    return true;
  }

  // An array or an object, from its opening bracket on: values (in an object, members) separated
  // by commas.
  bool container(bool isObject) {
    const char close = isObject ? '}' : ']';
    ++_at;
    if (isObject)
      _builder.start_object(kUnknownSize);
    else
      _builder.start_array(kUnknownSize);
    skipSpace();
    for (bool first = true;; first = false) {
      if (skip(close)) return isObject ? _builder.end_object() : _builder.end_array();
      if (!first && !skip(',')) return false;
      skipSpace();
      if (!(isObject ? member() : value())) return false;
      skipSpace();
    }
  }

  // A member's key, its colon and its value.
  bool member() {
    std::string key;
    if (!available() || *_at != '"' || !string(key)) return false;
    _builder.key(key);
    skipSpace();
    if (!skip(':')) return false;
    skipSpace();
    return value();
  }

  static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);
  // Text read in pieces comes in pieces as large as what was read before it, at least 4 KiB and
  // at most 1 MiB.
  static constexpr std::size_t kFirstPieceBytes = std::size_t(4) << 10;
  static constexpr std::size_t kMaxPieceBytes = std::size_t(1) << 20;
  inline static const std::string kNoToken;

  JsonTextPieces* _pieces = nullptr;  // null for text held whole
  std::string _buffer;                // the pieces' text, when read in pieces
  std::size_t _readBytes = 0;         // of the pieces' text so far
  // The start of the token being read, the next byte to read and the end of what was read.
  const char* _mark = nullptr;
  const char* _at = nullptr;
  const char* _end = nullptr;
  JsonDocumentBuilder& _builder;
};

}  // namespace

JsonDocument parseJson(const std::string& text, const JsonSource& source, JsonReading reading,
                       const std::vector<JsonStreamedArray>& streamed) {
  // The parser takes a NUL byte for the end of the input, so whatever follows one would pass
  // unread: the document must end before it, and nothing may follow.
  const std::size_t nul = text.find('\0');
  if (reading == JsonReading::PlainFirst && nul == std::string::npos) {
    JsonDocumentBuilder plain(text, source, streamed);
    if (PlainJsonReader(text, plain).read()) return plain.takeDocument();
  }
  JsonDocumentBuilder builder(text, source, streamed);
  json::sax_parse(
      text.begin(),
      nul == std::string::npos ? text.end() : text.begin() + static_cast<std::ptrdiff_t>(nul),
      &builder);
  if (nul != std::string::npos) builder.refuseTrailingBytes(nul);
  return builder.takeDocument();
}

std::optional<JsonDocument> parsePlainJson(JsonTextPieces& pieces, const JsonSource& source,
                                           const std::vector<JsonStreamedArray>& streamed) {
  // The plain reader raises no syntax errors, so the builder needs no text to place them in.
  static const std::string kNoText;
  JsonDocumentBuilder plain(kNoText, source, streamed);
  if (!PlainJsonReader(pieces, plain).read()) return std::nullopt;
  return plain.takeDocument();
}

std::string JsonNode::pointer() const {
  if (!_parent) return _name;
  return _isElement ? childPointer(_parent->pointer(), _index)
                    : childPointer(_parent->pointer(), _name);
}

void JsonNode::fail(const std::string& reason) const {
  const std::string at = pointer();
  raise(_source.kind, prefixOf(_source) + printable(at.empty() ? "/" : at, 120) + ": " + reason);
}

std::size_t JsonNode::size() const {
  const JsonDocument::Type t = type();
  return t == JsonDocument::Type::Array || t == JsonDocument::Type::Object ? here().count : 1;
}

std::size_t JsonNode::find(const std::string& key) const {
  if (type() != JsonDocument::Type::Object) return kNotFound;
  // Members are a key's entry followed by the value's.
  for (std::size_t at = _at + 1; at < here().value.end; at = _document.next(at + 1))
    if (_document.text(at) == key) return at + 1;
  return kNotFound;
}

const JsonNode& JsonNode::expectObject(const std::vector<std::string>& known) const {
  if (type() != JsonDocument::Type::Object)
    fail(std::string("expected an object, got ") + typeName());
  // Of several unknown keys, the first in byte order is named.
  const std::string* unknown = nullptr;
  for (std::size_t at = _at + 1; at < here().value.end; at = _document.next(at + 1)) {
    const std::string& key = _document.text(at);
    if (std::find(known.begin(), known.end(), key) == known.end() && (!unknown || key < *unknown))
      unknown = &key;
  }
  if (unknown) {
    member(*unknown).fail("unknown key '" + printable(*unknown, 40) + "' (did you mean '" +
                          nearestWord(*unknown, known) + "'?)");
  }
  return *this;
}

JsonNode JsonNode::member(const std::string& key) const {
  const std::size_t at = find(key);
  if (at == kNotFound) fail("missing key '" + key + "'");
  return JsonNode(at, *this, key);
}

void JsonNode::ifMember(const std::string& key,
                        const std::function<void(const JsonNode&)>& read) const {
  const std::size_t at = find(key);
  if (at != kNotFound) read(JsonNode(at, *this, key));
}

std::size_t JsonNode::arraySize(std::size_t maxSize, const char* what) const {
  if (!isArray()) fail(std::string("expected an array, got ") + typeName());
  if (size() > maxSize) {
    fail("has " + std::to_string(size()) + " " + what + ", more than the limit of " +
         std::to_string(maxSize));
  }
  return size();
}

JsonNode JsonNode::element(std::size_t index) const {
  if (index < _cursorIndex || _cursorAt == 0) {
    _cursorIndex = 0;
    _cursorAt = _at + 1;
  }
  for (; _cursorIndex < index; ++_cursorIndex) _cursorAt = _document.next(_cursorAt);
  // A streamed array keeps its count but none of its elements.
  if (_cursorAt >= here().value.end)
    throw std::logic_error("the elements of " + pointer() + " were handed on, not kept");
  return JsonNode(_cursorAt, *this, index);
}

double JsonNode::number() const {
  const JsonDocument::Entry& e = here();
  double result = 0.0;
  switch (e.type) {
    case JsonDocument::Type::Integer:
      result = static_cast<double>(e.value.integer);
      break;
    case JsonDocument::Type::Unsigned:
      result = static_cast<double>(e.value.unsignedInteger);
      break;
    case JsonDocument::Type::Float:
      result = e.value.number;
      break;
    default:
      fail(std::string("expected a number, got ") + typeName());
  }
  if (!std::isfinite(result)) fail("not a finite number");
  return result;
}

double JsonNode::numberInRange(double low, double high, bool lowIncluded) const {
  const double result = number();
  if (result > high || result < low || (!lowIncluded && result == low)) {
    std::ostringstream reason;
    reason << "value " << result << " is out of range " << (lowIncluded ? "[" : "(") << low << ", "
           << high << "]";
    fail(reason.str());
  }
  return result;
}

long long JsonNode::integer(long long low, long long high) const {
  const JsonDocument::Entry& e = here();
  long long result = 0;
  if (e.type == JsonDocument::Type::Unsigned) {
    if (e.value.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
      fail("integer out of range [" + std::to_string(low) + ", " + std::to_string(high) + "]");
    result = static_cast<long long>(e.value.unsignedInteger);
  } else if (e.type == JsonDocument::Type::Integer) {
    result = e.value.integer;
  } else {
    fail(std::string("expected an integer, got ") + typeName());
  }
  if (result < low || result > high) {
    fail("integer " + std::to_string(result) + " is out of range [" + std::to_string(low) + ", " +
         std::to_string(high) + "]");
  }
  return result;
}

bool JsonNode::boolean() const {
  if (type() != JsonDocument::Type::Boolean)
    fail(std::string("expected true or false, got ") + typeName());
  return here().value.boolean;
}

std::string JsonNode::choiceText(const std::vector<std::string>& choices) const {
  if (!isString()) fail(std::string("expected a string, got ") + typeName());
  const std::string& text = stringValue();
  if (std::find(choices.begin(), choices.end(), text) == choices.end()) {
    std::string list;
    for (const std::string& c : choices) list += (list.empty() ? "'" : ", '") + c + "'";
    fail("'" + printable(text, 40) + "' is not one of " + list + " (did you mean '" +
         nearestWord(text, choices) + "'?)");
  }
  return text;
}

void JsonNode::expectNumberArray(std::size_t count) const {
  if (!isArray()) {
    fail("expected an array of " + std::to_string(count) + " numbers, got " + typeName());
  }
  if (size() != count) {
    fail("expected " + std::to_string(count) + " numbers, got " + std::to_string(size()));
  }
}

}  // namespace braxcso
