#pragma once
// Turns cells of the frame into the bytes that make a terminal show them, sending only cells
// whose view differs from what the terminal shows already. Colours are the frame's own palette
// as 24-bit SGR where the terminal has it, else the nearest of the 16 ANSI colours (on a
// terminal of 8 colours the bright ones as bold), and on a terminal without colours (or with
// NO_COLOR) bright as bold and lit backgrounds as reverse video. Rows that the terminal lacks
// are followed but not sent, so that the back-end can tell whether anything is drawn there.
// Pure: the terminal's control strings come in as plain text, so the bytes are tested without
// a terminal.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/terminal/cell_view.h"
#include "screen/frame.h"

namespace pellamorvint {

using CellSet = std::bitset<textColumns * textRows>;

// The 16 ANSI colours as the PC's VGA shows them (ANSI order: black, red, green, yellow, blue,
// magenta, cyan, white, then the bright ones), and the nearest of them to any colour.
int nearestAnsiColour(Rgb colour);

// The cells whose view may change when `changed` cells changed: they and their four
// neighbours, since a line is followed one pixel into the next cell.
CellSet withNeighbours(const CellSet& changed);

// A hash of all that a cell's view is made from: its 8 x 14 pixels and the ring of pixels around
// them. A cell whose hash is as at its last conversion shows what it showed then, so a paint
// converts only the cells whose pixels, or whose neighbours' edges, really changed (most of the
// neighbours of a changed digit do not), and converting is what painting costs most.
std::uint64_t cellInputHash(const Frame& frame, int row0, int column0);

// The control strings of one terminal.
struct TerminalCodes {
  std::function<std::string(int row0, int column0)> cursorTo;
  std::function<std::string(int ansiColour)> foreground, background;  // 0-15, or 0-7 on 8 colours
  std::string resetAttributes;
  std::string bold;
  std::string reverse;
  bool directColour = false;  // 24-bit SGR 38;2 / 48;2
  bool eightColours = false;  // bright foregrounds as bold, bright backgrounds as their dark ones
  bool monochrome = false;    // no colours: bright foregrounds as bold, lit backgrounds reversed
  // The rows the terminal has, from the top; the cells below are converted but not sent.
  int rowsShown = textRows;
  // A terminal that scrolls when its last cell is written (automatic margins without the late
  // wrap): that cell is left alone. Row and column 0-based; none when no such cell is in reach.
  std::optional<std::pair<int, int>> cellNotToWrite;
};

class CellPainter {
 public:
  CellPainter(TerminalCodes codes, const GlyphTable& glyphs);

  // The terminal was cleared or resized: the next paint sends every cell.
  void forgetScreen();
  // Something else was written: the cursor position and the colours in force are unknown.
  void forgetCursorAndColours();
  bool screenForgotten() const { return !screenKnown_; }

  // Appends to `out` what makes the terminal show `cells` of the frame as they are now (all
  // cells after forgetScreen), and remembers what it shows. True when it sent every cell.
  bool paint(const Frame& frame, const CellSet& cells, std::string& out);

  // The text rows, from the top, down to the last one that holds anything but blanks, as far
  // as the cells painted so far tell: what a terminal must have to show the whole drawing.
  int rowsWithInk() const;
  // The blank cells at the start of a text row (0-based), as far as the cells painted so far
  // tell; textColumns for a blank row.
  int blankCellsAtRowStart(int row0) const;

 private:
  struct Colours {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool attributesKnown = false;  // bold and reverse as set, in monochrome
  };
  void paintCell(int row0, int column0, const TerminalCell& cell, std::string& out);
  void setColours(const TerminalCell& cell, std::string& out);
  void setMonochromeAttributes(const TerminalCell& cell, std::string& out);
  void takePalette(const Frame& frame);

  TerminalCodes codes_;
  CellConverter converter_;
  std::array<TerminalCell, textColumns * textRows> shown_{};
  // A hash of the pixels that each cell's view was last made from: its own and the ring of
  // pixels around it, into which its lines are followed (cellInputHash).
  std::array<std::uint64_t, textColumns * textRows> inputs_{};
  bool screenKnown_ = false;
  std::array<std::uint8_t, 16> palette_{};
  std::array<int, 16> ansiOf_{};
  std::optional<std::pair<int, int>> cursor_;  // where the next character lands
  Colours current_;
};

}  // namespace pellamorvint
