// Build-time tool: rasterises the 256 code page 437 glyphs of an 8 x 14 pixel font into a C++
// table of row bytes (leftmost pixel in the top bit), so the program carries its font and reads
// no file at run time.
//
// The EGA 8 x 14 font of Debian's fonts-pc has 1600 units per em and an advance of 800: a pixel
// size of 16 gives cells exactly 8 wide and 14 high (ascender 11, descender 3), so ink goes to
// row 11 - bitmap_top + r and column bitmap_left + c. (A pixel size of 14 breaks the glyphs.)
// The build fails on a glyph that is missing or does not fit the cell.
//
//   make_glyph_table FONT.ttf OUTPUT.cpp

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "screen/cp437.h"

namespace {

constexpr int glyphWidth = 8;
constexpr int glyphHeight = 14;
constexpr int pixelSize = 16;
constexpr int baselineRow = 11;

using GlyphRows = std::array<std::uint8_t, glyphHeight>;

bool fail(const std::string& message) {
  std::cerr << "make_glyph_table: " << message << '\n';
  return false;
}

bool rasterise(FT_Face face, int code, GlyphRows& rows) {
  rows.fill(0);
  // Code 0 is a blank cell on the PC; the font has no glyph for U+0000.
  if (code == 0) return true;
  const char32_t unicode = pellamorvint::cp437ToUnicode[static_cast<std::size_t>(code)];
  const FT_UInt index = FT_Get_Char_Index(face, unicode);
  if (index == 0) return fail("the font has no glyph for code " + std::to_string(code));
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return fail("cannot render the glyph of code " + std::to_string(code));
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (slot->advance.x >> 6 != glyphWidth) {
    return fail("the glyph of code " + std::to_string(code) + " is not 8 pixels wide");
  }
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    for (unsigned c = 0; c < bitmap.width; ++c) {
      const unsigned char* line = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
      if (((line[c / 8] >> (7 - c % 8)) & 1) == 0) continue;
      const int y = baselineRow - slot->bitmap_top + static_cast<int>(r);
      const int x = slot->bitmap_left + static_cast<int>(c);
      if (y < 0 || y >= glyphHeight || x < 0 || x >= glyphWidth) {
        return fail("the glyph of code " + std::to_string(code) + " does not fit an 8 x 14 cell");
      }
      rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return true;
}

bool writeTable(const std::string& path, const std::array<GlyphRows, 256>& glyphs) {
  std::ofstream out(path);
  if (!out) return fail("cannot write " + path);
  out << "// Made at build time by make_glyph_table from the EGA 8 x 14 font; do not edit.\n"
         "#include \"screen/glyphs.h\"\n\n"
         "namespace pellamorvint {\n\n"
         "const std::uint8_t glyphRows[256][14] = {\n";
  char hex[8];
  for (int code = 0; code < 256; ++code) {
    out << "    {";
    for (int r = 0; r < glyphHeight; ++r) {
      std::snprintf(hex, sizeof hex, "0x%02X",
                    glyphs[static_cast<std::size_t>(code)][static_cast<std::size_t>(r)]);
      out << hex << (r + 1 < glyphHeight ? ", " : "");
    }
    out << "},  // " << code << '\n';
  }
  out << "};\n\n}  // namespace pellamorvint\n";
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_glyph_table FONT.ttf OUTPUT.cpp\n";
    return 2;
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType"), 1;
  bool ok = FT_New_Face(library, argv[1], 0, &face) == 0 ||
            fail(std::string("cannot open the font ") + argv[1] + " (install Debian's fonts-pc)");
  ok = ok && (FT_Set_Pixel_Sizes(face, 0, pixelSize) == 0 || fail("cannot set the pixel size"));
  std::array<GlyphRows, 256> glyphs{};
  for (int code = 0; ok && code < 256; ++code)
    ok = rasterise(face, code, glyphs[static_cast<std::size_t>(code)]);
  ok = ok && writeTable(argv[2], glyphs);
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!ok) std::remove(argv[2]);
  return ok ? 0 : 1;
}
