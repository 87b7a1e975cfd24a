#pragma once
// Reads text back from the frame's pixels, cell by cell, by matching each 8 x 14 cell against
// the glyph table, and a model of a whole expected screen (texts in colours plus box lines),
// painted from the glyph table alone, to compare a frame with cell by cell.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/frame.h"
#include "screen/glyphs.h"

namespace pellamorvint::testing {

// What a cell shows: a character, and the one colour of its ink (0 for a cell without ink).
// '?' when the cell is no glyph in one colour (a line runs through it, say).
struct CellReading {
  char character = '?';
  int colour = 0;
};

inline CellReading readCell(const Frame& frame, int row, int column) {
  const int x0 = (column - 1) * cellWidth;
  const int y0 = (row - 1) * cellHeight;
  std::array<std::uint8_t, cellHeight> ink{};
  int colour = 0;
  for (int r = 0; r < cellHeight; ++r) {
    for (int c = 0; c < cellWidth; ++c) {
      const int pixel = frame.at(x0 + c, y0 + r);
      if (pixel == 0) continue;
      if (colour != 0 && pixel != colour) return {};
      colour = pixel;
      ink[r] |= static_cast<std::uint8_t>(0x80 >> c);
    }
  }
  // Printable ASCII first, so a blank cell reads as ' ' rather than code 0 or 255.
  auto matches = [&ink](int code) {
    for (int r = 0; r < cellHeight; ++r) {
      if (glyphRows[code][r] != ink[r]) return false;
    }
    return true;
  };
  for (int code = 32; code < 127; ++code) {
    if (matches(code)) return {static_cast<char>(code), colour};
  }
  for (int code = 0; code < 256; ++code) {
    if (matches(code)) return {static_cast<char>(code), colour};
  }
  return {};
}

// The characters of `length` cells from (row, column).
inline std::string textAt(const Frame& frame, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text += readCell(frame, row, c).character;
  return text;
}

// The ink colours of `length` cells, one digit or letter per cell ('0'-'9', 'a'-'f' for 10-15),
// so that a colour fault shows in the same place as the text.
inline std::string coloursAt(const Frame& frame, int row, int column, int length) {
  std::string colours;
  for (int c = column; c < column + length; ++c)
    colours += "0123456789abcdef"[readCell(frame, row, c).colour];
  return colours;
}

// The whole screen as it should look: texts written into cells, then box lines over them.
class ExpectedScreen {
 public:
  void write(int row, int column, std::string_view text, int colour) {
    for (char c : text) cells_[index(row, column++)] = Cell{static_cast<std::uint8_t>(c), colour};
  }
  void horizontalLine(int y, int x0, int x1, int colour) {
    for (int x = x0; x <= x1; ++x) lines_.push_back({x, y, colour});
  }
  void verticalLine(int x, int y0, int y1, int colour) {
    for (int y = y0; y <= y1; ++y) lines_.push_back({x, y, colour});
  }
  void rectangle(int x0, int y0, int x1, int y1, int colour) {
    horizontalLine(y0, x0, x1, colour);
    horizontalLine(y1, x0, x1, colour);
    verticalLine(x0, y0, y1, colour);
    verticalLine(x1, y0, y1, colour);
  }

  // One line per cell that differs, saying what was expected and what the cell shows; at most
  // `limit` lines.
  std::vector<std::string> differences(const Frame& frame, std::size_t limit = 20) const {
    std::array<std::uint8_t, frameWidth * frameHeight> pixels{};
    for (int row = 1; row <= textRows; ++row) {
      for (int column = 1; column <= textColumns; ++column) paint(pixels, row, column);
    }
    for (const LinePixel& p : lines_)
      pixels[static_cast<std::size_t>(p.y * frameWidth + p.x)] =
          static_cast<std::uint8_t>(p.colour);

    std::vector<std::string> found;
    for (int row = 1; row <= textRows && found.size() < limit; ++row) {
      for (int column = 1; column <= textColumns && found.size() < limit; ++column) {
        if (!cellEqual(frame, pixels, row, column)) found.push_back(describe(frame, row, column));
      }
    }
    return found;
  }

 private:
  struct Cell {
    std::uint8_t character = ' ';
    int colour = 0;
  };
  struct LinePixel {
    int x, y, colour;
  };
  static std::size_t index(int row, int column) {
    return static_cast<std::size_t>((row - 1) * textColumns + column - 1);
  }

  void paint(std::array<std::uint8_t, frameWidth * frameHeight>& pixels, int row,
             int column) const {
    const Cell& cell = cells_[index(row, column)];
    for (int r = 0; r < cellHeight; ++r) {
      for (int c = 0; c < cellWidth; ++c) {
        const bool inked = (glyphRows[cell.character][r] >> (7 - c)) & 1;
        const int x = (column - 1) * cellWidth + c;
        const int y = (row - 1) * cellHeight + r;
        pixels[static_cast<std::size_t>(y * frameWidth + x)] =
            inked ? static_cast<std::uint8_t>(cell.colour) : 0;
      }
    }
  }

  static bool cellEqual(const Frame& frame,
                        const std::array<std::uint8_t, frameWidth * frameHeight>& pixels, int row,
                        int column) {
    for (int r = 0; r < cellHeight; ++r) {
      for (int c = 0; c < cellWidth; ++c) {
        const int x = (column - 1) * cellWidth + c;
        const int y = (row - 1) * cellHeight + r;
        if (frame.at(x, y) != pixels[static_cast<std::size_t>(y * frameWidth + x)]) return false;
      }
    }
    return true;
  }

  std::string describe(const Frame& frame, int row, int column) const {
    const Cell& cell = cells_[index(row, column)];
    const CellReading shown = readCell(frame, row, column);
    return "row " + std::to_string(row) + " column " + std::to_string(column) + ": expected " +
           name(cell.character) + " in colour " + std::to_string(cell.colour) +
           " (and any box line), shows " + name(static_cast<std::uint8_t>(shown.character)) +
           " in colour " + std::to_string(shown.colour);
  }
  static std::string name(std::uint8_t character) {
    if (character >= 32 && character < 127)
      return std::string("'") + static_cast<char>(character) + "'";
    return "code " + std::to_string(character);
  }

  std::array<Cell, textColumns * textRows> cells_{};
  std::vector<LinePixel> lines_;
};

}  // namespace pellamorvint::testing
