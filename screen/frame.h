#pragma once
// The picture of the 640 x 350 EGA screen as 4-bit colour numbers, and the record of which
// 8 x 14 character cells changed since a back-end last looked. The screen device draws into it;
// back-ends only read it and take the changed cells.

#include <array>
#include <bitset>
#include <cstdint>

namespace pellamorvint {

inline constexpr int frameWidth = 640;
inline constexpr int frameHeight = 350;
inline constexpr int cellWidth = 8;
inline constexpr int cellHeight = 14;
inline constexpr int textColumns = 80;
inline constexpr int textRows = 25;

// The 24-bit appearance of an EGA 6-bit colour value: bits 0-2 blue, green and red at two
// thirds of full intensity, bits 3-5 the same at one third.
struct Rgb {
  std::uint8_t red, green, blue;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb egaColourValueToRgb(std::uint8_t value) {
  auto level = [value](int twoThirdsBit, int oneThirdBit) {
    return static_cast<std::uint8_t>(((value >> twoThirdsBit) & 1) * 0xAA +
                                     ((value >> oneThirdBit) & 1) * 0x55);
  };
  return Rgb{level(2, 5), level(1, 4), level(0, 3)};
}

// The palette that the 640 x 350 mode loads: colour number -> EGA colour value.
inline constexpr std::array<std::uint8_t, 16> egaDefaultPalette{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

struct Frame {
  std::array<std::uint8_t, frameWidth * frameHeight> pixels{};  // colour numbers 0-15
  std::array<std::uint8_t, 16> palette = egaDefaultPalette;     // colour number -> EGA value
  std::uint8_t border = 0x00;
  // Cells (row-major, 0-based) whose pixels may differ from what a back-end last showed.
  // Back-ends clear the bits of the cells they have shown.
  std::bitset<textColumns * textRows> changedCells;

  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * frameWidth + x)];
  }
  Rgb rgbAt(int x, int y) const { return egaColourValueToRgb(palette[at(x, y)]); }
  static constexpr int cellIndex(int row0, int column0) { return row0 * textColumns + column0; }
};

}  // namespace pellamorvint
