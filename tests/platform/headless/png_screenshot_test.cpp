/*
 * Writes frames of palette indices as PNG files, reads them back with libpng as plain RGB and
 * compares size and colours. A decode that fails leaves the size at 0 x 0, so a test must check
 * width and height before it reads a pixel. The writer returns its error as text, empty on
 * success.
 */
#include "platform/headless/png_screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace pellamorvint {
namespace {

struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  std::vector<png_byte> rgb;
  Rgb at(int x, int y) const {
    // Rows follow each other without padding, three bytes a pixel: (639, 349) at width 640 starts
    // at byte 671997.
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

DecodedPng decode(const std::string& path) {
  DecodedPng decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return decoded;
  // Set before the resize, since PNG_IMAGE_SIZE works from the format.
  image.format = PNG_FORMAT_RGB;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) {
    decoded.width = image.width;
    decoded.height = image.height;
  }
  return decoded;
}

std::string temporaryPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
}

TEST(Screenshot, IsThe640By350FrameInTheEgaPalette) {
  Frame frame;
  for (int colour = 0; colour < 16; ++colour)
    frame.pixels[static_cast<std::size_t>(colour)] = static_cast<std::uint8_t>(colour);
  frame.pixels[static_cast<std::size_t>(349 * frameWidth + 639)] = 6;
  const std::string path = temporaryPath("-frame.png");
  ASSERT_EQ(writeFramePng(frame, path), "");
  const DecodedPng png = decode(path);
  // Removed before the size checks, which can leave the test early.
  std::remove(path.c_str());
  ASSERT_EQ(png.width, 640u);
  ASSERT_EQ(png.height, 350u);
  const Rgb expected[16] = {
      {0, 0, 0},          {0, 0, 0xAA},       {0, 0xAA, 0},       {0, 0xAA, 0xAA},
      {0xAA, 0, 0},       {0xAA, 0, 0xAA},    {0xAA, 0x55, 0},    {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
  for (int colour = 0; colour < 16; ++colour)
    EXPECT_EQ(png.at(colour, 0), expected[colour]) << colour;
  EXPECT_EQ(png.at(639, 349), (Rgb{0xAA, 0x55, 0}));
}

TEST(Screenshot, AnUnwritablePathIsReportedByName) {
  EXPECT_EQ(writeFramePng(Frame{}, "/nonexistent-folder/s.png"),
            "cannot write the screenshot /nonexistent-folder/s.png: No such file or directory");
  // On Linux /dev/full opens but fails each write, so this error comes after the open.
  EXPECT_NE(writeFramePng(Frame{}, "/dev/full"), "");
}

}  // namespace
}  // namespace pellamorvint
