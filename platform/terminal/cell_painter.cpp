/*
 * Turns a pixel frame into the terminal text that brings a screen of character cells up to date.
 * On a known screen, paint() drops a cell that is outside the caller's set, has the same pixel
 * hash as last time, or converts to the same character and colours. The rest goes through
 * paintCell and setColours, which leave out cursor moves and colour codes already in force. This
 * rests on the remembered screen, cursor and colours matching the terminal, so after other output
 * forgetScreen or forgetCursorAndColours has to come before the next paint.
 */
#include "platform/terminal/cell_painter.h"

#include <algorithm>
#include <cstring>

#include "screen/cp437.h"

namespace pellamorvint {

namespace {

// Indexed by ANSI colour number, 8 to 15 being the bright ones; setColours relies on this order
// when it masks with 7.
constexpr Rgb ansiColours[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

CellSet cellsOfColumn(int column0) {
  CellSet cells;
  for (int row = 0; row < textRows; ++row)
    cells.set(static_cast<std::size_t>(Frame::cellIndex(row, column0)));
  return cells;
}

std::string rgbParameters(int selector, Rgb colour) {
  return std::to_string(selector) + ";2;" + std::to_string(colour.red) + ';' +
         std::to_string(colour.green) + ';' + std::to_string(colour.blue);
}

}  // namespace

// Takes the least squared RGB distance, and on a tie the lower number. For 00 00 55, black (0) and
// blue (4) both lie 85 x 85 = 7225 away, so the result is 0.
int nearestAnsiColour(Rgb colour) {
  auto distance = [&](const Rgb& other) {
    const int red = colour.red - other.red, green = colour.green - other.green,
              blue = colour.blue - other.blue;
    return red * red + green * green + blue * blue;
  };
  int best = 0;
  for (int index = 1; index < 16; ++index) {
    if (distance(ansiColours[index]) < distance(ansiColours[best])) best = index;
  }
  return best;
}

// Shifting by one carries a cell over a row end into the row after or before, so the masks clear
// the column where such bits land. Diagonal neighbours are left out, as cellInputHash looks only
// at pixels directly above, below and beside a cell.
CellSet withNeighbours(const CellSet& changed) {
  static const CellSet notFirstColumn = ~cellsOfColumn(0);
  static const CellSet notLastColumn = ~cellsOfColumn(textColumns - 1);
  return changed | ((changed << 1) & notFirstColumn) | ((changed >> 1) & notLastColumn) |
         (changed << textColumns) | (changed >> textColumns);
}

// The ring counts only beside ink: a line is followed out of the cell from one of its own pixels,
// never from a blank one, so the neighbours of a blank edge (a digit's right column, a glyph's
// top and bottom rows) do not change the view.
std::uint64_t cellInputHash(const Frame& frame, int row0, int column0) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  const auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
  const int x0 = column0 * cellWidth;
  const int y0 = row0 * cellHeight;
  const auto pixel = [&frame](int x, int y) -> std::uint8_t {
    return x >= 0 && x < frameWidth && y >= 0 && y < frameHeight ? frame.at(x, y) : 0;
  };
  for (int y = y0; y < y0 + cellHeight; ++y) {
    // Zeroed so that bytes not copied are the same each time; cellWidth must not exceed the 8
    // bytes of row.
    std::uint64_t row = 0;
    std::memcpy(&row, &frame.pixels[static_cast<std::size_t>(y * frameWidth + x0)], cellWidth);
    mix(row);
  }
  for (int x = x0; x < x0 + cellWidth; ++x) {
    if (frame.at(x, y0) != 0) mix(pixel(x, y0 - 1));
    if (frame.at(x, y0 + cellHeight - 1) != 0) mix(pixel(x, y0 + cellHeight));
  }
  for (int y = y0; y < y0 + cellHeight; ++y) {
    if (frame.at(x0, y) != 0) mix(pixel(x0 - 1, y));
    if (frame.at(x0 + cellWidth - 1, y) != 0) mix(pixel(x0 + cellWidth, y));
  }
  return hash;
}

CellPainter::CellPainter(TerminalCodes codes, const GlyphTable& glyphs)
    : codes_(std::move(codes)), converter_(glyphs) {}

void CellPainter::forgetScreen() {
  screenKnown_ = false;
  forgetCursorAndColours();
}

// Leaves shown_ and inputs_ valid: unchanged cells are still skipped, but the next cell written
// sends its position again.
void CellPainter::forgetCursorAndColours() {
  cursor_.reset();
  current_ = Colours{};
}

// Also rebuilds ansiOf_ while the screen is unknown, even for an equal palette, so that the first
// paint finds it filled.
void CellPainter::takePalette(const Frame& frame) {
  if (screenKnown_ && frame.palette == palette_) return;
  if (frame.palette != palette_) forgetScreen();  // every colour may look different now
  palette_ = frame.palette;
  for (int colour = 0; colour < 16; ++colour) {
    ansiOf_[static_cast<std::size_t>(colour)] =
        nearestAnsiColour(egaColourValueToRgb(palette_[static_cast<std::size_t>(colour)]));
  }
}

bool CellPainter::paint(const Frame& frame, const CellSet& cells, std::string& out) {
  takePalette(frame);
  const bool everyCell = !screenKnown_;
  for (int row = 0; row < textRows; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const auto index = static_cast<std::size_t>(Frame::cellIndex(row, column));
      if (!everyCell && !cells[index]) continue;
      const std::uint64_t input = cellInputHash(frame, row, column);
      if (!everyCell && input == inputs_[index]) continue;
      // Stored before the cells are compared, so that a pixel change that leaves the converted
      // cell as it was is not converted again next time.
      inputs_[index] = input;
      const TerminalCell cell = converter_.convert(frame, row, column);
      if (!everyCell && cell == shown_[index]) continue;
      shown_[index] = cell;
      // A cell held back here is already recorded in shown_, so rowsWithInk and
      // blankCellsAtRowStart count it too.
      if (row >= codes_.rowsShown || codes_.cellNotToWrite == std::pair{row, column}) continue;
      paintCell(row, column, cell, out);
    }
  }
  screenKnown_ = true;
  return everyCell;
}

