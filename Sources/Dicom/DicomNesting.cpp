// A look at a file's element headers before DCMTK reads it: DCMTK reads nested sequences by
// recursion, so a file of a few hundred kilobytes can nest deeply enough to overflow the stack.
// The scan follows the same structure without recursion, skipping every value, and stops at the
// first thing it does not understand (DCMTK then tells what is wrong with the file).
#include <dcmtk/config/osconfig.h>  // must come first
#include <dcmtk/dcmdata/dctag.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "DicomDataset.h"
#include "DicomError.h"

namespace braxcso::dicom::detail {

namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

// An open sequence or item, and where it ends (kNoEnd for an undefined length).
struct Container {
  enum Kind { Sequence, Item, Fragments } kind;
  std::size_t end;
  bool explicitVr;
};
constexpr std::size_t kNoEnd = ~std::size_t(0);

// The file mapped read-only; empty when it cannot be mapped (then DCMTK reports the problem).
class Mapping {
 public:
  explicit Mapping(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      void* data =
          ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        _data = static_cast<const std::uint8_t*>(data);
        _size = static_cast<std::size_t>(info.st_size);
      }
    }
    ::close(fd);
  }
  ~Mapping() {
    if (_data != nullptr) ::munmap(const_cast<std::uint8_t*>(_data), _size);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const std::uint8_t* data() const { return _data; }
  std::size_t size() const { return _size; }

 private:
  const std::uint8_t* _data = nullptr;
  std::size_t _size = 0;
};

std::uint16_t u16(const std::uint8_t* p, bool big) {
  return big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}
std::uint32_t u32(const std::uint8_t* p, bool big) {
  return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                   p[3]
             : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
                   p[0];
}

bool isUpper(std::uint8_t c) {
  return c >= 'A' && c <= 'Z';
}

// VRs of explicit VR whose length field has 32 bits (after two reserved bytes).
bool hasLongLength(const std::uint8_t* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                      "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* name : kLong)
    if (vr[0] == name[0] && vr[1] == name[1]) return true;
  return false;
}

// The deepest sequence nesting of the data set in bytes [begin, size), or stops early once it
// passes `limit`. `explicitVr` and `big` are the data set's encoding.
std::size_t deepestNesting(const std::uint8_t* data, std::size_t size, std::size_t begin,
                           bool explicitVr, bool big, std::size_t limit) {
  std::vector<Container> open;
  std::size_t sequences = 0, deepest = 0;
  std::size_t pos = begin;
  auto closeEnded = [&] {
    while (!open.empty() && open.back().end != kNoEnd && pos >= open.back().end) {
      if (open.back().kind != Container::Item) --sequences;
      open.pop_back();
    }
  };
  while (pos + 8 <= size) {
    closeEnded();
    const bool inFragments = !open.empty() && open.back().kind == Container::Fragments;
    const bool explicitHere = open.empty() ? explicitVr : open.back().explicitVr;
    const std::uint16_t group = u16(data + pos, big);
    const std::uint16_t element = u16(data + pos + 2, big);
    if (group == 0xFFFE) {
      const std::uint32_t length = u32(data + pos + 4, big);
      pos += 8;
      if (element == 0xE000) {
        if (inFragments) {
          if (length == kUndefinedLength) return deepest;
          pos += length;
        } else {
          open.push_back(
              {Container::Item, length == kUndefinedLength ? kNoEnd : pos + length, explicitHere});
        }
      } else if (element == 0xE00D) {
        if (!open.empty() && open.back().kind == Container::Item) open.pop_back();
      } else if (element == 0xE0DD) {
        while (!open.empty() && open.back().kind == Container::Item) open.pop_back();
        if (!open.empty()) {
          --sequences;
          open.pop_back();
        }
      } else if (length != kUndefinedLength) {
        pos += length;
      }
      continue;
    }
    if (inFragments) return deepest;  // not an item where only items may be: leave it to DCMTK
    bool sequence = false;
    bool contentExplicit = explicitHere;
    std::uint32_t length = 0;
    if (explicitHere) {
      const std::uint8_t* vr = data + pos + 4;
      if (!isUpper(vr[0]) || !isUpper(vr[1])) return deepest;
      if (hasLongLength(vr)) {
        if (pos + 12 > size) return deepest;
        length = u32(data + pos + 8, big);
        pos += 12;
      } else {
        length = u16(data + pos + 6, big);
        pos += 8;
      }
      const bool un = vr[0] == 'U' && vr[1] == 'N';
      sequence = (vr[0] == 'S' && vr[1] == 'Q') || (un && length == kUndefinedLength);
      if (un) contentExplicit = false;  // an unknown sequence is encoded implicit VR
      if (!sequence && length == kUndefinedLength) {
        // Encapsulated pixel data: items of fragments up to a sequence delimiter.
        open.push_back({Container::Fragments, kNoEnd, explicitHere});
        ++sequences;
        continue;
      }
    } else {
      length = u32(data + pos + 4, big);
      pos += 8;
      sequence = length == kUndefinedLength || DcmTag(DcmTagKey(group, element)).getEVR() == EVR_SQ;
    }
    if (sequence) {
      open.push_back({Container::Sequence, length == kUndefinedLength ? kNoEnd : pos + length,
                      contentExplicit});
      deepest = std::max(deepest, ++sequences);
      if (deepest > limit) return deepest;
    } else {
      pos += length;
    }
  }
  return deepest;
}

