// The one checking layer for JSON the program reads (scene files and the viewer's requests): the
// parse that names the place of every fault, refuses duplicate keys and deep nesting, and a walk
// over the document that refuses unknown keys, wrong types and values out of range.
//
// Every fault is one line: "<source>: <JSON pointer>: <reason>" (the source left out when it has
// no name), thrown as an Error of the source's kind.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scene/Error.h"
#include "scene/Scene.h"

namespace braxcso {

// What is being read: the kind of Error its faults raise and the name that starts each message
// ("" for none, as for a request body).
struct JsonSource {
  ErrorKind kind;
  std::string name;
};

// A parsed JSON document, kept compact: one entry per value (and per member's key) in document
// order, in blocks that never move, so that a large scene costs no heap block per point.
class JsonDocument {
 public:
  enum class Type : std::uint8_t {
    Null,
    Boolean,
    Integer,   // a negative integer (what nlohmann calls number_integer)
    Unsigned,  // an integer >= 0 (number_unsigned)
    Float,
    String,
    Array,
    Object,
    Key,  // a member's key: followed by the member's value
  };
  struct Entry {
    union {
      bool boolean;
      std::int64_t integer;
      std::uint64_t unsignedInteger;
      double number;
      std::size_t string;  // String and Key: index into the strings
      std::size_t end;     // Array and Object: the index past their last entry
    } value;
    std::uint32_t count = 0;  // Array and Object: elements or members
    Type type = Type::Null;
  };

  // Entries in document order: a value's, or a member's key followed by its value's.
  std::size_t size() const { return _entries.size(); }
  const Entry& entry(std::size_t index) const { return _entries[index]; }
  const std::string& text(std::size_t index) const {
    return _strings[_entries[index].value.string];
  }
  // The index of the value after the one at `index` (past its contents).
  std::size_t next(std::size_t index) const {
    const Entry& e = _entries[index];
    return e.type == Type::Array || e.type == Type::Object ? e.value.end : index + 1;
  }

 private:
  friend class JsonDocumentBuilder;
  std::deque<Entry> _entries;
  std::deque<std::string> _strings;
};

// How parseJson reads: plain JSON (ASCII strings without escapes, numbers that fit their type)
// by a reader of its own that takes numbers with std::from_chars, and only the rest through
// nlohmann's parser; or all of it through nlohmann's parser. The document and every refusal are
// the same either way.
enum class JsonReading { PlainFirst, ParserOnly };

class JsonNode;

// The elements of an array member of the root object, handed on one by one as soon as each is
// read, and then let go of: such an array costs the document one element at a time, not all of
// them. The document keeps the array's own entry (its element count) without its elements, so a
// walk over the document must not ask for them.
struct JsonStreamedArray {
  std::string key;  // the root object's member whose array is handed on
  // Called with each element at its place (/key/index); the node lives for the call only. When
  // the plain reader gives the text up to nlohmann's parser, the elements come again from index
  // 0. A fault thrown from here ends the parse, before any fault the rest of the text has.
  std::function<void(const JsonNode& element, std::size_t index)> take;
};

// Parses `text`. A syntax error names its line and column; a number too large for a double, a
// duplicate key or nesting deeper than kMaxNestingDepth names its JSON pointer. The elements of
// each member named in `streamed` go to its `take` as they are read (the same elements, in the
// same order, at the same point of the parse, by either reading).
JsonDocument parseJson(const std::string& text, const JsonSource& source,
                       JsonReading reading = JsonReading::PlainFirst,
                       const std::vector<JsonStreamedArray>& streamed = {});

// Text that comes in pieces (a file read a piece at a time).
class JsonTextPieces {
 public:
  virtual ~JsonTextPieces() = default;
  // Puts up to `most` (> 0) next bytes of the text at `into`; how many, 0 at the end of the text.
  virtual std::size_t read(char* into, std::size_t most) = 0;
};

// `text` (which must outlive it) handed out in pieces of at most `pieceBytes` (> 0): text held in
// memory read as a file is.
class JsonStringPieces : public JsonTextPieces {
 public:
  JsonStringPieces(const std::string& text, std::size_t pieceBytes)
      : _text(text), _pieceBytes(pieceBytes) {}
  std::size_t read(char* into, std::size_t most) override {
    const std::size_t n = std::min({most, _pieceBytes, _text.size() - _at});
    _text.copy(into, n, _at);
    _at += n;
    return n;
  }

