/*
 * Builds a grey PNG in memory without compressing it, and turns byte strings into base64 text.
 * encodeGrayPng lays out the scanlines, wraps them in a zlib stream of stored blocks with an
 * Adler-32 checksum, and passes that stream to putChunk, which frames it with a length and a CRC.
 * Strings serve as byte buffers throughout, so zero bytes inside them are data.
 */
#include "PngEncoder.h"

#include <algorithm>
#include <array>

namespace braxcso {

namespace {

// Largest payload of one stored deflate block.
constexpr std::size_t kMaxStoredBlockBytes = 65535;
constexpr std::uint32_t kAdlerModulus = 65521;
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

// Table-driven CRC-32, low bit first, over the bytes from `begin` to the end. The table is built
// on the first call and then reused.
std::uint32_t crc32(const std::string& bytes, std::size_t begin) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = begin; i < bytes.size(); ++i)
    c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putUint32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xFFu));
  out.push_back(static_cast<char>((v >> 16) & 0xFFu));
  out.push_back(static_cast<char>((v >> 8) & 0xFFu));
  out.push_back(static_cast<char>(v & 0xFFu));
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  putUint32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and data but not the length, so its start is marked after the length
  // is written.
  const std::size_t crcBegin = out.size();
  out += type;
  out += data;
  putUint32(out, crc32(out, crcBegin));
}

}  // namespace

std::string encodeGrayPng(int width, int height, const std::vector<std::uint8_t>& pixels) {
  // Scanlines, each led by filter type 0 (none).
  std::string raw;
  // Widened before adding and multiplying, so the size is not computed in int.
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(pixels.data()) + static_cast<std::size_t>(y) * width,
               static_cast<std::size_t>(width));
  }
  // zlib stream of stored blocks.
  std::string z;
  // These two bytes read as 0x7801, a multiple of 31 as the zlib header check requires.
  z.push_back('\x78');
  z.push_back('\x01');
  std::size_t pos = 0;
  // The body runs at least once, so even empty data gets a final block. A 300 x 300 image has
  // 90300 raw bytes: one block of 65535 flagged 0, then one of 24765 flagged 1.
  do {
    const std::size_t n = std::min(kMaxStoredBlockBytes, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? '\x01' : '\x00');
    // Length, then its complement, both low byte first, unlike PNG's own fields: 24765 (0x60BD) is
    // written BD 60 42 9F.
    z.push_back(static_cast<char>(n & 0xFFu));
    z.push_back(static_cast<char>((n >> 8) & 0xFFu));
    z.push_back(static_cast<char>(~n & 0xFFu));
    z.push_back(static_cast<char>((~n >> 8) & 0xFFu));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  // Adler-32 runs over the scanlines, not the block headers. Raw bytes 00 05 give a = 6, b = 7,
  // stored as 00 07 00 06.
  std::uint32_t a = 1, b = 0;
  for (char c : raw) {
    a = (a + static_cast<std::uint8_t>(c)) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  putUint32(z, (b << 16) | a);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putUint32(header, static_cast<std::uint32_t>(width));
  putUint32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, where a plain C string would end.
  header +=
      std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, deflate, no filter, no interlace
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", z);
  putChunk(png, "IEND", "");
  return png;
}

std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Comparing i + 2 avoids subtracting from an unsigned size, which would wrap for inputs under
  // two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts stop a negative char from sign-extending over the neighbouring bytes.
    const std::uint32_t v = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain, and the missing ones count as zero bits: "M" becomes "TQ==" and "Ma"
  // becomes "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace braxcso
