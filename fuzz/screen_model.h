#pragma once
// A second, deliberately plain account of the screen rules, for the fuzz targets to hold the
// screen device against: every call repaints what the rules say, with no cell cache, no
// changed-cell record and no shortcuts. Where the two disagree on any pixel, the cursor, the pen
// or whether a call is refused, one of them is wrong.
//
// The choices the rules leave open are taken as the device takes them: a colour outside 0-255
// is refused, a path number above 32767 is refused, and so is a move that takes the pen past
// its two signed 16-bit numbers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "screen/frame.h"
#include "screen/glyphs.h"

namespace pellamorvint::fuzzing {

class ScreenModel {
 public:
  // False when the call is refused (the device raises its failure then).
  bool setGraphicsMode(bool displayOffersMode) {
    if (graphics) return true;
    if (!displayOffersMode) return false;
    graphics = true;
    fill();
    row = column = 1;
    textColour = penColour = 15;
    penX = 320;
    penY = 175;
    return true;
  }

  void restoreStartMode() { graphics = false; }

  void clearScreen() {
    fill();
    row = column = 1;
    penX = 320;
    penY = 175;
    penColour = textColour;
  }

  bool setTextCursor(int newRow, int newColumn) {
    if (newRow < 1 || newRow > 25 || newColumn < 1 || newColumn > 80) return false;
    row = newRow;
    column = newColumn;
    return true;
  }

  bool setForeground(int colour) {
    if (colour < 0 || colour > 15) return false;
    textColour = colour;
    return true;
  }

  void writeText(std::string_view text, bool lineBreakAfter) {
    if (column > 1 && column + static_cast<long long>(text.size()) - 1 > 80) lineBreak();
    for (char c : text) {
      if (column == 81) lineBreak();
      paintCell(static_cast<std::uint8_t>(c));
      ++column;
    }
    if (lineBreakAfter) lineBreak();
  }

  bool plotPixel(int x, int y, int colour) {
    if (!graphics || colour < 0 || colour > 255) return false;
    penColour = std::min(colour, 15);
    penX = x;
    penY = y;
    put(x, y);
    return true;
  }

  bool drawPath(std::string_view path) {
    if (!graphics) return false;
    std::string text;
    for (char c : path) {
      if (c == ' ') continue;
      text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::size_t at = 0;
    bool noDraw = false;
    while (at < text.size()) {
      const char command = text[at++];
      if (command == 'B') {
        noDraw = true;
        continue;
      }
      if (command != 'C' && command != 'U' && command != 'D' && command != 'L' && command != 'R')
        return false;
      long long n = 1;
      const bool numberFollows = at < text.size() && !(text[at] >= 'A' && text[at] <= 'Z');
      if (numberFollows) {
        long long sign = 1;
        if (text[at] == '+' || text[at] == '-') sign = text[at++] == '-' ? -1 : 1;
        if (at == text.size() || text[at] < '0' || text[at] > '9') return false;
        n = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          n = n * 10 + (text[at++] - '0');
          if (n > 32767) return false;
        }
        if (at < text.size() && text[at] == ';') ++at;
        n *= sign;
      } else if (command == 'C') {
        return false;  // C needs its number
      }
      if (command == 'C') {
        if (n < 0 || n > 255) return false;
        penColour = static_cast<int>(std::min<long long>(n, 15));
        continue;
      }
      long long toX = penX, toY = penY;
      if (command == 'U') toY -= n;
      if (command == 'D') toY += n;
      if (command == 'L') toX -= n;
      if (command == 'R') toX += n;
      if (toX < -32768 || toX > 32767 || toY < -32768 || toY > 32767) return false;
      if (!noDraw) line(penX, penY, static_cast<int>(toX), static_cast<int>(toY));
      penX = static_cast<int>(toX);
      penY = static_cast<int>(toY);
      noDraw = false;
    }
    return true;
  }

  std::array<std::uint8_t, frameWidth * frameHeight> pixels{};
  // The pixel rows touched since the caller last reset them (empty when first > last).
  int touchedFirstRow = frameHeight, touchedLastRow = -1;
  bool graphics = false;
  int row = 1, column = 1, textColour = 15;
  int penX = 320, penY = 175, penColour = 15;

 private:
  void touch(int firstRow, int lastRow) {
    touchedFirstRow = std::min(touchedFirstRow, firstRow);
    touchedLastRow = std::max(touchedLastRow, lastRow);
  }

  void fill() {
    pixels.fill(0);
    touch(0, frameHeight - 1);
  }

  void put(int x, int y) {
    if (x < 0 || x >= frameWidth || y < 0 || y >= frameHeight) return;
    pixels[y * frameWidth + x] = static_cast<std::uint8_t>(penColour);
    touch(y, y);
  }

  // Every pixel of the rectangle spanned by the two ends (a line, as moves are axis-parallel),
  // ends included; only the part on the screen is visited.
  void line(int x0, int y0, int x1, int y1) {
    for (int x = std::max(std::min(x0, x1), 0); x <= std::min(std::max(x0, x1), frameWidth - 1);
         ++x) {
      for (int y = std::max(std::min(y0, y1), 0); y <= std::min(std::max(y0, y1), frameHeight - 1);
           ++y)
        put(x, y);
    }
  }

  void paintCell(std::uint8_t character) {
    touch((row - 1) * cellHeight, row * cellHeight - 1);
    for (int r = 0; r < cellHeight; ++r) {
      for (int c = 0; c < cellWidth; ++c) {
        const bool ink = (glyphRows[character][r] >> (7 - c)) & 1;
        pixels[((row - 1) * cellHeight + r) * frameWidth + (column - 1) * cellWidth + c] =
            ink ? static_cast<std::uint8_t>(textColour) : 0;
      }
    }
  }

  void lineBreak() {
    column = 1;
    if (row < 24) {
      ++row;
      return;
    }
    // Text rows 2-24 move up one row, row 24 is cleared, row 25 stays.
    std::copy(pixels.begin() + 14 * frameWidth, pixels.begin() + 336 * frameWidth, pixels.begin());
    std::fill(pixels.begin() + 322 * frameWidth, pixels.begin() + 336 * frameWidth,
              std::uint8_t{0});
    touch(0, 335);
    row = 24;
  }
};

}  // namespace pellamorvint::fuzzing
