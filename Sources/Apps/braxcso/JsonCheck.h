// The one checking layer for JSON the program reads (scene files and the viewer's requests): the
// parse that names the place of every fault, refuses duplicate keys and deep nesting, and a walk
// over the document that refuses unknown keys, wrong types and values out of range.
//
// Every fault is one line: "<source>: <JSON pointer>: <reason>" (the source left out when it has
// no name), thrown as an Error of the source's kind.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Error.h"
#include "Scene.h"

namespace braxcso {

// What is being read: the kind of Error its faults raise and the name that starts each message
// ("" for none, as for a request body).
struct JsonSource {
  ErrorKind kind;
  std::string name;
};

// Parses `text`. A syntax error names its line and column; a number too large for a double, a
// duplicate key or nesting deeper than kMaxNestingDepth names its JSON pointer.
nlohmann::json parseJson(const std::string& text, const JsonSource& source);

// One value of a parsed document and its JSON pointer. Holds references: the document, the
// source and the node it was reached from (member, element) must outlive it. The pointer is only
// spelled out for a message, so walking a large document costs no strings.
class JsonNode {
 public:
  // The document's root, at `pointer` ("" for the whole document).
  JsonNode(const nlohmann::json& value, std::string pointer, const JsonSource& source)
      : _value(value), _name(std::move(pointer)), _source(source) {}

  const nlohmann::json& value() const { return _value; }
  std::string pointer() const;

  [[noreturn]] void fail(const std::string& reason) const;

  // Requires an object whose keys are all in `known` (an unknown one is refused with the nearest
  // known key suggested).
  const JsonNode& expectObject(const std::vector<std::string>& known) const;
  bool has(const std::string& key) const { return _value.contains(key); }
  // The member `key`, which must be there ("missing key 'key'" otherwise).
  JsonNode member(const std::string& key) const;
  // Calls `read` with the member `key` when the object has it.
  void ifMember(const std::string& key, const std::function<void(const JsonNode&)>& read) const;
  // Requires an array of at most `maxSize` elements (`what` names them in the message).
  std::size_t arraySize(std::size_t maxSize, const char* what) const;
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
  // A member or an element of `parent`.
  JsonNode(const nlohmann::json& value, const JsonNode& parent, std::string key)
      : _value(value), _parent(&parent), _name(std::move(key)), _source(parent._source) {}
  JsonNode(const nlohmann::json& value, const JsonNode& parent, std::size_t index)
      : _value(value), _parent(&parent), _index(index), _isElement(true), _source(parent._source) {}

  std::string choiceText(const std::vector<std::string>& choices) const;
  void expectNumberArray(std::size_t count) const;

  const nlohmann::json& _value;
  const JsonNode* _parent = nullptr;  // null for the root
  std::string _name;                  // the root's pointer, or the member's key (not escaped)
  std::size_t _index = 0;             // the element's index
  bool _isElement = false;
  const JsonSource& _source;
};

// "an integer", "a string", ... for messages.
const char* jsonTypeName(const nlohmann::json& value);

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