// Where the data set begins and how it is encoded, after the file meta information (explicit VR
// little endian, group 0002) when there is one.
struct Start {
  std::size_t offset = 0;
  bool explicitVr = false;
  bool big = false;
  bool known = true;  // false for encodings the scan cannot follow (deflated)
};

Start datasetStart(const std::uint8_t* data, std::size_t size) {
  Start start;
  std::size_t pos = 0;
  if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) pos = 132;
  std::string syntax;
  bool meta = false;
  while (pos + 8 <= size && u16(data + pos, false) == 0x0002) {
    meta = true;
    const std::uint8_t* vr = data + pos + 4;
    if (!isUpper(vr[0]) || !isUpper(vr[1])) break;
    std::uint32_t length = 0;
    if (hasLongLength(vr)) {
      if (pos + 12 > size) break;
      length = u32(data + pos + 8, false);
      pos += 12;
    } else {
      length = u16(data + pos + 6, false);
      pos += 8;
    }
    if (length == kUndefinedLength || pos + length > size) break;
    if (u16(data + pos - (hasLongLength(vr) ? 10 : 6), false) == 0x0010)
      syntax.assign(reinterpret_cast<const char*>(data + pos), length);
    pos += length;
  }
  while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();
  start.offset = pos;
  if (meta && !syntax.empty()) {
    start.explicitVr = syntax != "1.2.840.10008.1.2";
    start.big = syntax == "1.2.840.10008.1.2.2";
    start.known = syntax != "1.2.840.10008.1.2.1.99";
  } else {
    // No meta information: DCMTK tells the encoding from the first element, as here.
    start.explicitVr = pos + 6 <= size && isUpper(data[pos + 4]) && isUpper(data[pos + 5]);
  }
  return start;
}

}  // namespace

void checkNesting(const std::filesystem::path& path, const std::string& name) {
  const Mapping file(path);
  if (file.data() == nullptr) return;
  const Start start = datasetStart(file.data(), file.size());
  if (!start.known) return;
  const std::size_t depth = deepestNesting(file.data(), file.size(), start.offset, start.explicitVr,
                                           start.big, kMaxSequenceDepth);
  if (depth > kMaxSequenceDepth)
    throw DicomError(name + ": sequences nested more than " + std::to_string(kMaxSequenceDepth) +
                     " deep; the file is not read");
}

}  // namespace braxcso::dicom::detail
