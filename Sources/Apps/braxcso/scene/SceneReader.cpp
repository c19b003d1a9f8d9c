#include "scene/SceneReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "Viewer/SoSFMLImage.h"

namespace braxcso {

namespace {

constexpr long long kMinInt = std::numeric_limits<int>::min();
// Standard input is read in pieces of this size.
constexpr std::size_t kStdinPieceBytes = 1 << 16;
constexpr long long kMaxInt = std::numeric_limits<int>::max();

// Keys of each object, in the order the documentation lists them.
const std::vector<std::string> kTopKeys = {"image",    "view",   "fields",
                                           "contours", "events", "dicom"};
const std::vector<std::string> kDicomKeys = {"series", "seriesInstanceUid", "structureSet",
                                             "select"};
const std::vector<std::string> kSelectKeys = {"roi", "contour"};
const std::vector<std::string> kImageKeys = {"size",       "voxelSize", "origin", "orientation",
                                             "background", "noise",     "shapes"};
const std::vector<std::string> kShapeKeys = {"center", "radii", "value"};
const std::vector<std::string> kViewKeys = {"orientation", "slice", "zoom", "pan", "viewport"};
const std::vector<std::string> kFieldKeys = {"filteringOn", "filterMode",
                                             "discardIntersectingContours"};
const std::vector<std::string> kContourKeys = {"id",       "seeds", "closed", "editable",
                                               "selected", "color", "path"};
const std::vector<std::string> kEventKeys = {"phase", "world", "device"};

// Determinant of the orientation after scaling each column to unit length; 0 for a zero column.
double normalisedDeterminant(const std::array<double, 9>& m) {
  double columnLength[3];
  for (int c = 0; c < 3; ++c) {
    columnLength[c] = std::sqrt(m[c] * m[c] + m[3 + c] * m[3 + c] + m[6 + c] * m[6 + c]);
    if (!(columnLength[c] > 0.0)) return 0.0;
  }
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  return det / (columnLength[0] * columnLength[1] * columnLength[2]);
}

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

// An array of exactly N integers in [1, max]; `shape` describes it in the message.
template <std::size_t N>
std::array<int, N> positiveIntegers(const JsonNode& node, int max, const std::string& shape) {
  if (!node.isArray() || node.size() != N) {
    node.fail("expected an array of " + std::to_string(N) + " integers" + shape +
              (shape.empty() ? ", got " + (node.isArray() ? std::to_string(node.size()) + " values"
                                                          : std::string(node.typeName()))
                             : ""));
  }
  std::array<int, N> result{};
  for (std::size_t i = 0; i < N; ++i) result[i] = static_cast<int>(node.element(i).integer(1, max));
  return result;
}

// Each component > 0; `what` names the component in the message.
void requirePositive(const JsonNode& node, const Vec3& v, const char* what) {
  for (std::size_t i = 0; i < 3; ++i)
    if (!(v[i] > 0.0)) node.element(i).fail(std::string(what) + " must be > 0");
}

ImageShape readShape(const JsonNode& node) {
  node.expectObject(kShapeKeys);
  ImageShape shape;
  const JsonNode center = node.member("center");
  shape.centerWorld = center.numbers<3>();
  const JsonNode radii = node.member("radii");
  shape.radiiWorld = radii.numbers<3>();
  requirePositive(radii, shape.radiiWorld, "radius");
  node.ifMember("value", [&](const JsonNode& n) { shape.value = n.number(); });
  return shape;
}

bool hostTakesGeometry(const SceneImage& image) {
  ml::SoSFMLImage probe;
  return probe.setImage(
      ml::Tvec3<int>(image.size[0], image.size[1], image.size[2]),
      ml::Tvec3<double>(image.voxelSize[0], image.voxelSize[1], image.voxelSize[2]),
      ml::Tvec3<double>(image.origin[0], image.origin[1], image.origin[2]), image.orientation);
}

// The host maps world to voxel positions through the inverse of the image's voxel-to-world
// matrix. Voxels too fine or an origin too far out leave nothing it can invert; the fault is put
// on the key that, set to its default, makes the geometry usable.
void checkHostGeometry(const JsonNode& node, const SceneImage& image) {
  if (hostTakesGeometry(image)) return;
  const SceneImage defaults;
  struct Suspect {
    const char* key;
    const char* what;
    SceneImage fixed;
  } suspects[] = {{"voxelSize", "voxel size", image}, {"origin", "origin", image}};
  suspects[0].fixed.voxelSize = defaults.voxelSize;
  suspects[1].fixed.origin = defaults.origin;
  for (const Suspect& s : suspects) {
    if (node.has(s.key) && hostTakesGeometry(s.fixed)) {
      node.member(s.key).fail(std::string("with this ") + s.what +
                              " the host cannot map world positions to voxels");
    }
  }
  node.fail("with this geometry the host cannot map world positions to voxels");
}

void readImage(const JsonNode& node, SceneImage& image) {
  node.expectObject(kImageKeys);
  node.ifMember("size", [&](const JsonNode& n) {
    image.size = positiveIntegers<3>(n, kMaxImageSizePerAxis, "");
    const long long voxels = 1LL * image.size[0] * image.size[1] * image.size[2];
    if (voxels > kMaxImageVoxels) {
      n.fail("image of " + std::to_string(voxels) + " voxels is over the limit of " +
             std::to_string(kMaxImageVoxels));
    }
  });
  node.ifMember("voxelSize", [&](const JsonNode& n) {
    image.voxelSize = n.numbers<3>();
    requirePositive(n, image.voxelSize, "voxel size");
  });
  node.ifMember("origin", [&](const JsonNode& n) { image.origin = n.numbers<3>(); });
  node.ifMember("orientation", [&](const JsonNode& n) {
    const std::array<double, 9> m = n.numbers<9>();
    for (int c = 0; c < 3; ++c) {
      // A column this long squares to infinity and cannot be scaled to a direction.
      if (!std::isfinite(m[c] * m[c] + m[3 + c] * m[3 + c] + m[6 + c] * m[6 + c]))
        n.fail("orientation column " + std::to_string(c) + " is too long to normalise");
    }
    // Written so that a determinant that is not a number is refused too.
    if (!(std::fabs(normalisedDeterminant(m)) >= kMinOrientationDeterminant))
      n.fail("orientation is singular: its columns must be independent directions");
    image.orientation = m;
  });
  node.ifMember("background", [&](const JsonNode& n) { image.background = n.number(); });
  node.ifMember("noise", [&](const JsonNode& n) {
    image.noise = n.numberInRange(0.0, std::numeric_limits<double>::max());
  });
  checkHostGeometry(node, image);
  node.ifMember("shapes", [&](const JsonNode& n) {
    const std::size_t count = n.arraySize(kMaxImageShapes, "shapes");
    for (std::size_t i = 0; i < count; ++i) image.shapes.push_back(readShape(n.element(i)));
  });
}

void readView(const JsonNode& node, SceneView& view) {
  node.expectObject(kViewKeys);
  node.ifMember("orientation",
                [&](const JsonNode& n) { view.orientation = n.choice(kOrientationNames); });
  node.ifMember("slice", [&](const JsonNode& n) {
    view.slice = static_cast<int>(n.integer(kMinInt, kMaxInt));
  });
  node.ifMember("zoom",
                [&](const JsonNode& n) { view.zoom = n.numberInRange(kMinZoom, kMaxZoom); });
  node.ifMember("pan", [&](const JsonNode& n) { view.pan = n.numbers<2>(); });
  node.ifMember("viewport", [&](const JsonNode& n) {
    view.viewport = positiveIntegers<2>(n, kMaxViewportPixels, " [width, height]");
  });
}

void readFields(const JsonNode& node, SceneFields& fields) {
  node.expectObject(kFieldKeys);
  node.ifMember("filteringOn", [&](const JsonNode& n) { fields.filteringOn = n.boolean(); });
  node.ifMember("filterMode", [&](const JsonNode& n) {
    fields.filterMode = kFilterModeNames.nameOf(n.choice(kFilterModeNames));
  });
  node.ifMember("discardIntersectingContours",
                [&](const JsonNode& n) { fields.discardIntersectingContours = n.boolean(); });
}

void countPoints(const JsonNode& node, std::size_t count, std::size_t& totalPoints) {
  totalPoints += count;
  if (totalPoints > kMaxTotalPoints) {
    node.fail("the scene has more than " + std::to_string(kMaxTotalPoints) +
              " seeds and events in all");
  }
}

SceneContour readContour(const JsonNode& node, std::size_t index, std::size_t& totalPoints) {
  node.expectObject(kContourKeys);
  SceneContour contour;
  contour.id = static_cast<int>(index + 1);
  node.ifMember("id",
                [&](const JsonNode& n) { contour.id = static_cast<int>(n.integer(1, kMaxInt)); });
  node.ifMember("seeds", [&](const JsonNode& n) {
    const std::size_t count = n.arraySize(kMaxSeedsPerContour, "seeds");
    countPoints(n, count, totalPoints);
    contour.seedsWorld.reserve(count);
    for (std::size_t i = 0; i < count; ++i) contour.seedsWorld.push_back(n.element(i).numbers<3>());
  });
  node.ifMember("closed", [&](const JsonNode& n) { contour.closed = n.boolean(); });
  node.ifMember("editable", [&](const JsonNode& n) { contour.editable = n.boolean(); });
  node.ifMember("selected", [&](const JsonNode& n) { contour.selected = n.boolean(); });
  node.ifMember("color", [&](const JsonNode& n) {
    contour.color = n.numbers<3>();
    for (std::size_t i = 0; i < 3; ++i) n.element(i).numberInRange(0.0, kMaxColorComponent);
  });
  node.ifMember("path", [&](const JsonNode& n) { contour.path = n.choice(kPathKindNames); });
  return contour;
}

// Refuses contour `index`'s id when an earlier contour has it.
void checkUniqueId(const JsonNode& node, int id, std::size_t index,
                   std::map<int, std::size_t>& indexOfId) {
  const auto inserted = indexOfId.emplace(id, index);
  if (!inserted.second) {
    node.member("id").fail("id " + std::to_string(id) + " is used by /contours/" +
                           std::to_string(inserted.first->second) + " too");
  }
}

SceneEvent readEvent(const JsonNode& node) {
  node.expectObject(kEventKeys);
  SceneEvent event;
  const JsonNode phase = node.member("phase");
  if (phase.isString()) {
    event.phase = phase.choice(kPhaseNames);
  } else if (phase.isInteger()) {
    event.phase = static_cast<int>(phase.integer(kMinInt, kMaxInt));
  } else {
    phase.fail(std::string("expected \"press\", \"drag\", \"release\" or an integer, got ") +
               phase.typeName());
  }
  const bool hasWorld = node.has("world");
  const bool hasDevice = node.has("device");
  if (hasWorld && hasDevice) node.fail("give either 'world' or 'device', not both");
  if (!hasWorld && !hasDevice) node.fail("missing key 'world' or 'device'");
  if (hasWorld) event.worldPos = node.member("world").numbers<3>();
  if (hasDevice) event.devicePos = node.member("device").numbers<2>();
  return event;
}

// A path or UID of the dicom object: a non-empty string.
std::string nonEmptyString(const JsonNode& node) {
  if (!node.isString()) node.fail(std::string("expected a string, got ") + node.typeName());
  std::string text = node.stringValue();
  if (text.empty()) node.fail("must not be empty");
  return text;
}

SceneDicomReference readDicom(const JsonNode& node) {
  node.expectObject(kDicomKeys);
  SceneDicomReference dicom;
  node.ifMember("series", [&](const JsonNode& n) { dicom.series = nonEmptyString(n); });
  node.ifMember("seriesInstanceUid",
                [&](const JsonNode& n) { dicom.seriesInstanceUid = nonEmptyString(n); });
  node.ifMember("structureSet", [&](const JsonNode& n) { dicom.structureSet = nonEmptyString(n); });
  if (dicom.series.empty() && dicom.structureSet.empty())
    node.fail("name a 'series', a 'structureSet' or both");
  node.ifMember("select", [&](const JsonNode& n) {
    n.expectObject(kSelectKeys);
    const JsonNode roi = n.member("roi");
    dicom.selectRoi =
        roi.isString() ? nonEmptyString(roi) : std::to_string(roi.integer(kMinInt, kMaxInt));
    n.ifMember("contour", [&](const JsonNode& c) {
      dicom.selectContour = static_cast<int>(c.integer(0, kMaxInt));
    });
  });
  return dicom;
}

// The contours and the events made as the parse reads them (the elements of two
// JsonStreamedArrays), with the first fault found among each kept for its turn: readScene checks
// the rest of the scene first, as it would before walking them.
struct StreamedParts {
  std::vector<SceneContour> contours;
  std::size_t contourPoints = 0;
  std::map<int, std::size_t> indexOfId;
  std::optional<std::string> contourFault;
  std::vector<SceneEvent> events;
  std::optional<std::string> eventFault;

