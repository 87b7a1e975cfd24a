#include "platform/terminal/cell_view.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "screen/cp437.h"

namespace pellamorvint {

namespace {

constexpr std::uint8_t pixelBit(int x) {
  return static_cast<std::uint8_t>(0x80u >> x);
}

// A line may be crossed or met by at most this many others inside one cell (a cross, or a
// vertical meeting two horizontals); more same-coloured pixels along it mean a thick shape,
// a glyph or a filled block, not a one-pixel line.
constexpr int maxLinesMet = 2;

// The pixels of a cell that belong to one-pixel lines running out of it.
struct LineTrace {
  std::array<std::uint8_t, cellHeight> mask{};
  CellSides leaving = 0;
  std::uint8_t colour = 0;
  bool empty() const {
    return std::all_of(mask.begin(), mask.end(), [](std::uint8_t row) { return row == 0; });
  }
};

class CellPixels {
 public:
  CellPixels(const Frame& frame, int row0, int column0)
      : frame_(frame), x0_(column0 * cellWidth), y0_(row0 * cellHeight) {}

  // Relative to the cell's top left pixel; pixels off the screen read as colour 0.
  std::uint8_t at(int x, int y) const {
    const int absoluteX = x0_ + x;
    const int absoluteY = y0_ + y;
    if (absoluteX < 0 || absoluteX >= frameWidth || absoluteY < 0 || absoluteY >= frameHeight)
      return 0;
    return frame_.at(absoluteX, absoluteY);
  }

 private:
  const Frame& frame_;
  int x0_;
  int y0_;
};

// Follows every run of one colour along each pixel row and column of the cell. A run is a line
// when it carries on into the neighbouring cell and has no same-coloured pixels beside it, but
// where other lines meet it.
LineTrace traceLines(const CellPixels& cell) {
  LineTrace trace;
  std::array<int, 16> pixelsOfColour{};
  auto keep = [&](std::uint8_t colour, int length, CellSides leaving) {
    trace.leaving |= leaving;
    pixelsOfColour[colour & 15] += length;
  };

  for (int y = 0; y < cellHeight; ++y) {
    for (int a = 0, b = 0; a < cellWidth; a = b + 1) {
      const std::uint8_t colour = cell.at(a, y);
      for (b = a; b + 1 < cellWidth && cell.at(b + 1, y) == colour;) ++b;
      if (colour == 0) continue;
      const bool left = a == 0 && cell.at(-1, y) == colour;
      const bool right = b == cellWidth - 1 && cell.at(cellWidth, y) == colour;
      if (!left && !right) continue;
      int met = 0;
      for (int x = a; x <= b; ++x)
        met += cell.at(x, y - 1) == colour || cell.at(x, y + 1) == colour;
      if (met > maxLinesMet) continue;
      for (int x = a; x <= b; ++x) trace.mask[y] |= pixelBit(x);
      keep(colour, b - a + 1,
           (left ? sides({CellSide::left}) : 0) | (right ? sides({CellSide::right}) : 0));
    }
  }
  for (int x = 0; x < cellWidth; ++x) {
    for (int a = 0, b = 0; a < cellHeight; a = b + 1) {
      const std::uint8_t colour = cell.at(x, a);
      for (b = a; b + 1 < cellHeight && cell.at(x, b + 1) == colour;) ++b;
      if (colour == 0) continue;
      const bool up = a == 0 && cell.at(x, -1) == colour;
      const bool down = b == cellHeight - 1 && cell.at(x, cellHeight) == colour;
      if (!up && !down) continue;
      int met = 0;
      for (int y = a; y <= b; ++y)
        met += cell.at(x - 1, y) == colour || cell.at(x + 1, y) == colour;
      if (met > maxLinesMet) continue;
      for (int y = a; y <= b; ++y) trace.mask[y] |= pixelBit(x);
      keep(colour, b - a + 1,
           (up ? sides({CellSide::up}) : 0) | (down ? sides({CellSide::down}) : 0));
    }
  }
  trace.colour = static_cast<std::uint8_t>(
      std::max_element(pixelsOfColour.begin(), pixelsOfColour.end()) - pixelsOfColour.begin());
  return trace;
}

bool isBoxDrawingOrBlock(char32_t character) {
  return character >= U'\u2500' && character <= U'\u259F';
}

}  // namespace

char32_t boxCharacterFor(CellSides leaving) {
  // Indexed by the set of sides: up 1, down 2, left 4, right 8.
  static constexpr char32_t byLeaving[16] = {
      U' ',      U'\u2575', U'\u2577', U'\u2502', U'\u2574', U'\u2518', U'\u2510', U'\u2524',
      U'\u2576', U'\u2514', U'\u250C', U'\u251C', U'\u2500', U'\u2534', U'\u252C', U'\u253C',
  };
  return byLeaving[leaving & 15];
}

std::size_t CellConverter::RowsHash::operator()(const Rows& rows) const {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (std::uint8_t row : rows) hash = (hash ^ row) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

CellConverter::CellConverter(const GlyphTable& glyphs) : glyphs_(glyphs) {
  // Where two codes share a bitmap, text characters win over symbols.
  std::size_t next = 0;
  auto prefer = [&](int first, int last) {
    for (int code = first; code <= last; ++code)
      preference_[next++] = static_cast<std::uint8_t>(code);
  };
  prefer(0x20, 0x7E);
  prefer(0x80, 0xFE);
  prefer(0x01, 0x1F);
  prefer(0x7F, 0x7F);
  prefer(0x00, 0x00);
  prefer(0xFF, 0xFF);
  for (std::uint8_t code : preference_) {
    Rows rows;
    std::copy(glyphs_[code], glyphs_[code] + cellHeight, rows.begin());
    codeByRows_.emplace(rows, code);
  }
}

int CellConverter::exactGlyph(const Rows& ink) const {
  const auto found = codeByRows_.find(ink);
  return found == codeByRows_.end() ? -1 : found->second;
}

int CellConverter::glyphOutsideMask(const Rows& ink, const Rows& mask) const {
  for (std::uint8_t code : preference_) {
    bool same = true;
    for (int y = 0; y < cellHeight && same; ++y) same = (glyphs_[code][y] & ~mask[y]) == ink[y];
    if (same) return code;
  }
  return -1;
}

int CellConverter::closestGlyph(const Rows& ink, const Rows& mask) const {
  int best = ' ';
  int bestDistance = cellWidth * cellHeight + 1;
  for (std::uint8_t code : preference_) {
    int distance = 0;
    for (int y = 0; y < cellHeight; ++y) {
      distance +=
          std::popcount(static_cast<unsigned>((glyphs_[code][y] ^ ink[y]) & ~mask[y] & 0xFF));
    }
    if (distance < bestDistance) {
      best = code;
      bestDistance = distance;
    }
  }
  return best;
}

TerminalCell CellConverter::convert(const Frame& frame, int row0, int column0) const {
  const CellPixels cell(frame, row0, column0);
  std::array<int, 16> pixelsOfColour{};
  Rows allInk{};
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cellWidth; ++x) {
      const std::uint8_t colour = cell.at(x, y);
      if (colour == 0) continue;
      allInk[y] |= pixelBit(x);
      ++pixelsOfColour[colour & 15];
    }
  }
  const int coloursUsed = static_cast<int>(std::count_if(
      pixelsOfColour.begin() + 1, pixelsOfColour.end(), [](int count) { return count > 0; }));
  if (coloursUsed == 0) return TerminalCell{};

