// PNG pictures and their base64 text, against known encodings and read back through libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/PngEncoder.h"
#include "scene/Error.h"

namespace braxcso {
namespace {

TEST(PngEncoder, Base64MatchesKnownEncodings) {
  struct Case {
    const char* bytes;
    const char* encoded;
  } cases[] = {
      {"", ""},         // empty input
      {"f", "Zg=="},    // one byte: two padding characters
      {"fo", "Zm8="},   // two bytes: one padding character
      {"foo", "Zm9v"},  // a whole group
      {"foob", "Zm9vYg=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64(c.bytes), c.encoded) << c.bytes;
}

// What libpng reads back from an encoded picture: the same size and the same bytes.
TEST(PngEncoder, PicturesReadBackUnchanged) {
  struct Case {
    const char* what;
    int width, height;
  } cases[] = {{"one pixel", 1, 1}, {"one row", 7, 1}, {"one column", 1, 5}, {"a slice", 256, 93}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width * c.height));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
    const std::string png = encodeGrayPng(c.width, c.height, pixels);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << c.what;
    image.format = PNG_FORMAT_GRAY;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(c.width)) << c.what;
    EXPECT_EQ(image.height, static_cast<png_uint_32>(c.height)) << c.what;
    std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << c.what;
    EXPECT_EQ(back, pixels) << c.what;
  }
  EXPECT_THROW(encodeGrayPng(2, 2, {1, 2, 3}), OutputError);
}

// A stroke whose points lie so far out that their device positions are infinite: the picture
// leaves those points out rather than writing "inf" into its attributes.

}  // namespace
}  // namespace braxcso
