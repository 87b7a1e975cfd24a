#pragma once
// What one character cell of a text terminal shows for one 8 x 14 cell of the EGA frame.
//
// The terminal has no pixels, so each cell is read back into what put its pixels there:
// - a glyph of the 8 x 14 font in one colour on colour 0 becomes that code page 437 character;
// - one-pixel lines that run out of the cell (the boxes the frame draws with its path
//   language) become the box-drawing character that joins the sides the lines leave by:
//   a corner, a tee, a straight run or a cross, wherever inside the cell the line lies;
// - a glyph with a line across it (the table headers, whose box line runs along their last
//   pixel row) shows the glyph, the line's pixels left out of the comparison;
// - an empty cell is a blank; anything else shows the glyph closest to its pixels.
// Pure: no terminal is needed, so the conversion is tested on small frames.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>

#include "screen/frame.h"

namespace pellamorvint {

struct TerminalCell {
  char32_t character = U' ';
  std::uint8_t foreground = 0;  // colour numbers of the frame; a blank's foreground is 0
  std::uint8_t background = 0;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// The sides of a cell by which lines leave it.
enum class CellSide : std::uint8_t { up = 1, down = 2, left = 4, right = 8 };
using CellSides = std::uint8_t;  // a set of CellSide bits
constexpr CellSides sides(std::initializer_list<CellSide> list) {
  CellSides set = 0;
  for (CellSide side : list) set |= static_cast<CellSides>(side);
  return set;
}

// The light box-drawing character whose strokes leave by exactly these sides (half lines for
// a single side); a blank for none.
char32_t boxCharacterFor(CellSides leaving);

using GlyphTable = std::uint8_t[256][14];

class CellConverter {
 public:
  // The font the frame was drawn with: row bytes, the leftmost pixel in the top bit.
  explicit CellConverter(const GlyphTable& glyphs);

  // The cell at 0-based text row and column. Lines are followed one pixel into the
  // neighbouring cells, so a cell's view can change when a neighbour's pixels change.
  TerminalCell convert(const Frame& frame, int row0, int column0) const;

 private:
  using Rows = std::array<std::uint8_t, cellHeight>;
  struct RowsHash {
    std::size_t operator()(const Rows& rows) const;
  };

  int exactGlyph(const Rows& ink) const;
  int glyphOutsideMask(const Rows& ink, const Rows& mask) const;
  int closestGlyph(const Rows& ink, const Rows& mask) const;

  const GlyphTable& glyphs_;
  std::array<std::uint8_t, 256> preference_{};  // codes, most preferred first
  std::unordered_map<Rows, std::uint8_t, RowsHash> codeByRows_;
};

}  // namespace pellamorvint
