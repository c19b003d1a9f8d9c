/*
 * Encodes grey pixel bytes as a PNG in memory through libpng's simplified write API, and turns
 * bytes into base64 text. The two functions share no state. The PNG is returned as a std::string
 * of raw bytes, which is the type base64 takes, so one result can go straight into the other.
 */
#include "image/PngEncoder.h"

#include <png.h>

#include <cstring>

#include "scene/Error.h"

namespace braxcso {

std::string encodeGrayPng(int width, int height, const std::vector<std::uint8_t>& pixels) {
  // The sign tests come first because a negative size cast to size_t would turn huge. The product
  // is taken in size_t so that it does not overflow int.
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw OutputError("a grey picture needs width * height bytes");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  // The row stride of 0 tells libpng that rows follow each other without padding.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw OutputError(std::string("cannot encode the picture: ") + image.message);
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr))
    throw OutputError(std::string("cannot encode the picture: ") + image.message);
  png.resize(size);
  return png;
}

std::string base64(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left over. The single byte 0x4D gives the indices 19 and 16, hence
  // "TQ==".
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
