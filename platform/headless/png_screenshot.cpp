#include "platform/headless/png_screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/headless/libpng_functions.h"

namespace pellamorvint {

namespace {

// Set before libpng's first call: its callbacks reach it through here.
const Libpng* png = nullptr;

// libpng reports its errors by longjmp from its error function, which must not return; the
// default one also prints to standard error, where the program says things in its own words.
[[noreturn]] void onPngError(png_structp writer, png_const_charp) {
  png->png_longjmp(writer, 1);
  std::abort();  // not reached: png_longjmp does not return, which its pointer does not say
}
void onPngWarning(png_structp, png_const_charp) {}

struct Picture {
  std::string bytes;
  bool whole = true;  // false once memory ran out; no exception may cross libpng's C frames
};

void appendToPicture(png_structp writer, png_bytep data, png_size_t length) {
  auto* picture = static_cast<Picture*>(png->png_get_io_ptr(writer));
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
  png_structp writer =
      png->png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  png_infop info = writer ? png->png_create_info_struct(writer) : nullptr;
  if (!info) {
    png->png_destroy_write_struct(&writer, nullptr);
    return {};
  }
  std::vector<png_byte> row(static_cast<std::size_t>(frameWidth) * 3);
  // Nothing with a destructor is made between here and the last libpng call. (This is libpng's
  // png_jmpbuf, written out for the function bound at run time.)
  if (setjmp(*png->png_set_longjmp_fn(writer, std::longjmp, sizeof(std::jmp_buf)))) {
    png->png_destroy_write_struct(&writer, &info);
    return {};
  }
  png->png_set_write_fn(writer, &picture, appendToPicture, noFlush);
  png->png_set_IHDR(writer, info, frameWidth, frameHeight, 8, PNG_COLOR_TYPE_RGB,
                    PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png->png_write_info(writer, info);
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      const Rgb rgb = frame.rgbAt(x, y);
      row[static_cast<std::size_t>(x) * 3] = rgb.red;
      row[static_cast<std::size_t>(x) * 3 + 1] = rgb.green;
      row[static_cast<std::size_t>(x) * 3 + 2] = rgb.blue;
    }
    png->png_write_row(writer, row.data());
  }
  png->png_write_end(writer, nullptr);
  png->png_destroy_write_struct(&writer, &info);
  return picture.whole ? std::move(picture.bytes) : std::string();
}

}  // namespace

bool writeFramePng(const Frame& frame, OutputFile& file) {
  std::string notLoaded;
  if (!png) png = loadedLibrary<Libpng>(notLoaded);
  if (!png) {
    file.fail(notLoaded);
    return false;
  }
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
