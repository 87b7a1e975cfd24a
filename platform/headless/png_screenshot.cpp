#include "platform/headless/png_screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pellamorvint {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string writeFramePng(const Frame& frame, const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return "cannot write the screenshot " + path + ": " + std::strerror(errno);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "cannot write the screenshot " + path + ": out of memory";
  }
  std::vector<png_byte> row(static_cast<std::size_t>(frameWidth) * 3);
  // libpng reports its errors by longjmp; nothing with a destructor is made after this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write the screenshot " + path + ": " + std::strerror(errno ? errno : EIO);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, frameWidth, frameHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      const Rgb rgb = frame.rgbAt(x, y);
      row[static_cast<std::size_t>(x) * 3] = rgb.red;
      row[static_cast<std::size_t>(x) * 3 + 1] = rgb.green;
      row[static_cast<std::size_t>(x) * 3 + 2] = rgb.blue;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0)
    return "cannot write the screenshot " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace pellamorvint