  const LineTrace lines = traceLines(cell);
  Rows rest{};
  std::array<int, 16> restOfColour{};
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cellWidth; ++x) {
      const std::uint8_t colour = cell.at(x, y);
      if (colour == 0 || (lines.mask[y] & pixelBit(x))) continue;
      rest[y] |= pixelBit(x);
      ++restOfColour[colour & 15];
    }
  }

  const bool onlyLines =
      std::all_of(rest.begin(), rest.end(), [](std::uint8_t row) { return row == 0; });
  if (onlyLines) {
    // The font's own box characters written as text keep their glyph (a double line stays
    // double); any other likeness is chance: the title box's top runs exactly where "_" has
    // its stroke.
    if (coloursUsed == 1) {
      const int code = exactGlyph(allInk);
      if (code >= 0 && isBoxDrawingOrBlock(cp437ToUnicode[code])) {
        return TerminalCell{cp437ToUnicode[code], lines.colour, 0};
      }
    }
    return TerminalCell{boxCharacterFor(lines.leaving), lines.colour, 0};
  }

  const auto mostUsed = std::max_element(restOfColour.begin(), restOfColour.end());
  const auto colour = static_cast<std::uint8_t>(mostUsed - restOfColour.begin());
  const bool oneColour = *mostUsed == std::accumulate(restOfColour.begin(), restOfColour.end(), 0);
  int code = -1;
  if (oneColour) code = lines.empty() ? exactGlyph(rest) : glyphOutsideMask(rest, lines.mask);
  if (code < 0) code = closestGlyph(rest, lines.mask);
  return TerminalCell{cp437ToUnicode[code], colour, 0};
}

}  // namespace pellamorvint
