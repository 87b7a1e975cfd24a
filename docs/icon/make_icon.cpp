// Makes the desktop icon from a screenshot of the program's own screen: the 640 x 350 frame as
// an EGA monitor showed it, 4:3 and so with pixels taller than wide, in a thin dark-grey bezel,
// centred on a transparent square of the icon's size.
//
//   make_icon SCREEN.png SIZE ICON.png
//
// Each icon pixel is the exact area average of the screen pixels it covers, taken in linear light:
// the screen is thin bright strokes on black, and an average of the sRGB codes would make it far
// darker at 48 pixels than it looks on the monitor. Run at build time, so the icon always shows
// the screen that this build draws.

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<float> linearRgb;  // width × height × 3, linear light 0 to 1
};

float linearFromSrgb(int code) {
  const double c = code / 255.0;
  return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

png_byte srgbFromLinear(double value) {
  const double c = value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
  return static_cast<png_byte>(std::lround(std::fmin(std::fmax(c, 0.0), 1.0) * 255.0));
}

bool readScreen(const char* path, Image& screen) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) {
    std::fprintf(stderr, "make_icon: cannot read %s: %s\n", path, png.message);
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot decode %s: %s\n", path, png.message);
    return false;
  }
  screen.width = static_cast<int>(png.width);
  screen.height = static_cast<int>(png.height);
  screen.linearRgb.resize(rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) screen.linearRgb[i] = linearFromSrgb(rgb[i]);
  return true;
}

// How much of each source pixel falls into each of `target` equal cells spanning `source` pixels:
// for target cell t, a list of (source index, fraction of the cell).
std::vector<std::vector<std::pair<int, double>>> coverage(int source, int target) {
  std::vector<std::vector<std::pair<int, double>>> cells(static_cast<std::size_t>(target));
  const double step = static_cast<double>(source) / target;
  for (int t = 0; t < target; ++t) {
    const double begin = t * step;
    const double end = (t + 1) * step;
    for (int s = static_cast<int>(begin); s < source && s < end; ++s) {
      const double covered = std::fmin(end, s + 1.0) - std::fmax(begin, static_cast<double>(s));
      if (covered > 0) cells[static_cast<std::size_t>(t)].push_back({s, covered / step});
    }
  }
  return cells;
}

constexpr png_byte bezelGrey = 0x55;  // EGA colour 8, dark grey

std::vector<png_byte> makeIcon(const Image& screen, int size) {
  std::vector<png_byte> rgba(static_cast<std::size_t>(size) * size * 4, 0);  // transparent
  const int bezel = size >= 64 ? size / 32 : 1;
  const int shownWidth = size - 2 * bezel;
  const int shownHeight = static_cast<int>(std::lround(shownWidth * 3.0 / 4.0));
  const int left = bezel;
  const int top = (size - shownHeight) / 2;

  for (int y = top - bezel; y < top + shownHeight + bezel; ++y) {
    for (int x = 0; x < size; ++x) {
      png_byte* pixel = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = bezelGrey;
      pixel[3] = 255;
    }
  }

  const auto columns = coverage(screen.width, shownWidth);
  const auto rows = coverage(screen.height, shownHeight);
  for (int y = 0; y < shownHeight; ++y) {
    for (int x = 0; x < shownWidth; ++x) {
      double sum[3] = {0, 0, 0};
      for (const auto& [sy, wy] : rows[static_cast<std::size_t>(y)]) {
        for (const auto& [sx, wx] : columns[static_cast<std::size_t>(x)]) {
          const float* source =
              &screen.linearRgb[(static_cast<std::size_t>(sy) * screen.width + sx) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += source[c] * wx * wy;
        }
      }
      png_byte* pixel = &rgba[(static_cast<std::size_t>(top + y) * size + left + x) * 4];
      for (int c = 0; c < 3; ++c) pixel[c] = srgbFromLinear(sum[c]);
      pixel[3] = 255;
    }
  }
  return rgba;
}

bool writeIcon(const char* path, int size, const std::vector<png_byte>& rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(size);
  png.height = static_cast<png_uint_32>(size);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path, 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path, png.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_icon SCREEN.png SIZE ICON.png\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s is not from 16 to 1024\n", argv[2]);
    return 2;
  }
  Image screen;
  if (!readScreen(argv[1], screen)) return 1;
  return writeIcon(argv[3], size, makeIcon(screen, size)) ? 0 : 1;
}
