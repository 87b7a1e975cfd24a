#include "platform/headless/png_screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <new>
#include <vector>

namespace pellamorvint {

namespace {

// libpng reports its errors by longjmp from its error function, which must not return; the
// default one also prints to standard error, where the program says things in its own words.
[[noreturn]] void onPngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

struct Picture {
  std::string bytes;
  bool whole = true;  // false once memory ran out; no exception may cross libpng's C frames
};

void appendToPicture(png_structp png, png_bytep data, png_size_t length) {
  auto* picture = static_cast<Picture*>(png_get_io_ptr(png));
  if (!picture->whole) return;
  try {
    picture->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    picture->whole = false;
  }
}
void noFlush(png_structp) {}

// The PNG file's bytes; empty when memory runs out.
std::string encodePng(const Frame& frame) {
  Picture picture;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  std::vector<png_byte> row(static_cast<std::size_t>(frameWidth) * 3);
  // Nothing with a destructor is made between here and the last libpng call.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &picture, appendToPicture, noFlush);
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
  return picture.whole ? std::move(picture.bytes) : std::string();
}

}  // namespace

bool writeFramePng(const Frame& frame, OutputFile& file) {
  const std::string picture = encodePng(frame);
  if (picture.empty()) {
    file.fail(ENOMEM);  // libpng could not get the memory to encode the frame
    return false;
  }
  return file.write(picture);
}

std::string writeFramePng(const Frame& frame, const std::string& path) {
  std::string problem;
  std::optional<OutputFile> file = OutputFile::open(path, "screenshot", problem);
  if (!file) return problem;
  file->reportFailuresTo([&problem](const std::string& message) { problem = message; });
  writeFramePng(frame, *file);
  file->close();
  return problem;
}

void ScreenshotDisplay::beforeFinalClear(const Frame& frame) {
  shown_.beforeFinalClear(frame);
  const bool written = writeFramePng(frame, file_);
  failed_ = !file_.close() || !written;
}

}  // namespace pellamorvint
