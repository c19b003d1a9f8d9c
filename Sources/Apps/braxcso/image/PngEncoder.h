// PNG files of 8-bit grey images (through libpng), to embed a slice in a picture or send it to the
// page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace braxcso {

// The PNG file of a `width` x `height` grey image, rows top to bottom (`pixels` holds
// width * height bytes), compressed. Throws an Output Error for sizes that do not match.
std::string encodeGrayPng(int width, int height, const std::vector<std::uint8_t>& pixels);

// Standard base64 with padding.
std::string base64(const std::string& bytes);

}  // namespace braxcso
