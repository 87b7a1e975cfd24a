#include "screen/screen_device.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "model/illegal_function_call.h"
#include "screen/glyphs.h"

namespace pellamorvint {

namespace {

constexpr int centreX = frameWidth / 2;   // 320
constexpr int centreY = frameHeight / 2;  // 175
constexpr int textWindowLastRow = 24;     // rows 1-24 scroll; row 25 stands outside

bool glyphHasInk(std::uint8_t character) {
  const std::uint8_t* rows = glyphRows[character];
  return std::any_of(rows, rows + cellHeight, [](std::uint8_t row) { return row != 0; });
}

// A colour argument of plotPixel or the path's C command: 16 to 255 give 15, as on the EGA
// BIOS; anything else is refused.
int penColourFor(int colour, const std::source_location& caller) {
  if (colour < 0 || colour > 255) throw IllegalFunctionCall(caller);
  return std::min(colour, 15);
}

// Reads the path language: command letters with optional numbers, blanks ignored everywhere.
class PathReader {
 public:
  explicit PathReader(std::string_view path) {
    for (char c : path) {
      if (c != ' ') text_.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }

  bool atEnd() const { return position_ == text_.size(); }
  char nextCommand() { return text_[position_++]; }

  // The number after a command letter: an optional sign and decimal digits, taking a ";"
  // right after them. None when a letter or the end follows the command. Anything else where
  // the number would stand is refused; so is a number that the pen's 16 bits cannot hold.
  std::optional<int> number(const std::source_location& caller) {
    if (atEnd() || std::isalpha(static_cast<unsigned char>(peek()))) return std::nullopt;
    int sign = 1;
    if (peek() == '+' || peek() == '-') sign = text_[position_++] == '-' ? -1 : 1;
    if (atEnd() || !std::isdigit(static_cast<unsigned char>(peek())))
      throw IllegalFunctionCall(caller);
    long value = 0;
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(peek()))) {
      value = value * 10 + (text_[position_++] - '0');
      if (value > std::numeric_limits<std::int16_t>::max()) throw IllegalFunctionCall(caller);
    }
    if (!atEnd() && peek() == ';') ++position_;
    return static_cast<int>(sign * value);
  }

