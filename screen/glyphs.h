#pragma once
// The 256 code page 437 glyphs of the EGA's 8 x 14 font, one byte per pixel row, the leftmost
// pixel in the top bit. The table is made from a packaged font when the program is built
// (screen/font/make_glyph_table.cpp) and compiled in: nothing is read at run time.

#include <cstdint>

namespace pellamorvint {

extern const std::uint8_t glyphRows[256][14];

}  // namespace pellamorvint
