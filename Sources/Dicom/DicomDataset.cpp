/*
 * Loads DICOM files and byte buffers through DCMTK and turns their elements into checked C++
 * values, or throws a DicomError that says where the trouble is. Loading comes first: a buffer is
 * written to a scratch file and takes the same path as a file. The readers then work on the loaded
 * items: they look an element up, check its VR, parse its text or binary value and test its count
 * and range. A Place travels with them, holding the source and the sequence items entered so far,
 * and it builds and throws their messages. Decoder registration and log level are process-wide and
 * set once.
 */
#include "DicomDataset.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "DicomError.h"

namespace braxcso::dicom::detail {

namespace {

// DCMTK logs parse problems on its own; our messages say the same in one line, so its logger is
// kept to fatal errors.
void quietDcmtkLog() {
  // The flag makes this one configuration per process, even when several threads load their first
  // file at the same time.
  static std::once_flag once;
  std::call_once(once, [] { OFLog::configure(OFLogger::FATAL_LOG_LEVEL); });
}

// DICOM values are padded to an even length, text with a space and UIDs with a NUL, so both count
// as padding at either end of a value.
bool isPadding(char c) {
  return c == ' ' || c == '\0';
}

// Only the ends are stripped, so spaces inside a name stay. A value of nothing but padding gives
// an empty string, which optionalString then treats as absent.
std::string trimmed(const char* begin, const char* end) {
  while (begin < end && isPadding(*begin)) ++begin;
  while (end > begin && isPadding(end[-1])) --end;
  return std::string(begin, end);
}

}  // namespace

// Gives the numbers and the dictionary name, as in "(0010,0010) PatientName", or the numbers alone
// for a tag the dictionary does not know, such as a private one. The numeric form takes 11
// characters and its terminator, so it fits the buffer.
std::string elementName(const DcmTagKey& tag) {
  char text[16];
  std::snprintf(text, sizeof text, "(%04X,%04X)", unsigned(tag.getGroup()),
                unsigned(tag.getElement()));
  DcmTag named(tag);
  const char* name = named.getTagName();
  if (name == nullptr || std::string(name) == DcmTag_ERROR_TagName) return text;
  return std::string(text) + " " + name;
}

// Returns a longer copy and leaves this Place as it was, so a loop over items can derive one from
// the same parent for each index. Each step ends in " > ", and the fail without a tag counts on
// those three characters.
Place Place::item(const DcmTagKey& sequence, std::size_t index) const {
  Place inner(*this);
  DcmTag named(sequence);
  inner._items += std::string(named.getTagName()) + "[" + std::to_string(index) + "] > ";
  return inner;
}

// Never returns. The readers below rely on that: they use a value straight after the check that
// would have failed, with no branch of their own.
void Place::fail(const DcmTagKey& tag, const std::string& reason) const {
  throw DicomError(_source + ": " + _items + elementName(tag) + ": " + reason);
}

void Place::fail(const std::string& reason) const {
  if (_items.empty()) throw DicomError(_source + ": " + reason);
  // Without an element to name, the path would end in a dangling " > ", so its last three
  // characters are cut: "A[0] > B[2] > " is shown as "A[0] > B[2]".
  throw DicomError(_source + ": " + _items.substr(0, _items.size() - 3) + ": " + reason);
}

// The marker "DICM" follows a 128-byte preamble. A file that is shorter than 132 bytes or cannot
// be opened gives false, not an error; loadFile uses the answer to word its messages and to decide
// how strictly to look at the content.
bool hasDicomPreamble(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  char head[132] = {};
  if (!file.read(head, sizeof head)) return false;
  return std::string(head + 128, 4) == "DICM";
}

namespace {

// The preamble tells the two cases apart: with it the file claims to be DICOM and must be damaged,
// without it the file was probably something else.
std::string readFailure(const std::string& name, bool preamble, const OFCondition& status) {
  if (!preamble) return name + ": not a DICOM file (" + status.text() + ")";
  return name + ": cannot be read: " + status.text() + " (cut short or damaged)";
}

// A dataset without a SOP Class UID was most likely never DICOM: DCMTK parses many byte strings as
// a dataset without a header.
void checkLooksLikeDicom(DcmFileFormat& file, const std::string& name, bool preamble) {
  // A file with the preamble passes even without a SOP Class UID.
  if (preamble) return;
  if (file.getDataset()->tagExists(DCM_SOPClassUID)) return;
  throw DicomError(name + ": not a DICOM file (no " + elementName(DCM_SOPClassUID) + ")");
}

}  // namespace

// The steps go from cheap to costly, and checkNesting comes before DCMTK parses anything, so a
// file it throws on never reaches the parser. Parsing ends at `stopAt`, so elements from there on
// may be absent from the result.
std::unique_ptr<DcmFileFormat> loadFile(const std::filesystem::path& path,
                                        const DcmTagKey& stopAt) {
  quietDcmtkLog();
  const std::string name = path.string();
  // With an error code the filesystem calls report trouble as false instead of throwing their own
  // exception type, so callers get a DicomError here too.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw DicomError(
        name + (std::filesystem::exists(path, error) ? ": not a regular file" : ": no such file"));
  checkNesting(path, name);
  auto file = std::make_unique<DcmFileFormat>();
  const bool preamble = hasDicomPreamble(path);
  // Values longer than DCM_MaxReadLength are not read now but fetched from the file when first
  // asked for. The file must therefore stay in place while the result is in use, unless
  // loadAllDataIntoMemory is called as loadBuffer does.
  const OFCondition status =
      file->loadFileUntilTag(OFFilename(name.c_str()), EXS_Unknown, EGL_noChange, DCM_MaxReadLength,
                             ERM_autoDetect, stopAt);
  if (status.bad()) throw DicomError(readFailure(name, preamble, status));
  checkLooksLikeDicom(*file, name, preamble);
  return file;
}