// Blank rows above the lowest ink are included: ink in row 4 alone, counted from 0, gives 5.
int CellPainter::rowsWithInk() const {
  for (int row = textRows; row > 0; --row) {
    if (blankCellsAtRowStart(row - 1) < textColumns) return row;
  }
  return 0;
}

// A space on a background other than colour 0 counts as ink. A blank row gives textColumns, a row
// outside the screen 0.
int CellPainter::blankCellsAtRowStart(int row0) const {
  if (row0 < 0 || row0 >= textRows) return 0;
  const auto first = shown_.begin() + Frame::cellIndex(row0, 0);
  const auto ink = std::find_if(first, first + textColumns, [](const TerminalCell& cell) {
    return cell.character != U' ' || cell.background != 0;
  });
  return static_cast<int>(ink - first);
}

void CellPainter::paintCell(int row0, int column0, const TerminalCell& cell, std::string& out) {
  if (cursor_ != std::pair{row0, column0}) out += codes_.cursorTo(row0, column0);
  setColours(cell, out);
  appendUtf8(cell.character, out);
  // After the last column the cursor waits to wrap, differently on every terminal.
  if (column0 + 1 < textColumns) {
    cursor_ = std::pair{row0, column0 + 1};
  } else {
    cursor_.reset();
  }
}

void CellPainter::setColours(const TerminalCell& cell, std::string& out) {
  const bool foregroundShows = cell.character != U' ';
  if (codes_.monochrome) {
    setMonochromeAttributes(cell, out);
    return;
  }
  if (codes_.directColour) {
    std::string parameters;
    // In this mode current_ holds palette indexes, not ANSI numbers. Comparing indexes is enough
    // because a palette change clears current_ through forgetScreen.
    if (foregroundShows && current_.foreground != cell.foreground) {
      parameters = rgbParameters(38, egaColourValueToRgb(palette_[cell.foreground & 15]));
      current_.foreground = cell.foreground;
    }
    if (current_.background != cell.background) {
      if (!parameters.empty()) parameters += ';';
      parameters += rgbParameters(48, egaColourValueToRgb(palette_[cell.background & 15]));
      current_.background = cell.background;
    }
    if (!parameters.empty()) out += "\x1b[" + parameters + 'm';
    return;
  }

  int foreground = ansiOf_[cell.foreground & 15];
  int background = ansiOf_[cell.background & 15];
  if (codes_.eightColours) {
    // Backgrounds lose their brightness, so 12 becomes 4; a foreground of 12 becomes bold plus 4.
    background &= 7;
    if (foregroundShows) {
      const bool bright = foreground >= 8;
      foreground &= 7;
      if (current_.bold && !bright) {
        out += codes_.resetAttributes;  // bold has no switch of its own to turn it off
        // The reset drops the colours as well, so they count as unknown and are sent again below.
        current_ = Colours{};
      }
      if (bright && !current_.bold) {
        out += codes_.bold;
        current_.bold = true;
      }
    }
  }
  if (foregroundShows && current_.foreground != foreground) {
    out += codes_.foreground(foreground);
    current_.foreground = foreground;
  }
  if (current_.background != background) {
    out += codes_.background(background);
    current_.background = background;
  }
}

// Bold and reverse have no switches of their own to turn them off: a change of either resets
// the attributes and sets again what stays. A blank's boldness does not show, so it keeps
// whatever is in force.
void CellPainter::setMonochromeAttributes(const TerminalCell& cell, std::string& out) {
  const bool bold = cell.character != U' ' ? ansiOf_[cell.foreground & 15] >= 8 : current_.bold;
  // Every background whose nearest ANSI colour is not black shows as reverse.
  const bool reverse = ansiOf_[cell.background & 15] != 0;
  if (current_.attributesKnown && bold == current_.bold && reverse == current_.reverse) return;
  out += codes_.resetAttributes;
  if (bold) out += codes_.bold;
  if (reverse) out += codes_.reverse;
  current_.bold = bold;
  current_.reverse = reverse;
  current_.attributesKnown = true;
}

}  // namespace pellamorvint
