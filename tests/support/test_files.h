#pragma once
// Reading back what a run of the program left in files: a whole text file, the lines of a CSV
// file, and a screenshot as the frame of colour numbers it shows.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen/frame.h"

namespace pellamorvint::testing {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The lines of a file that ends each line in CRLF, as RFC 4180 has it for CSV, without the CRLF;
// a line without it fails the test.
inline std::vector<std::string> readCrlfLines(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    EXPECT_FALSE(line.empty() || line.back() != '\r') << "no CRLF: " << line;
    if (!line.empty()) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A 640 x 350 PNG back to colour numbers by the EGA palette (255 for a colour not in it);
// nothing when the file is no such picture.
inline std::unique_ptr<Frame> readScreenshot(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return nullptr;
  image.format = PNG_FORMAT_RGB;
  if (image.width != frameWidth || image.height != frameHeight) {
    png_image_free(&image);
    return nullptr;
  }
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return nullptr;
  auto frame = std::make_unique<Frame>();
  for (std::size_t i = 0; i < frame->pixels.size(); ++i) {
    const Rgb pixel{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    frame->pixels[i] = 255;
    for (int colour = 0; colour < 16; ++colour) {
      if (egaColourValueToRgb(egaDefaultPalette[static_cast<std::size_t>(colour)]) == pixel) {
        frame->pixels[i] = static_cast<std::uint8_t>(colour);
      }
    }
  }
  return frame;
}

}  // namespace pellamorvint::testing