std::unique_ptr<DcmFileFormat> loadBuffer(const std::uint8_t* data, std::size_t size,
                                          const std::string& name) {
  if (size > kMaxStructureSetFileBytes) throw DicomError(name + ": file too large");
  // DCMTK checks each element's length against what is left only when it reads a file; from a
  // memory stream it would allocate whatever length the bytes claim. So the bytes go through a
  // private file, read the way every other file is.
  std::string pattern = (std::filesystem::temp_directory_path() / "braxcso-dicom-XXXXXX").string();
  // mkstemp replaces the X's in `pattern` itself and creates the file, so from here on `pattern`
  // is the real path. The catch block below needs it in that form.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw DicomError(name + ": cannot make a scratch file: " + std::strerror(errno));
  const std::filesystem::path scratch = pattern;
  std::size_t written = 0;
  // write may take fewer bytes than it is given, so the rest is offered again. An error just ends
  // the loop; the comparison of `written` with `size` below reports it.
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Deletes the scratch file on each way out from here, return or throw. It must stay ahead of the
  // check for a short write, or that throw would leave the file behind. The error code keeps the
  // destructor from throwing.
  struct Remove {
    const std::filesystem::path& path;
    ~Remove() {
      std::error_code error;
      std::filesystem::remove(path, error);
    }
  } remove{scratch};
  if (written != size) throw DicomError(name + ": cannot write a scratch file");
  try {
    std::unique_ptr<DcmFileFormat> file = loadFile(scratch);
    // Values left on disk are read now, while the scratch file is there.
    if (file->loadAllDataIntoMemory().bad()) throw DicomError(name + ": cannot be read");
    return file;
  } catch (const DicomError& error) {
    // Name the bytes, not the scratch file.
    std::string message = error.what();
    // Messages from loadFile start with the scratch path, which means nothing to the caller:
    // "<scratch>: not a DICOM file" becomes "<name>: not a DICOM file". Those that already start
    // with `name` pass unchanged.
    if (message.rfind(pattern, 0) == 0) message = name + message.substr(pattern.size());
    throw DicomError(message);
  }
}