  // The root's members "contours" and "events", handed on to the take functions.
  std::vector<JsonStreamedArray> arrays() {
    return {{"contours", [this](const JsonNode& node, std::size_t i) { takeContour(node, i); }},
            {"events", [this](const JsonNode& node, std::size_t i) { takeEvent(node, i); }}};
  }
  // Element 0 comes again when the text is read again. Past the first fault nothing more is
  // reported; past the limit the array's size is.
  void takeContour(const JsonNode& node, std::size_t index) {
    if (index == 0) {
      contours.clear();
      contourPoints = 0;
      indexOfId.clear();
      contourFault.reset();
    }
    if (contourFault || index >= kMaxContours) return;
    try {
      contours.push_back(readContour(node, index, contourPoints));
      checkUniqueId(node, contours.back().id, index, indexOfId);
    } catch (const SceneError& error) {
      contourFault = error.what();
    }
  }
  void takeEvent(const JsonNode& node, std::size_t index) {
    if (index == 0) {
      events.clear();
      eventFault.reset();
    }
    if (eventFault || index >= kMaxEvents) return;
    try {
      events.push_back(readEvent(node));
    } catch (const SceneError& error) {
      eventFault = error.what();
    }
  }
};

Scene readScene(const JsonNode& root, StreamedParts* streamed) {
  root.expectObject(kTopKeys);
  Scene scene;
  root.ifMember("dicom", [&](const JsonNode& n) { scene.dicom = readDicom(n); });
  if (scene.dicom && root.has("image"))
    root.member("image").fail("the image comes from the DICOM files named in /dicom");
  if (scene.dicom && !scene.dicom->structureSet.empty() && root.has("contours"))
    root.member("contours").fail("the contours come from the structure set named in /dicom");
  root.ifMember("image", [&](const JsonNode& n) { readImage(n, scene.image); });
  root.ifMember("view", [&](const JsonNode& n) { readView(n, scene.view); });
  root.ifMember("fields", [&](const JsonNode& n) { readFields(n, scene.fields); });

  const int sliceAxis = sliceAxisOf(scene.view.orientation);
  const int numSlices = scene.image.size[static_cast<std::size_t>(sliceAxis)];
  // A DICOM image's slices are known once its files are read (loadDicomScene checks then).
  if (!scene.dicom && scene.view.slice &&
      (*scene.view.slice < 0 || *scene.view.slice >= numSlices)) {
    root.member("view").member("slice").fail("slice " + std::to_string(*scene.view.slice) +
                                             " is outside the image's slices 0.." +
                                             std::to_string(numSlices - 1));
  }

  const bool contoursFromFile = scene.dicom && !scene.dicom->structureSet.empty();
  const JsonNode events = root.member("events");
  std::size_t totalPoints = 0;
  if (!contoursFromFile) {
    const JsonNode contours = root.member("contours");
    const std::size_t numContours = contours.arraySize(kMaxContours, "contours");
    if (streamed) {
      if (streamed->contourFault) throw SceneError(*streamed->contourFault);
      scene.contours = std::move(streamed->contours);
      totalPoints = streamed->contourPoints;
    } else {
      std::map<int, std::size_t> indexOfId;
      for (std::size_t i = 0; i < numContours; ++i) {
        const JsonNode node = contours.element(i);
        scene.contours.push_back(readContour(node, i, totalPoints));
        checkUniqueId(node, scene.contours.back().id, i, indexOfId);
      }
    }
  }
  const std::size_t numEvents = events.arraySize(kMaxEvents, "events");
  countPoints(events, numEvents, totalPoints);
  if (streamed) {
    if (streamed->eventFault) throw SceneError(*streamed->eventFault);
    scene.events = std::move(streamed->events);
  } else {
    scene.events.reserve(numEvents);
    for (std::size_t i = 0; i < numEvents; ++i)
      scene.events.push_back(readEvent(events.element(i)));
  }
  return scene;
}

void checkSceneSize(std::size_t bytes, const std::string& sourceName) {
  requireUsableMemoryBudget();
  if (bytes > kMaxSceneFileBytes) {
    throw SceneError(sourceName + ": scene of " + std::to_string(bytes) +
                     " bytes is over the limit of " + std::to_string(kMaxSceneFileBytes) +
                     " bytes");
  }
}

// Scene text parsed by `reading`, with its contours and events made as they are read when
// `streaming`.
// `owned`, when given, holds the text and is let go of once the text is parsed, before the rest
// of the scene is made from the document.
Scene parseSceneText(const std::string& text, const std::string& sourceName, JsonReading reading,
                     bool streaming, std::string* owned) {
  checkSceneSize(text.size(), sourceName);
  const JsonSource source{ErrorKind::Scene, sourceName};
  StreamedParts parts;
  const JsonDocument document = parseJson(
      text, source, reading, streaming ? parts.arrays() : std::vector<JsonStreamedArray>());
  if (owned) std::string().swap(*owned);
  return readScene(JsonNode(document, "", source), streaming ? &parts : nullptr);
}

// A scene read a piece at a time from `in`, at most `most` bytes in all. Standard input cannot
// be read a second time when its text turns out not to be plain JSON, so what is read from it can
// also be kept, piece by piece, in `spool` (an unnamed temporary file) for that second reading.
class ScenePieces : public JsonTextPieces {
 public:
  ScenePieces(std::istream& in, std::size_t most, std::FILE* spool = nullptr)
      : _in(in), _left(most), _spool(spool) {}
  std::size_t read(char* into, std::size_t most) override {
    const std::size_t wanted = std::min(most, _left);
    if (wanted == 0 || _failed) return 0;
    _in.read(into, static_cast<std::streamsize>(wanted));
    if (_in.bad()) {
      _failed = true;
      return 0;
    }
    const std::size_t got = static_cast<std::size_t>(_in.gcount());
    _left -= got;
    _total += got;
    if (_spool && !_spoolLost && std::fwrite(into, 1, got, _spool) != got) _spoolLost = true;
    return got;
  }
  // The faults of reading the text, which come before any the text has (as when the text is read
  // whole before it is parsed).
  void checkRead(const std::string& name, const char* source) const {
    if (_failed) throw SceneError(name + ": cannot read " + source);
    checkSceneSize(_total, name);
  }
  // Everything read so far, from the spool, followed by the rest of the input up to the limit:
  // the whole text, for nlohmann's parser.
  std::string wholeText(const std::string& name) {
    std::string text;
    if (_spoolLost || std::fflush(_spool) != 0 || std::fseek(_spool, 0, SEEK_SET) != 0)
      throw SceneError(name + ": cannot keep standard input to read it a second time");
    text.resize(_total);
    if (std::fread(text.data(), 1, _total, _spool) != _total)
      throw SceneError(name + ": cannot keep standard input to read it a second time");
    _spool = nullptr;
    appendRest(text);
    checkRead(name, "standard input");
    return text;
  }
  // The rest of the input, up to the limit, appended to `text`; a read that fails ends it.
  void appendRest(std::string& text) {
    std::vector<char> piece(kStdinPieceBytes);
    for (std::size_t got; (got = read(piece.data(), piece.size())) > 0;)
      text.append(piece.data(), got);
  }

