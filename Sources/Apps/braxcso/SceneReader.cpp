/*
 * Turns scene text into a checked Scene, or throws a SceneError naming the source and the place of
 * the fault. The text comes from a regular file or standard input and is limited in size. A
 * builder fed by the JSON parser first makes a tree, refusing duplicate keys, deep nesting and
 * overflowing numbers on the way. The read functions then walk the tree through a Checker that
 * tests keys, types and ranges. Checks that compare parts, such as the slice with the image size,
 * wait until those parts are read. An optional key left out keeps the default of the Scene model.
 */
#include "SceneReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace braxcso {

using nlohmann::json;

namespace {

// Colour components are fractions of full intensity.
constexpr double kMaxColorComponent = 1.0;
// Columns of the orientation whose normalised determinant is this small are taken as linearly
// dependent: the image would collapse onto a plane or a line.
constexpr double kMinOrientationDeterminant = 1e-6;
// Both limits are themselves allowed, as readView passes them to numberInRange with the low end
// included.
constexpr double kMaxZoom = 1000.0;
constexpr double kMinZoom = 0.001;

// JSON Pointer separates its tokens with "/" and escapes with "~", so both must be replaced inside
// a key: "a/b~c" becomes "a~1b~0c". Going character by character keeps the "~" of an escape from
// being escaped again.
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

// The root is the empty pointer, so "image" under it gives "/image", and "size" under that gives
// "/image/size".
std::string childPointer(const std::string& pointer, const std::string& key) {
  return pointer + "/" + escapePointerToken(key);
}
// For array elements, counted from 0: "/contours" and 2 give "/contours/2". Digits need no
// escaping.
std::string childPointer(const std::string& pointer, std::size_t index) {
  return pointer + "/" + std::to_string(index);
}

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

  // Both strings are kept by reference and must outlive the builder; parseScene holds them for the
  // whole parse.
  LocatingBuilder(const std::string& text, const std::string& sourceName)
      : _text(text), _sourceName(sourceName) {}

  // Moves the tree out, so call it once, after the parse has ended.
  json takeRoot() { return std::move(_root); }