 private:
  char peek() const { return text_[position_]; }
  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace

ScreenDevice::ScreenDevice(Display& display) : display_(display) {}

void ScreenDevice::setGraphicsMode(Where caller) {
  if (graphicsMode_) return;
  if (!display_.enterGraphicsMode(frame_)) throw IllegalFunctionCall(caller);
  graphicsMode_ = true;
  frame_.pixels.fill(0);
  frame_.palette = egaDefaultPalette;
  frame_.border = 0x00;
  frame_.changedCells.set();
  cells_.fill(CellText{});
  moveCursorHome();
  textColour_ = 15;
  penColour_ = 15;
  penToCentre();
}

void ScreenDevice::clearScreen() {
  frame_.pixels.fill(0);
  frame_.changedCells.set();
  cells_.fill(CellText{});
  moveCursorHome();
  penToCentre();
  penColour_ = textColour_;
}

void ScreenDevice::setTextCursor(int row, int column, Where caller) {
  if (row < 1 || row > textRows || column < 1 || column > textColumns)
    throw IllegalFunctionCall(caller);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void ScreenDevice::setForeground(int colour, Where caller) {
  if (colour < 0 || colour > 15) throw IllegalFunctionCall(caller);
  textColour_ = colour;
}

void ScreenDevice::writeText(std::string_view text, LineBreak lineBreakAfter) {
  // A text that does not fit into the rest of the row starts on the next one, unless the
  // cursor already stands at the row's start.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 16));
  if (cursorColumn_ > 1 && cursorColumn_ + length - 1 > textColumns) lineBreak();
  for (char c : text) {
    if (cursorColumn_ > textColumns) lineBreak();
    paintCell(cursorRow_, cursorColumn_, static_cast<std::uint8_t>(c));
    ++cursorColumn_;
  }
  if (lineBreakAfter == LineBreak::yes) lineBreak();
}

void ScreenDevice::plotPixel(std::int16_t x, std::int16_t y, int colour, Where caller) {
  requireGraphicsMode(caller);
  penColour_ = penColourFor(colour, caller);
  penX_ = x;
  penY_ = y;
  setPixel(x, y, static_cast<std::uint8_t>(penColour_));
}

void ScreenDevice::drawPath(std::string_view path, Where caller) {
  requireGraphicsMode(caller);
  PathReader reader(path);
  bool noDraw = false;
  while (!reader.atEnd()) {
    const char command = reader.nextCommand();
    switch (command) {
      case 'B':
        noDraw = true;  // a C command in between leaves the mark set
        break;
      case 'C': {
        const std::optional<int> colour = reader.number(caller);
        if (!colour) throw IllegalFunctionCall(caller);
        penColour_ = penColourFor(*colour, caller);
        break;
      }
      case 'U':
      case 'D':
      case 'L':
      case 'R': {
        const int distance = reader.number(caller).value_or(1);
        int targetX = penX_;
        int targetY = penY_;
        if (command == 'U') targetY -= distance;
        if (command == 'D') targetY += distance;
        if (command == 'L') targetX -= distance;
        if (command == 'R') targetX += distance;
        // The pen is two signed 16-bit numbers; a move past their range is refused.
        constexpr int lowest = std::numeric_limits<std::int16_t>::min();
        constexpr int highest = std::numeric_limits<std::int16_t>::max();
        if (targetX < lowest || targetX > highest || targetY < lowest || targetY > highest) {
          throw IllegalFunctionCall(caller);
        }
        if (!noDraw) drawLine(penX_, penY_, targetX, targetY);
        penX_ = targetX;
        penY_ = targetY;
        noDraw = false;
        break;
      }
      default:
        throw IllegalFunctionCall(caller);
    }
  }
}

void ScreenDevice::restoreStartMode() {
  if (!graphicsMode_) return;  // nothing was switched: the start-up display still shows
  graphicsMode_ = false;
  display_.restoreStartMode();
}

void ScreenDevice::present() {
  if (graphicsMode_) display_.present(frame_);
}

void ScreenDevice::beforeFinalClear() {
  if (graphicsMode_) display_.beforeFinalClear(frame_);
}

void ScreenDevice::lineBreak() {
  cursorColumn_ = 1;
  if (cursorRow_ < textWindowLastRow) {
    ++cursorRow_;
    return;
  }
  scrollTextWindow();
  cursorRow_ = textWindowLastRow;  // from row 25 too: the break lands on the window's last row
}

void ScreenDevice::scrollTextWindow() {
  // Pixel rows of text rows 2-24 move up one text row; row 24 becomes colour 0; row 25 and
  // everything outside the window stay.
  auto rowStart = [this](int row) {
    return frame_.pixels.begin() + (row - 1) * cellHeight * frameWidth;
  };
  std::copy(rowStart(2), rowStart(textWindowLastRow + 1), rowStart(1));
  std::fill(rowStart(textWindowLastRow), rowStart(textWindowLastRow + 1), std::uint8_t{0});
  const auto cellRowStart = [this](int row) { return cells_.begin() + (row - 1) * textColumns; };
  std::copy(cellRowStart(2), cellRowStart(textWindowLastRow + 1), cellRowStart(1));
  std::fill(cellRowStart(textWindowLastRow), cellRowStart(textWindowLastRow + 1), CellText{});
  for (int i = 0; i < textWindowLastRow * textColumns; ++i)
    frame_.changedCells.set(static_cast<std::size_t>(i));
}

void ScreenDevice::paintCell(int row, int column, std::uint8_t character) {
  static const auto inked = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
      table[static_cast<std::size_t>(c)] = glyphHasInk(static_cast<std::uint8_t>(c));
    return table;
  }();
  const std::uint8_t colour = inked[character] ? static_cast<std::uint8_t>(textColour_) : 0;
  const int index = Frame::cellIndex(row - 1, column - 1);
  CellText& cell = cells_[static_cast<std::size_t>(index)];
  if (cell.known &&
      (cell.character == character || (!inked[character] && !inked[cell.character])) &&
      cell.colour == colour) {
    return;  // the cell already shows exactly this
  }
  cell = CellText{character, colour, true};
  const std::uint8_t* glyph = glyphRows[character];
  std::uint8_t* pixel = &frame_.pixels[static_cast<std::size_t>(
      (row - 1) * cellHeight * frameWidth + (column - 1) * cellWidth)];
  for (int r = 0; r < cellHeight; ++r, pixel += frameWidth) {
    for (int c = 0; c < cellWidth; ++c) pixel[c] = ((glyph[r] >> (7 - c)) & 1) ? colour : 0;
  }
  frame_.changedCells.set(static_cast<std::size_t>(index));
}

void ScreenDevice::setPixel(int x, int y, std::uint8_t colour) {
  if (x < 0 || x >= frameWidth || y < 0 || y >= frameHeight) return;
  std::uint8_t& pixel = frame_.pixels[static_cast<std::size_t>(y * frameWidth + x)];
  if (pixel == colour) return;
  pixel = colour;
  const int index = Frame::cellIndex(y / cellHeight, x / cellWidth);
  cells_[static_cast<std::size_t>(index)].known = false;
  frame_.changedCells.set(static_cast<std::size_t>(index));
}

void ScreenDevice::drawLine(int x0, int y0, int x1, int y1) {
  // Only axis-parallel lines occur; both end points are drawn.
  const std::uint8_t colour = static_cast<std::uint8_t>(penColour_);
  if (y0 == y1) {
    const int from = std::max(std::min(x0, x1), 0);
    const int to = std::min(std::max(x0, x1), frameWidth - 1);
    for (int x = from; x <= to; ++x) setPixel(x, y0, colour);
  } else {
    const int from = std::max(std::min(y0, y1), 0);
    const int to = std::min(std::max(y0, y1), frameHeight - 1);
    for (int y = from; y <= to; ++y) setPixel(x0, y, colour);
  }
}

void ScreenDevice::moveCursorHome() {
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void ScreenDevice::penToCentre() {
  penX_ = centreX;
  penY_ = centreY;
}

void ScreenDevice::requireGraphicsMode(Where caller) const {
  if (!graphicsMode_) throw IllegalFunctionCall(caller);
}

}  // namespace pellamorvint