// Needed before compressed pixel data is decoded, not for loading a file. Calling it again does
// nothing, from whichever thread.
void registerDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
    // DCMTK keeps the codecs in lists of its own until they are cleaned up; clean them up before
    // the process ends, so that nothing registered here outlives it (a leak checker counts it).
    std::atexit([] {
      // Cleanup runs in the reverse order of registration.
      DcmRLEDecoderRegistration::cleanup();
      DJLSDecoderRegistration::cleanup();
      DJDecoderRegistration::cleanup();
    });
  });
}

// OFFalse keeps the search to this item's own level; otherwise a tag of the same number inside a
// nested sequence could be taken for it. The item still owns the element returned.
DcmElement* findElement(DcmItem& item, const DcmTagKey& tag) {
  DcmElement* element = nullptr;
  if (item.findAndGetElement(tag, element, OFFalse).bad()) return nullptr;
  return element;
}

// Absent, zero-length and padding-only values all give nullopt, so callers have one case for "no
// value". An element whose VR has no text form is an error instead.
std::optional<std::string> optionalString(DcmItem& item, const DcmTagKey& tag, const Place& place) {
  DcmElement* element = findElement(item, tag);
  if (element == nullptr || element->getLength() == 0) return std::nullopt;
  char* text = nullptr;
  Uint32 length = 0;
  if (element->getString(text, length).bad())
    place.fail(tag,
               std::string("not a text value (VR ") + DcmVR(element->ident()).getVRName() + ")");
  if (text == nullptr) return std::nullopt;
  // The length bounds the text, not a terminator, and the result is a copy that does not depend on
  // the element.
  std::string value = trimmed(text, text + length);
  if (value.empty()) return std::nullopt;
  return value;
}

std::string stringOr(DcmItem& item, const DcmTagKey& tag, const Place& place) {
  return optionalString(item, tag, place).value_or("");
}

// The values are matched to PatientInfo's fields by position, so their order here has to follow
// the order there. Missing ones become empty strings.
PatientInfo readPatient(DcmItem& data, const Place& place) {
  return {stringOr(data, DCM_PatientName, place), stringOr(data, DCM_PatientID, place),
          stringOr(data, DCM_PatientBirthDate, place), stringOr(data, DCM_PatientSex, place)};
}

std::string requiredString(DcmItem& item, const DcmTagKey& tag, const Place& place) {
  std::optional<std::string> value = optionalString(item, tag, place);
  if (!value) place.fail(tag, "missing");
  return *value;
}

// Takes an integer in any of five VRs and checks it against `minimum`..`maximum`, both included.
// Absent or empty gives nullopt; a value that is there but wrong throws. For the binary VRs the
// first value is read, while an IS text with several values is refused.
std::optional<long> optionalInteger(DcmItem& item, const DcmTagKey& tag, const Place& place,
                                    long minimum, long maximum) {
  DcmElement* element = findElement(item, tag);
  if (element == nullptr || element->getLength() == 0) return std::nullopt;
  long value = 0;
  switch (element->ident()) {
    case EVR_US: {
      Uint16 v = 0;
      if (element->getUint16(v).bad()) place.fail(tag, "cannot be read");
      value = v;
      break;
    }
    case EVR_SS: {
      Sint16 v = 0;
      if (element->getSint16(v).bad()) place.fail(tag, "cannot be read");
      value = v;
      break;
    }
    case EVR_UL: {
      Uint32 v = 0;
      if (element->getUint32(v).bad()) place.fail(tag, "cannot be read");
      value = static_cast<long>(v);
      break;
    }
    case EVR_SL: {
      Sint32 v = 0;
      if (element->getSint32(v).bad()) place.fail(tag, "cannot be read");
      value = v;
      break;
    }
    case EVR_IS: {
      const std::optional<std::string> text = optionalString(item, tag, place);
      if (!text) return std::nullopt;
      const char* end = text->data() + text->size();
      // std::from_chars does not take a leading "+", which IS allows, so it is stepped over.
      const char* begin = text->data() + (!text->empty() && (*text)[0] == '+' ? 1 : 0);
      const std::from_chars_result parsed = std::from_chars(begin, end, value);
      // Parsing has to use up the whole text: "12a" and "1\2" stop early and are refused, and a
      // number too large for long sets `ec`.
      if (parsed.ec != std::errc() || parsed.ptr != end)
        place.fail(tag, "not an integer: \"" + text->substr(0, 40) + "\"");
      break;
    }
    default:
      place.fail(tag, std::string("not an integer value (VR ") +
                          DcmVR(element->ident()).getVRName() + ")");
  }
  if (value < minimum || value > maximum)
    place.fail(tag, std::to_string(value) + " is outside " + std::to_string(minimum) + ".." +
                        std::to_string(maximum));
  return value;
}