 private:
  std::istream& _in;
  std::size_t _left;
  std::size_t _total = 0;
  bool _failed = false;
  std::FILE* _spool;
  bool _spoolLost = false;
};

// The plain text of `pieces` parsed and made into a scene as it is read; nullopt when the text is
// not plain JSON.
std::optional<Scene> readScenePieces(ScenePieces& pieces, const std::string& name,
                                     const char* source) {
  const JsonSource jsonSource{ErrorKind::Scene, name};
  StreamedParts parts;
  std::optional<JsonDocument> document;
  try {
    document = parsePlainJson(pieces, jsonSource, parts.arrays());
  } catch (const SceneError&) {
    pieces.checkRead(name, source);
    throw;
  }
  pieces.checkRead(name, source);
  if (!document) return std::nullopt;
  return readScene(JsonNode(*document, "", jsonSource), &parts);
}

// Standard input, read in pieces like a file; only when its text is not plain JSON is it held
// whole. Without a temporary file to keep it in, it is read whole from the start, as before.
Scene readStandardInput() {
  const std::string name = "<stdin>";
  // One byte past the limit, so that an oversized input is known without reading it all.
  const std::size_t most = kMaxSceneFileBytes + 1;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(std::tmpfile(), &std::fclose);
  if (spool) {
    ScenePieces pieces(std::cin, most, spool.get());
    if (std::optional<Scene> scene = readScenePieces(pieces, name, "standard input"))
      return std::move(*scene);
    std::string text = pieces.wholeText(name);
    spool.reset();
    return parseSceneText(text, name, JsonReading::ParserOnly, true, &text);
  }
  std::string text;
  ScenePieces(std::cin, most).appendRest(text);
  return parseSceneText(text, name, JsonReading::PlainFirst, true, &text);
}

}  // namespace

Scene parseScene(const std::string& text, const std::string& sourceName, SceneReading reading) {
  const bool streaming = reading == SceneReading::Streamed;
  return parseSceneText(text, sourceName,
                        streaming ? JsonReading::PlainFirst : JsonReading::ParserOnly, streaming,
                        nullptr);
}

Scene readSceneFile(const std::string& path) {
  requireUsableMemoryBudget();
  if (path == "-") return readStandardInput();
  const std::string name = printable(path, 200);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw SceneError(name + ": no such file");
  if (!S_ISREG(info.st_mode)) throw SceneError(name + ": not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > kMaxSceneFileBytes) {
    throw SceneError(name + ": file of " + std::to_string(info.st_size) +
                     " bytes is over the limit of " + std::to_string(kMaxSceneFileBytes) +
                     " bytes");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SceneError(name + ": cannot open the file for reading");
  // The file's size and one byte more, which tells a file that grew.
  const std::size_t most = static_cast<std::size_t>(info.st_size) + 1;
  {
    // Plain text is read a piece at a time, never held whole.
    ScenePieces pieces(in, most);
    if (std::optional<Scene> scene = readScenePieces(pieces, name, "the file"))
      return std::move(*scene);
  }
  // Anything else is read whole, for nlohmann's parser.
  std::string text;
  in.clear();
  in.seekg(0);
  text.resize(most);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw SceneError(name + ": cannot read the file");
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parseSceneText(text, name, JsonReading::ParserOnly, true, &text);
}

}  // namespace braxcso