  // The parser goes on as long as a handler returns true. Here the handlers report a fault by
  // throwing, so they have no need to return false.
  bool null() { return addValue(json(nullptr)); }
  bool boolean(bool value) { return addValue(json(value)); }
  bool number_integer(number_integer_t value) { return addValue(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return addValue(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return addValue(json(value)); }
  bool string(string_t& value) { return addValue(json(value)); }
  bool binary(binary_t& value) { return addValue(json::binary(value)); }

  // The size argument is ignored; elements are counted as they arrive.
  bool start_object(std::size_t) { return openContainer(json::object(), false); }
  bool end_object() { return closeContainer(); }
  bool start_array(std::size_t) { return openContainer(json::array(), true); }
  bool end_array() { return closeContainer(); }

  // Keys arrive only inside an object, so there is a frame to look at. Without the duplicate
  // check, place() would quietly overwrite the first value with the second.
  bool key(string_t& name) {
    Frame& frame = _frames.back();
    if (!frame.keys.insert(name).second) {
      throw SceneError(_sourceName + ": " + printable(childPointer(currentPointer(), name)) +
                       ": duplicate key '" + printable(name, 40) + "'");
    }
    // Set only once the key is accepted; place() and the pointer functions use it until the next
    // key of this object.
    frame.pendingKey = name;
    return true;
  }

  // Always ends in a throw. An overflowing number is reported by its JSON pointer, anything else
  // by line and column in the text.
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) {
    if (error.id == kNumberOverflowErrorId) {
      throw SceneError(_sourceName + ": " + printable(pointerOfNextValue()) +
                       ": not a finite number (" + printable(lastToken, 40) + ")");
    }
    std::string detail = error.what();
    // The library puts its own error code and position in front of this phrase; the prefix is cut
    // because the message below gives the position itself.
    const std::size_t syntax = detail.find("syntax error");
    if (syntax != std::string::npos) detail = detail.substr(syntax);
    // The position is the count of bytes read when the parser noticed the fault, so it names the
    // last character of the offending token.
    std::size_t line = 1;
    std::size_t column = 1;
    // The guard keeps a position of 0 from wrapping round to a huge index.
    locate(position > 0 ? position - 1 : 0, line, column);
    throw SceneError(_sourceName + ": JSON syntax error at line " + std::to_string(line) +
                     ", column " + std::to_string(column) + ": " + printable(detail, 160));
  }

 private:
  // nlohmann's code for a number too large for a double.
  static constexpr int kNumberOverflowErrorId = 406;

  // One open object or array. `container` points into the tree under _root. It stays valid because
  // a parent takes no new element while one of its children is still open.
  struct Frame {
    json* container;
    bool isArray;
    // Elements finished so far, which is also the index of the element being read.
    std::size_t count = 0;
    // The key whose value is being read; for objects only.
    std::string pendingKey;
    // Names already seen in this object, kept to find duplicates.
    std::set<std::string> keys;
  };

  // The pointer of the value the parser reads next, within the innermost container.
  std::string pointerOfNextValue() const {
    // With nothing open, the next value is the root, whose pointer is empty.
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
    // Stops one frame short, because a container's place is given by the frames around it and not
    // by its own key. With the root object at "contours", an array at index 2 and an object open
    // inside it, depth is 3 and the result is "/contours/2". Writing i + 1 < depth also holds for
    // depth 0, where depth - 1 would wrap.
    for (std::size_t i = 0; i + 1 < depth; ++i) {
      const Frame& frame = _frames[i];
      pointer = frame.isArray ? childPointer(pointer, frame.count)
                              : childPointer(pointer, frame.pendingKey);
    }
    return pointer;
  }

  // Puts the value where the innermost frame says and returns its address in the tree, which
  // openContainer needs for the new frame.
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
    // operator[] creates the slot, as key() has already made sure that the name is new.
    json& slot = (*frame.container)[frame.pendingKey];
    slot = std::move(value);
    return &slot;
  }
  bool addValue(json&& value) {
    place(std::move(value));
    finishValue();
    return true;
  }
  // Advances the index only when an element is complete, so faults inside the element still name
  // its own index. Objects need no such step, because the next key replaces pendingKey.
  void finishValue() {
    if (!_frames.empty() && _frames.back().isArray) ++_frames.back().count;
  }
  bool openContainer(json&& empty, bool isArray) {
    // Tested before anything is added: with a limit of 32, the 32nd nested container opens and the
    // 33rd is refused.
    if (static_cast<int>(_frames.size()) >= kMaxNestingDepth) {
      throw SceneError(_sourceName + ": " + printable(pointerOfNextValue()) +
                       ": nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    }
    // The empty container goes into the tree first and is filled there through the frame's
    // pointer.
    json* container = place(std::move(empty));
    _frames.push_back(Frame{container, isArray, 0, {}, {}});
    return true;
  }
  bool closeContainer() {
    // Popped first, so that finishValue advances the parent's index and not that of the container
    // just closed.
    _frames.pop_back();
    finishValue();
    return true;
  }

  // Line and column (both from 1) of the character at 0-based `index`.
  void locate(std::size_t index, std::size_t& line, std::size_t& column) const {
    // The index may lie past the end when the text stops too early; it is then clamped to the end.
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
  const std::string& _sourceName;
  json _root;
  std::vector<Frame> _frames;
};

// The article is included so that the words fit after "got" in a message. 3 gives "an integer",
// while 3.0 gives "a number".
const char* typeName(const json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return "an integer";
  if (value.is_number_float()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "a value";
}

// Checks values against the documented types and ranges; every fault names its JSON pointer.
class Checker {
 public:
  // Keeps a reference only, so the name must outlive the checker.
  explicit Checker(const std::string& sourceName) : _sourceName(sourceName) {}

  // Never returns, which lets callers use a value straight after the check without an else branch.
  // The root's empty pointer is shown as "/".
  [[noreturn]] void fail(const std::string& pointer, const std::string& reason) const {
    throw SceneError(_sourceName + ": " + printable(pointer.empty() ? "/" : pointer, 120) + ": " +
                     reason);
  }

  // Call it before expectKeys, which asks its iterator for key(); that works only on objects.
  void expectObject(const json& value, const std::string& pointer) const {
    if (!value.is_object())
      fail(pointer, std::string("expected an object, got ") + typeName(value));
  }

  // Refuses any key not in `known`, suggesting the nearest known one.
  void expectKeys(const json& object, const std::string& pointer,
                  const std::vector<std::string>& known) const {
    // Unknown keys are refused so that a misspelt optional key does not pass silently and leave
    // its default in force.
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (std::find(known.begin(), known.end(), it.key()) == known.end()) {
        fail(childPointer(pointer, it.key()), "unknown key '" + printable(it.key(), 40) +
                                                  "' (did you mean '" +
                                                  nearestWord(it.key(), known) + "'?)");
      }
    }
  }

  const json& expectArray(const json& value, const std::string& pointer, std::size_t maxSize,
                          const char* what) const {
    if (!value.is_array()) fail(pointer, std::string("expected an array, got ") + typeName(value));
    // Checked before the caller loops over the elements or reserves room for them.
    if (value.size() > maxSize) {
      fail(pointer, "has " + std::to_string(value.size()) + " " + what +
                        ", more than the limit of " + std::to_string(maxSize));
    }
    return value;
  }

  // Integers are accepted too and converted, so 2 and 2.0 mean the same here.
  double number(const json& value, const std::string& pointer) const {
    if (!value.is_number()) fail(pointer, std::string("expected a number, got ") + typeName(value));
    const double result = value.get<double>();
    if (!std::isfinite(result)) fail(pointer, "not a finite number");
    return result;
  }

  double numberInRange(const json& value, const std::string& pointer, double low, double high,
                       bool lowIncluded) const {
    const double result = number(value, pointer);
    // The high end is always part of the range; lowIncluded decides about the low end and which
    // bracket the message shows. A zoom of 0.0005 gives "value 0.0005 is out of range [0.001,
    // 1000]".
    if (result > high || result < low || (!lowIncluded && result == low)) {
      std::ostringstream reason;
      reason << "value " << result << " is out of range " << (lowIncluded ? "[" : "(") << low
             << ", " << high << "]";
      fail(pointer, reason.str());
    }
    return result;
  }

  long long integer(const json& value, const std::string& pointer, long long low,
                    long long high) const {
    // The parser stores integers without a minus sign as unsigned. One above the long long maximum
    // must be caught before the conversion below: 18446744073709551615 would otherwise come out as
    // -1.
    if (value.is_number_unsigned()) {
      if (value.get<json::number_unsigned_t>() >
          static_cast<json::number_unsigned_t>(std::numeric_limits<long long>::max())) {
        fail(pointer,
             "integer out of range [" + std::to_string(low) + ", " + std::to_string(high) + "]");
      }
    } else if (!value.is_number_integer()) {
      // A number written with a fraction or exponent is refused even when it is whole, so 3.0 is
      // no integer here.
      fail(pointer, std::string("expected an integer, got ") + typeName(value));
    }
    const long long result = value.get<long long>();
    if (result < low || result > high) {
      fail(pointer, "integer " + std::to_string(result) + " is out of range [" +
                        std::to_string(low) + ", " + std::to_string(high) + "]");
    }
    return result;
  }

  bool boolean(const json& value, const std::string& pointer) const {
    // 0 and 1 are not taken for false and true.
    if (!value.is_boolean())
      fail(pointer, std::string("expected true or false, got ") + typeName(value));
    return value.get<bool>();
  }

  std::string choice(const json& value, const std::string& pointer,
                     const std::vector<std::string>& choices) const {
    if (!value.is_string()) fail(pointer, std::string("expected a string, got ") + typeName(value));
    const std::string text = value.get<std::string>();
    // The match is exact, including case, while the suggestion ignores case: "Axial" is refused
    // with "did you mean 'axial'".
    if (std::find(choices.begin(), choices.end(), text) == choices.end()) {
      std::string list;
      // The first entry opens with a quote and later ones with a comma before it, giving 'X', 'Y'.
      for (const std::string& c : choices) list += (list.empty() ? "'" : ", '") + c + "'";
      fail(pointer, "'" + printable(text, 40) + "' is not one of " + list + " (did you mean '" +
                        nearestWord(text, choices) + "'?)");
    }
    return text;
  }

  template <std::size_t N>
  std::array<double, N> vector(const json& value, const std::string& pointer) const {
    if (!value.is_array())
      fail(pointer, std::string("expected an array of ") + std::to_string(N) + " numbers, got " +
                        typeName(value));
    // The length must be exactly N; nothing is padded or cut. After this the loop can index
    // freely, and a bad element is reported with its own index.
    if (value.size() != N) {
      fail(pointer,
           "expected " + std::to_string(N) + " numbers, got " + std::to_string(value.size()));
    }
    std::array<double, N> result{};
    for (std::size_t i = 0; i < N; ++i) result[i] = number(value[i], childPointer(pointer, i));
    return result;
  }

 private:
  const std::string& _sourceName;
};

// Keys of each object, in the order the documentation lists them.
const std::vector<std::string> kTopKeys = {"image", "view", "fields", "contours", "events"};
// A key that a read function handles must also stand in its list, or expectKeys refuses it before
// it is read.
const std::vector<std::string> kImageKeys = {"size",       "voxelSize", "origin", "orientation",
                                             "background", "noise",     "shapes"};
const std::vector<std::string> kShapeKeys = {"center", "radii", "value"};
const std::vector<std::string> kViewKeys = {"orientation", "slice", "zoom", "pan", "viewport"};
const std::vector<std::string> kFieldKeys = {"filteringOn", "filterMode",
                                             "discardIntersectingContours"};
const std::vector<std::string> kContourKeys = {"id",       "seeds", "closed", "editable",
                                               "selected", "color", "path"};
const std::vector<std::string> kEventKeys = {"phase", "world", "device"};
// readView compares against these words and takes whatever is left as axial, so a name added here
// needs its own case there.
const std::vector<std::string> kOrientationNames = {"axial", "coronal", "sagittal"};
const std::vector<std::string> kPathNames = {"linear", "spline"};
// readEvent likewise takes the word that is neither press nor drag as release.
const std::vector<std::string> kPhaseNames = {"press", "drag", "release"};
const std::vector<std::string> kFilterModes = {"X", "Y"};

// Determinant of the orientation after scaling each column to unit length; 0 for a zero column.
double normalisedDeterminant(const std::array<double, 9>& m) {
  double columnLength[3];
  for (int c = 0; c < 3; ++c) {
    // The matrix is stored row by row, so column c is made of elements c, 3 + c and 6 + c.
    columnLength[c] = std::sqrt(m[c] * m[c] + m[3 + c] * m[3 + c] + m[6 + c] * m[6 + c]);
    // Returning here avoids a division by zero below. The negated test also catches a length that
    // is not a number.
    if (!(columnLength[c] > 0.0)) return 0.0;
  }
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  // Dividing by the lengths leaves only the angles between the columns to matter. Three
  // axis-aligned columns of length 2 have determinant 8, and 8 / (2 * 2 * 2) = 1. Mirrored axes
  // give a negative result, which is why the caller takes the absolute value.
  return det / (columnLength[0] * columnLength[1] * columnLength[2]);
}

// Gives the index into the image size along which slices are counted: 2 (z) for axial, 1 (y) for
// coronal and 0 (x) for sagittal.
int sliceAxisOf(ViewOrientation orientation) {
  switch (orientation) {
    case ViewOrientation::Coronal:
      return 1;
    case ViewOrientation::Sagittal:
      return 0;
    case ViewOrientation::Axial:
      break;
  }
  return 2;
}

// Writes each value into `image` as it goes, so a failure leaves it partly filled; that does no
// harm, as the exception discards the whole scene.
void readImage(const Checker& check, const json& value, const std::string& pointer,
               SceneImage& image) {
  check.expectObject(value, pointer);
  check.expectKeys(value, pointer, kImageKeys);
  // `value` is const, and the library's const operator[] must not be used for an absent key. The
  // contains test therefore has to come first, here and in the other readers.
  if (value.contains("size")) {
    const std::string p = childPointer(pointer, "size");
    const json& size = value["size"];
    if (!size.is_array() || size.size() != 3) {
      check.fail(p, std::string("expected an array of 3 integers, got ") +
                        (size.is_array() ? std::to_string(size.size()) + " values"
                                         : std::string(typeName(size))));
    }
    for (std::size_t i = 0; i < 3; ++i) {
      image.size[i] =
          static_cast<int>(check.integer(size[i], childPointer(p, i), 1, kMaxImageSizePerAxis));
    }
    // The leading 1LL makes the product 64-bit: three axes of 4096 would give 68719476736, too
    // much for an int. An image of 256 x 256 x 256 has 16777216 voxels and just meets the limit.
    const long long voxels = 1LL * image.size[0] * image.size[1] * image.size[2];
    if (voxels > kMaxImageVoxels) {
      check.fail(p, "image of " + std::to_string(voxels) + " voxels is over the limit of " +
                        std::to_string(kMaxImageVoxels));
    }
  }
  if (value.contains("voxelSize")) {
    const std::string p = childPointer(pointer, "voxelSize");
    image.voxelSize = check.vector<3>(value["voxelSize"], p);
    for (std::size_t i = 0; i < 3; ++i) {
      // Zero is refused along with negative sizes.
      if (!(image.voxelSize[i] > 0.0)) check.fail(childPointer(p, i), "voxel size must be > 0");
    }
  }
  if (value.contains("origin"))
    image.origin = check.vector<3>(value["origin"], childPointer(pointer, "origin"));
  if (value.contains("orientation")) {
    const std::string p = childPointer(pointer, "orientation");
    image.orientation = check.vector<9>(value["orientation"], p);
    for (int c = 0; c < 3; ++c) {
      const std::array<double, 9>& m = image.orientation;
      // A column this long squares to infinity and cannot be scaled to a direction.
      if (!std::isfinite(m[c] * m[c] + m[3 + c] * m[3 + c] + m[6 + c] * m[6 + c]))
        check.fail(p, "orientation column " + std::to_string(c) + " is too long to normalise");
    }
    // Written so that a determinant that is not a number is refused too.
    if (!(std::fabs(normalisedDeterminant(image.orientation)) >= kMinOrientationDeterminant))
      check.fail(p, "orientation is singular: its columns must be independent directions");
  }
  if (value.contains("background"))
    image.background = check.number(value["background"], childPointer(pointer, "background"));
  if (value.contains("noise")) {
    // number() already refuses infinities, so in effect this range only shuts out negative values.
    image.noise = check.numberInRange(value["noise"], childPointer(pointer, "noise"), 0.0,
                                      std::numeric_limits<double>::max(), true);
  }
  if (value.contains("shapes")) {
    const std::string p = childPointer(pointer, "shapes");
    const json& shapes = check.expectArray(value["shapes"], p, kMaxImageShapes, "shapes");
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      const std::string sp = childPointer(p, i);
      const json& s = shapes[i];
      check.expectObject(s, sp);
      check.expectKeys(s, sp, kShapeKeys);
      // Center and radii are required, while "value" may be left out and keeps the default of
      // ImageShape.
      ImageShape shape;
      if (!s.contains("center")) check.fail(sp, "missing key 'center'");
      shape.centerWorld = check.vector<3>(s["center"], childPointer(sp, "center"));
      if (!s.contains("radii")) check.fail(sp, "missing key 'radii'");
      shape.radiiWorld = check.vector<3>(s["radii"], childPointer(sp, "radii"));
      for (std::size_t k = 0; k < 3; ++k) {
        if (!(shape.radiiWorld[k] > 0.0))
          check.fail(childPointer(childPointer(sp, "radii"), k), "radius must be > 0");
      }
      if (s.contains("value")) shape.value = check.number(s["value"], childPointer(sp, "value"));
      image.shapes.push_back(shape);
    }
  }
}

void readView(const Checker& check, const json& value, const std::string& pointer,
              SceneView& view) {
  check.expectObject(value, pointer);
  check.expectKeys(value, pointer, kViewKeys);
  if (value.contains("orientation")) {
    const std::string name =
        check.choice(value["orientation"], childPointer(pointer, "orientation"), kOrientationNames);
    view.orientation = name == "coronal"    ? ViewOrientation::Coronal
                       : name == "sagittal" ? ViewOrientation::Sagittal
                                            : ViewOrientation::Axial;
  }
  if (value.contains("slice")) {
    // Any int passes at this point. Whether the slice exists depends on the image size and the
    // orientation, so readScene checks that later.
    view.slice = static_cast<int>(check.integer(value["slice"], childPointer(pointer, "slice"),
                                                std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
  }
  if (value.contains("zoom"))
    view.zoom =
        check.numberInRange(value["zoom"], childPointer(pointer, "zoom"), kMinZoom, kMaxZoom, true);
  if (value.contains("pan")) view.pan = check.vector<2>(value["pan"], childPointer(pointer, "pan"));
  if (value.contains("viewport")) {
    const std::string p = childPointer(pointer, "viewport");
    const json& viewport = value["viewport"];
    // The size is tested before the elements are indexed in the loop below.
    if (!viewport.is_array() || viewport.size() != 2)
      check.fail(p, "expected an array of 2 integers [width, height]");
    for (std::size_t i = 0; i < 2; ++i) {
      view.viewport[i] =
          static_cast<int>(check.integer(viewport[i], childPointer(p, i), 1, kMaxViewportPixels));
    }
  }
}

void readFields(const Checker& check, const json& value, const std::string& pointer,
                SceneFields& fields) {
  check.expectObject(value, pointer);
  // All three fields are optional; those left out keep the defaults of SceneFields.
  check.expectKeys(value, pointer, kFieldKeys);
  if (value.contains("filteringOn"))
    fields.filteringOn = check.boolean(value["filteringOn"], childPointer(pointer, "filteringOn"));
  if (value.contains("filterMode"))
    fields.filterMode =
        check.choice(value["filterMode"], childPointer(pointer, "filterMode"), kFilterModes);
  if (value.contains("discardIntersectingContours")) {
    fields.discardIntersectingContours = check.boolean(
        value["discardIntersectingContours"], childPointer(pointer, "discardIntersectingContours"));
  }
}

// `index` is the contour's place in the list, counted from 0. `totalPoints` is a running sum over
// all contours and is raised here.
SceneContour readContour(const Checker& check, const json& value, const std::string& pointer,
                         std::size_t index, std::size_t& totalPoints) {
  check.expectObject(value, pointer);
  check.expectKeys(value, pointer, kContourKeys);
  SceneContour contour;
  // The third contour (index 2) gets id 3 when it names none. Such an id can clash with one given
  // explicitly: if the first contour says 2 and the second says nothing, both have 2, and
  // readScene refuses the scene.
  contour.id = static_cast<int>(index + 1);
  if (value.contains("id")) {
    contour.id = static_cast<int>(check.integer(value["id"], childPointer(pointer, "id"), 1,
                                                std::numeric_limits<int>::max()));
  }
  if (value.contains("seeds")) {
    const std::string p = childPointer(pointer, "seeds");
    const json& seeds = check.expectArray(value["seeds"], p, kMaxSeedsPerContour, "seeds");
    // The sum is checked before the memory is reserved. The limit per contour would not be enough,
    // as 10000 contours of 100000 seeds each would make a thousand million.
    totalPoints += seeds.size();
    if (totalPoints > kMaxTotalPoints) {
      check.fail(p, "the scene has more than " + std::to_string(kMaxTotalPoints) +
                        " seeds and events in all");
    }
    contour.seedsWorld.reserve(seeds.size());
    for (std::size_t i = 0; i < seeds.size(); ++i)
      contour.seedsWorld.push_back(check.vector<3>(seeds[i], childPointer(p, i)));
  }
  if (value.contains("closed"))
    contour.closed = check.boolean(value["closed"], childPointer(pointer, "closed"));
  if (value.contains("editable"))
    contour.editable = check.boolean(value["editable"], childPointer(pointer, "editable"));
  if (value.contains("selected"))
    contour.selected = check.boolean(value["selected"], childPointer(pointer, "selected"));
  if (value.contains("color")) {
    const std::string p = childPointer(pointer, "color");
    // vector<3> has shown that there are three numbers, so the loop can index the JSON array again
    // to check each against 0 to 1.
    contour.color = check.vector<3>(value["color"], p);
    for (std::size_t i = 0; i < 3; ++i)
      check.numberInRange(value["color"][i], childPointer(p, i), 0.0, kMaxColorComponent, true);
  }
  if (value.contains("path")) {
    contour.path =
        check.choice(value["path"], childPointer(pointer, "path"), kPathNames) == "spline"
            ? PathKind::Spline
            : PathKind::Linear;
  }
  return contour;
}

SceneEvent readEvent(const Checker& check, const json& value, const std::string& pointer) {
  check.expectObject(value, pointer);
  check.expectKeys(value, pointer, kEventKeys);
  SceneEvent event;
  // Unlike most keys, the phase has no default in a scene file, although SceneEvent has one.
  if (!value.contains("phase")) check.fail(pointer, "missing key 'phase'");
  const json& phase = value["phase"];
  const std::string pp = childPointer(pointer, "phase");
  if (phase.is_string()) {
    const std::string name = check.choice(phase, pp, kPhaseNames);
    event.phase = name == "press" ? kPhasePress : name == "drag" ? kPhaseDrag : kPhaseRelease;
  } else if (phase.is_number_integer() || phase.is_number_unsigned()) {
    // Any int is kept as it is: 0, 1 and 2 mean the same as the three words, and 7 stays 7.
    event.phase = static_cast<int>(
        check.integer(phase, pp, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  } else {
    check.fail(pp, std::string("expected \"press\", \"drag\", \"release\" or an integer, got ") +
                       typeName(phase));
  }
  const bool hasWorld = value.contains("world");
  const bool hasDevice = value.contains("device");
  // With both tests passed exactly one position is present, which is the rule SceneEvent states.
  if (hasWorld && hasDevice) check.fail(pointer, "give either 'world' or 'device', not both");
  if (!hasWorld && !hasDevice) check.fail(pointer, "missing key 'world' or 'device'");
  if (hasWorld) event.worldPos = check.vector<3>(value["world"], childPointer(pointer, "world"));
  if (hasDevice)
    event.devicePos = check.vector<2>(value["device"], childPointer(pointer, "device"));
  return event;
}

// Fills a Scene from the whole tree. Image and view come before the slice check, which needs both.
Scene readScene(const Checker& check, const json& root) {
  check.expectObject(root, "");
  check.expectKeys(root, "", kTopKeys);
  Scene scene;
  if (root.contains("image")) readImage(check, root["image"], "/image", scene.image);
  if (root.contains("view")) readView(check, root["view"], "/view", scene.view);
  if (root.contains("fields")) readFields(check, root["fields"], "/fields", scene.fields);

  const int sliceAxis = sliceAxisOf(scene.view.orientation);
  // Taken from the scene and not from the JSON, so defaults count too: an axial view of the
  // default 256 x 256 x 1 image has one slice, and only slice 0 passes.
  const int numSlices = scene.image.size[static_cast<std::size_t>(sliceAxis)];
  if (scene.view.slice && (*scene.view.slice < 0 || *scene.view.slice >= numSlices)) {
    check.fail("/view/slice", "slice " + std::to_string(*scene.view.slice) +
                                  " is outside the image's slices 0.." +
                                  std::to_string(numSlices - 1));
  }

  // These two keys must be present, but either may be an empty array.
  if (!root.contains("contours")) check.fail("", "missing key 'contours'");
  if (!root.contains("events")) check.fail("", "missing key 'events'");
  std::size_t totalPoints = 0;
  const json& contours = check.expectArray(root["contours"], "/contours", kMaxContours, "contours");
  // Maps each id to the position of the contour that used it first, so that a clash can name both
  // contours.
  std::map<int, std::size_t> indexOfId;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    const std::string p = childPointer("/contours", i);
    scene.contours.push_back(readContour(check, contours[i], p, i, totalPoints));
    const int id = scene.contours.back().id;
    // emplace leaves an existing entry alone, so on a duplicate inserted.first still points at the
    // earlier contour.
    const auto inserted = indexOfId.emplace(id, i);
    if (!inserted.second) {
      check.fail(childPointer(p, "id"), "id " + std::to_string(id) + " is used by /contours/" +
                                            std::to_string(inserted.first->second) + " too");
    }
  }
  const json& events = check.expectArray(root["events"], "/events", kMaxEvents, "events");
  // Each event counts as one point on top of all the seeds, and the sum is checked before any
  // event is read.
  totalPoints += events.size();
  if (totalPoints > kMaxTotalPoints) {
    check.fail("/events", "the scene has more than " + std::to_string(kMaxTotalPoints) +
                              " seeds and events in all");
  }
  for (std::size_t i = 0; i < events.size(); ++i)
    scene.events.push_back(readEvent(check, events[i], childPointer("/events", i)));
  return scene;
}

}  // namespace

// Makes text fit for a one-line message: bytes outside printable ASCII become escapes such as
// \x0A, and long text is cut and marked with "...".
std::string printable(const std::string& text, std::size_t maxLength) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Tested before each character, so text of exactly maxLength gets no dots. An escape is never
    // split, which lets the result run over a little: 39 characters and one escape make 43 under a
    // limit of 40.
    if (out.size() >= maxLength) {
      out += "...";
      break;
    }
    // Where char is signed, a byte above 0x7F would be negative and print as a longer hex number,
    // which would not fit the buffer.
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

// Returns the candidate that needs the fewest single-character changes to match. "zom" is one
// insertion from "zoom". An empty list gives empty text.
std::string nearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (const std::string& candidate : candidates) {
    // Levenshtein distance, case-insensitive so that "FilterMode" finds "filterMode" first.
    std::vector<std::size_t> previous(candidate.size() + 1);
    // Two rows of the distance table are enough, because each row depends only on the one before
    // it.
    std::vector<std::size_t> current(candidate.size() + 1);
    // The first row is the distance from an empty word, which is j insertions.
    for (std::size_t j = 0; j <= candidate.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
      current[0] = i;
      for (std::size_t j = 1; j <= candidate.size(); ++j) {
        const bool same = std::tolower(static_cast<unsigned char>(word[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(candidate[j - 1]));
        // The cheapest of dropping a letter of the word, adding one of the candidate, or replacing
        // one by the other, which costs nothing when they match.
        current[j] =
            std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      }
      // After the swap the finished row is in `previous`, so the result is read from there. That
      // also holds for an empty word, where this loop never runs.
      std::swap(previous, current);
    }
    // Strictly smaller, so the earliest candidate wins a tie.
    if (previous[candidate.size()] < bestDistance) {
      bestDistance = previous[candidate.size()];
      best = candidate;
    }
  }
  return best;
}

Scene parseScene(const std::string& text, const std::string& sourceName) {
  // Checked here as well as in readSceneFile, so the limit holds for each caller and for a file
  // that grew after its size was taken.
  if (text.size() > kMaxSceneFileBytes) {
    throw SceneError(sourceName + ": scene of " + std::to_string(text.size()) +
                     " bytes is over the limit of " + std::to_string(kMaxSceneFileBytes) +
                     " bytes");
  }
  LocatingBuilder builder(text, sourceName);
  // The return value can be ignored, because the builder throws on every fault and never answers
  // false.
  json::sax_parse(text, &builder);
  const Checker check(sourceName);
  return readScene(check, builder.takeRoot());
}

Scene readSceneFile(const std::string& path) {
  // Used in the messages only; the file is opened with the path as given.
  const std::string name = printable(path, 200);
  std::string text;
  if (path == "-") {
    std::istreambuf_iterator<char> begin(std::cin);
    std::istreambuf_iterator<char> end;
    // Read one byte past the limit, so that an oversized input is known without reading it all.
    while (begin != end && text.size() <= kMaxSceneFileBytes) text.push_back(*begin++);
    // An oversized input arrives here with 16777217 bytes, one more than the limit, and parseScene
    // refuses it.
    return parseScene(text, "<stdin>");
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw SceneError(name + ": no such file");
  // Refuses directories, FIFOs and devices, whose reported size does not tell how much there is to
  // read.
  if (!S_ISREG(info.st_mode)) throw SceneError(name + ": not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > kMaxSceneFileBytes) {
    throw SceneError(name + ": file of " + std::to_string(info.st_size) +
                     " bytes is over the limit of " + std::to_string(kMaxSceneFileBytes) +
                     " bytes");
  }
  // Binary mode keeps the bytes as they are, so line and column in a syntax error match the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SceneError(name + ": cannot open the file for reading");
  std::ostringstream content;
  // An empty file puts nothing into `content`; the empty text then goes to the parser, which
  // reports a syntax error.
  content << in.rdbuf();
  if (in.bad()) throw SceneError(name + ": cannot read the file");
  return parseScene(content.str(), name);
}

}  // namespace braxcso