long requiredInteger(DcmItem& item, const DcmTagKey& tag, const Place& place, long minimum,
                     long maximum) {
  const std::optional<long> value = optionalInteger(item, tag, place, minimum, maximum);
  if (!value) place.fail(tag, "missing");
  return *value;
}

// All or nothing: an empty vector when there is no value, otherwise exactly `count` integers, each
// within the range.
std::vector<long> integers(DcmItem& item, const DcmTagKey& tag, const Place& place,
                           std::size_t count, long minimum, long maximum) {
  std::vector<long> values;
  const std::optional<std::string> text = optionalString(item, tag, place);
  if (!text) return values;
  const std::string range = std::to_string(minimum) + ".." + std::to_string(maximum);
  for (std::size_t begin = 0;;) {
    // After the last separator find gives npos, which min turns into the end of the text. For
    // "10\20" the parts are [0,2) and [3,5).
    const std::size_t end = std::min(text->find('\\', begin), text->size());
    const std::string part = trimmed(text->data() + begin, text->data() + end);
    const char* first = part.data() + (!part.empty() && part[0] == '+' ? 1 : 0);
    long value = 0;
    const std::from_chars_result parsed = std::from_chars(first, part.data() + part.size(), value);
    // The size test comes before the push, so a surplus value is refused as soon as it is met. An
    // empty part, as in "1\\2" or after a trailing backslash, fails as well.
    if (part.empty() || parsed.ec != std::errc() || parsed.ptr != part.data() + part.size() ||
        value < minimum || value > maximum || values.size() == count)
      place.fail(tag, "not " + std::to_string(count) + " integers " + range + ": \"" +
                          text->substr(0, 60) + "\"");
    values.push_back(value);
    if (end == text->size()) break;
    begin = end + 1;
  }
  if (values.size() != count)
    place.fail(tag, "not " + std::to_string(count) + " integers " + range + ": \"" +
                        text->substr(0, 60) + "\"");
  return values;
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Digits whose whole number a double holds exactly (below 2^53).
constexpr int kExactDigits = 15;

// Parses "[-]digits[.digits]" with at most kExactDigits digits (the form nearly every decimal
// string of a file takes): the digits as one whole number, exact in a double, divided by an exact
// power of ten is the nearest double to the text, the one std::from_chars gives. False for
// anything else, which is then left to std::from_chars.
bool parsePlainDecimal(const char* begin, const char* end, double& value, int& decimals) {
  const bool negative = begin < end && *begin == '-';
  const char* c = begin + (negative ? 1 : 0);
  std::uint64_t whole = 0;
  int digits = 0;
  decimals = 0;
  bool point = false;
  for (; c < end; ++c) {
    if (*c >= '0' && *c <= '9') {
      // A very long run of digits can wrap this unsigned number, but the digit count keeps growing
      // and such a text is turned down below.
      whole = whole * 10 + static_cast<std::uint64_t>(*c - '0');
      ++digits;
      if (point) ++decimals;
    } else if (*c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // The limit also keeps `decimals` at 15 or less, inside the table of powers. Leading zeros count
  // as digits, so a long zero-padded number merely takes the slower way.
  if (digits == 0 || digits > kExactDigits) return false;
  // "-12.50" gives whole = 1250 and decimals = 2, so 1250 / 100 = 12.5, then the sign. Negating
  // the double rather than the integer keeps "-0" as negative zero.
  value = static_cast<double>(whole) / kExactPowersOfTen[decimals];
  if (negative) value = -value;
  return true;
}

// The digits after the decimal point of the number [begin, end); -1 with an exponent.
int decimalsOf(const char* begin, const char* end) {
  // -1 stands for "no point seen yet", so digits before the point are not counted: "15" ends as 0
  // and "1.50" as 2, trailing zero included.
  int decimals = -1;
  for (const char* c = begin; c < end; ++c) {
    if (*c == 'e' || *c == 'E') return -1;
    if (*c == '.')
      decimals = 0;
    else if (decimals >= 0 && *c >= '0' && *c <= '9')
      ++decimals;
  }
  return std::max(decimals, 0);
}

// parseDecimal, also giving the digits after the decimal point (-1 with an exponent).
bool parseDecimal(const char* begin, const char* end, double& value, int& decimals) {
  while (begin < end && isPadding(*begin)) ++begin;
  while (end > begin && isPadding(end[-1])) --end;
  // One sign at most: "+" is taken off, since std::from_chars takes only "-".
  if (begin < end && *begin == '+') {
    ++begin;
    // Without this "+-5" would be read as -5, since std::from_chars accepts the minus that is
    // left.
    if (begin < end && *begin == '-') return false;
  }
  if (begin == end || *begin == '+') return false;
  if (parsePlainDecimal(begin, end, value, decimals)) return true;
  const std::from_chars_result parsed = std::from_chars(begin, end, value);
  decimals = decimalsOf(begin, end);
  // std::from_chars also reads "inf" and "nan", which the finite test refuses; the pointer test
  // refuses trailing characters.
  return parsed.ec == std::errc() && parsed.ptr == end && std::isfinite(value);
}

}  // namespace

bool parseDecimal(const char* begin, const char* end, double& value) {
  int decimals = 0;
  return parseDecimal(begin, end, value, decimals);
}

// A nonzero `count` demands exactly that many values and `maxCount` is then ignored; with 0, up to
// `maxCount` are taken. An absent or empty element gives an empty vector in both cases, so a
// caller that needs the values must check for that.
std::vector<double> decimals(DcmItem& item, const DcmTagKey& tag, const Place& place,
                             std::size_t count, std::size_t maxCount, int* mostDecimals) {
  // Set first, so that the early return for a missing element leaves a defined answer.
  if (mostDecimals != nullptr) *mostDecimals = -1;
  std::vector<double> values;
  DcmElement* element = findElement(item, tag);
  if (element == nullptr || element->getLength() == 0) return values;
  char* text = nullptr;
  Uint32 length = 0;
  if (element->ident() == EVR_UN) {
    // A decimal string too long for explicit VR's 16-bit length is stored as UN: the same text.
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).bad() || bytes == nullptr) place.fail(tag, "cannot be read");
    text = reinterpret_cast<char*>(bytes);
    length = element->getLength();
  } else if (element->ident() == EVR_DS) {
    if (element->getString(text, length).bad() || text == nullptr)
      place.fail(tag, "cannot be read");
  } else {
    place.fail(
        tag, std::string("not a decimal string (VR ") + DcmVR(element->ident()).getVRName() + ")");
  }
  const std::size_t limit = count != 0 ? count : maxCount;
  // Each value takes at least one character and a separator: reserve no more than that bounds.
  values.reserve(std::min<std::size_t>(limit, length / 2 + 1));
  const char* end = text + length;
  int most = 0;
  for (const char* begin = text;;) {
    // The search is bounded by the length because the bytes of a UN value need not end in a NUL.
    const char* stop = static_cast<const char*>(std::memchr(begin, '\\', std::size_t(end - begin)));
    if (stop == nullptr) stop = end;
    if (values.size() == limit) place.fail(tag, "more than " + std::to_string(limit) + " values");
    double value = 0;
    int places = 0;
    const bool parsed = parseDecimal(begin, stop, value, places);
    // Once a value has an exponent the result stays -1: "1.5\2.25" gives 2, "1.5\1e2\2.25" gives
    // -1.
    most = most < 0 || places < 0 ? -1 : std::max(most, places);
    if (!parsed)
      place.fail(tag, "value " + std::to_string(values.size() + 1) + " is not a finite number: \"" +
                          trimmed(begin, std::min(stop, begin + 40)) + "\"");
    values.push_back(value);
    // Tested after the push, so a trailing backslash starts one more, empty value, which is
    // refused as not a number.
    if (stop == end) break;
    begin = stop + 1;
  }
  if (count != 0 && values.size() != count)
    place.fail(tag, std::to_string(values.size()) + " values where " + std::to_string(count) +
                        " are needed");
  if (mostDecimals != nullptr) *mostDecimals = most;
  return values;
}

