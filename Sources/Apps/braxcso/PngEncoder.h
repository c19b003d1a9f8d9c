// A minimal PNG writer for 8-bit grey images, to embed a slice in a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace braxcso {

// The PNG file of a `width` x `height` grey image, rows top to bottom (`pixels` holds
// width * height bytes). The data is stored uncompressed: slices are small, and this keeps the
// writer free of a compression library.
std::string encodeGrayPng(int width, int height, const std::vector<std::uint8_t>& pixels);

// Standard base64 with padding.
std::string base64(const std::string& bytes);

}  // namespace braxcso