 private:
  const std::string& _text;
  std::size_t _pieceBytes;
  std::size_t _at = 0;
};

// Reads the text `pieces` gives by the plain reader alone, a piece at a time, so that the whole
// text is never held: the document (as parseJson gives it), or nullopt when the text is not plain
// JSON (parseJson, given the whole text, then reads it to the same document or refusal). Faults of
// the document's shape (a duplicate key, deep nesting) are refused as parseJson refuses them.
std::optional<JsonDocument> parsePlainJson(JsonTextPieces& pieces, const JsonSource& source,
                                           const std::vector<JsonStreamedArray>& streamed = {});

// One value of a parsed document and its JSON pointer. Holds references: the document, the
// source and the node it was reached from (member, element) must outlive it. The pointer is only
// spelled out for a message, so walking a large document costs no strings.
class JsonNode {
 public:
  // The document's root, at `pointer` ("" for the whole document).
  JsonNode(const JsonDocument& document, std::string pointer, const JsonSource& source)
      : _document(document), _name(std::move(pointer)), _source(source) {}
  // The value at entry `at` of `document`, standing at `pointer` (an element handed on by a
  // JsonStreamedArray).
  JsonNode(const JsonDocument& document, std::size_t at, std::string pointer,
           const JsonSource& source)
      : _document(document), _at(at), _name(std::move(pointer)), _source(source) {}

  std::string pointer() const;

  bool isNull() const { return type() == JsonDocument::Type::Null; }
  bool isString() const { return type() == JsonDocument::Type::String; }
  bool isArray() const { return type() == JsonDocument::Type::Array; }
  // An integer of either sign.
  bool isInteger() const {
    return type() == JsonDocument::Type::Integer || type() == JsonDocument::Type::Unsigned;
  }
  // Elements of an array, members of an object; 1 for any other value.
  std::size_t size() const;
  // The string's text; requires isString().
  const std::string& stringValue() const { return _document.text(_at); }
  // "an integer", "a string", ... for messages.
  const char* typeName() const;

  [[noreturn]] void fail(const std::string& reason) const;

  // Requires an object whose keys are all in `known` (an unknown one is refused with the nearest
  // known key suggested; of several, the first in byte order).
  const JsonNode& expectObject(const std::vector<std::string>& known) const;
  bool has(const std::string& key) const { return find(key) != kNotFound; }
  // The member `key`, which must be there ("missing key 'key'" otherwise).
  JsonNode member(const std::string& key) const;
  // Calls `read` with the member `key` when the object has it.
  void ifMember(const std::string& key, const std::function<void(const JsonNode&)>& read) const;
  // Requires an array of at most `maxSize` elements (`what` names them in the message).
  std::size_t arraySize(std::size_t maxSize, const char* what) const;
  // Element `index` (< size()) of an array; in constant time when the elements are visited in
  // order.
  JsonNode element(std::size_t index) const;
  // A finite number.
  double number() const;
  // A finite number in [low, high], or (low, high] when !lowIncluded.
  double numberInRange(double low, double high, bool lowIncluded = true) const;
  long long integer(long long low, long long high) const;
  bool boolean() const;
  // A string that names one entry of `table`; the entry's value.
  template <class E, std::size_t N>
  E choice(const NameTable<E, N>& table) const {
    const std::string text = choiceText(table.names());
    for (const NamedValue<E>& entry : table.entries)
      if (text == entry.name) return entry.value;
    return table.entries[0].value;  // not reached: choiceText refused the rest
  }
  // An array of exactly N finite numbers.
  template <std::size_t N>
  std::array<double, N> numbers() const {
    expectNumberArray(N);
    std::array<double, N> result{};
    for (std::size_t i = 0; i < N; ++i) result[i] = element(i).number();
    return result;
  }

 private:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // A member or an element of `parent`, at entry `at`.
  JsonNode(std::size_t at, const JsonNode& parent, std::string key)
      : _document(parent._document),
        _at(at),
        _parent(&parent),
        _name(std::move(key)),
        _source(parent._source) {}
  JsonNode(std::size_t at, const JsonNode& parent, std::size_t index)
      : _document(parent._document),
        _at(at),
        _parent(&parent),
        _index(index),
        _isElement(true),
        _source(parent._source) {}

  JsonDocument::Type type() const { return _document.entry(_at).type; }
  const JsonDocument::Entry& here() const { return _document.entry(_at); }
  // The entry of the value of member `key`, or kNotFound (also when this is not an object).
  std::size_t find(const std::string& key) const;
  std::string choiceText(const std::vector<std::string>& choices) const;
  void expectNumberArray(std::size_t count) const;

  const JsonDocument& _document;
  std::size_t _at = 0;                // this value's entry
  const JsonNode* _parent = nullptr;  // null for the root
  std::string _name;                  // the root's pointer, or the member's key (not escaped)
  std::size_t _index = 0;             // the element's index
  bool _isElement = false;
  const JsonSource& _source;
  // The element last reached by element(), for visits in order.
  mutable std::size_t _cursorIndex = 0;
  mutable std::size_t _cursorAt = 0;
};

// The pointer of member `key` (escaped) or element `index` below `pointer`.
std::string childPointer(const std::string& pointer, const std::string& key);
std::string childPointer(const std::string& pointer, std::size_t index);

// The candidate closest to `word` by edit distance (the first of equally close ones); "" when
// there are no candidates.
std::string nearestWord(const std::string& word, const std::vector<std::string>& candidates);

// `text` made safe to print on one line: control and non-ASCII bytes become \xNN, and text longer
// than `maxLength` bytes is cut with "...".
std::string printable(const std::string& text, std::size_t maxLength = 80);

}  // namespace braxcso