std::vector<double> coordinates(DcmItem& item, const DcmTagKey& tag, const Place& place,
                                std::size_t count, std::size_t maxCount, int* mostDecimals) {
  // Parsing, the count and `mostDecimals` are settled here; what is added is the limit on size, in
  // either direction.
  std::vector<double> values = decimals(item, tag, place, count, maxCount, mostDecimals);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (std::abs(values[i]) > kMaxCoordinateMm)
      place.fail(tag, "value " + std::to_string(i + 1) + " is more than " +
                          std::to_string(long(kMaxCoordinateMm)) + " mm from the origin");
  return values;
}

// Scans the text without parsing the numbers, and returns -1 where decimals would throw:
// "1.25\3\4.5" gives 2, whole numbers alone give 0, and a missing value or an exponent anywhere
// gives -1.
int mostDecimals(DcmItem& item, const DcmTagKey& tag) {
  DcmElement* element = findElement(item, tag);
  if (element == nullptr || element->getLength() == 0) return -1;
  const char* text = nullptr;
  if (element->ident() == EVR_UN) {
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).bad() || bytes == nullptr) return -1;
    text = reinterpret_cast<const char*>(bytes);
  } else {
    char* chars = nullptr;
    Uint32 length = 0;
    if (element->getString(chars, length).bad() || chars == nullptr) return -1;
    text = chars;
  }
  const char* end = text + element->getLength();
  int most = 0, current = -1;  // current: digits after the point of the value at hand, or -1
  for (const char* c = text; c < end; ++c) {
    if (*c == 'e' || *c == 'E') return -1;
    if (*c == '\\')
      current = -1;
    else if (*c == '.')
      current = 0;
    else if (current >= 0 && *c >= '0' && *c <= '9')
      most = std::max(most, ++current);
  }
  return most;
}

DcmSequenceOfItems* findSequence(DcmItem& item, const DcmTagKey& tag, const Place& place) {
  DcmElement* element = findElement(item, tag);
  if (element == nullptr) return nullptr;
  // The VR has to be checked before the cast below, which does no check of its own. A sequence
  // without items is still returned; only an absent one gives null.
  if (element->ident() != EVR_SQ)
    place.fail(tag, std::string("not a sequence (VR ") + DcmVR(element->ident()).getVRName() + ")");
  return static_cast<DcmSequenceOfItems*>(element);
}

// A DICOM decimal string holds at most 16 characters. Ten significant digits are tried first and
// one is dropped until the text fits: -1.234567891e-100 has 17 characters, so it is written with
// nine digits as -1.23456789e-100. The general format leaves off trailing zeros, so 0.5 stays
// "0.5".
std::string formatDecimal(double value) {
  char text[32];
  for (int digits = 10; digits > 0; --digits) {
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    const std::size_t length = static_cast<std::size_t>(written.ptr - text);
    if (written.ec == std::errc() && length <= 16) return std::string(text, length);
  }
  return "0";
}

}  // namespace braxcso::dicom::detail
