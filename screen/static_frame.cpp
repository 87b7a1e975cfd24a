#include "screen/static_frame.h"

#include <string>
#include <string_view>

#include "screen/screen_layout.h"

namespace pellamorvint {

namespace {

// EGA colour numbers of the frame.
constexpr int white = 15;
constexpr int lightCyan = 11;
constexpr int lightGreen = 10;
constexpr int yellow = 14;
constexpr int lightRed = 12;

constexpr std::string_view title = "Pellamorvint";
constexpr std::string_view creditLine = "Pellamorvint developers";
static_assert(creditLine.size() == 23, "the credit line fills columns 56 to 78");

struct Label {
  int row;
  std::string_view text;
};

constexpr Label settingsLabels[] = {
    {layout::comPortLabelRow, "COM-Port adjust (C):"},
    {layout::cpuDelayLabelRow, "CPU-Delay adjust (U/D):"},
    {layout::highestWordLabelRow, "Highest I/O-word (W):"},
};
constexpr Label inputLabels[] = {
    {layout::analogueCountsLabelRow, "Analogue input (Dec.):"},
    {layout::analogueVoltsLabelRow, "Analogue input (5.00Vdc):"},
    {layout::ttlInputLabelRow, "TTL input status:"},
};
// Each help line is 23 characters, so that the key names end in column 24.
constexpr Label helpLines[] = {
    {layout::firstHelpRow, "Q-toggle:       (0)-(7)"},
    {layout::firstHelpRow + 1, "Word-select:        (Q)"},
    {layout::firstHelpRow + 2, "All outputs high:   (H)"},
    {layout::firstHelpRow + 3, "All outputs low:    (L)"},
};
// The bit numbers stand over the bits of the rows below: bit b in column 43 + b and 64 + b.
constexpr std::string_view inputTableHeader = "IW  01234567  Dec";
constexpr std::string_view outputTableHeader = "QW  01234567  Dec";
constexpr Label stopHint = {layout::stopHintRow, "Press <Esc> for STOP."};

static_assert(inputTableHeader.size() == layout::tableRowWidth &&
                  outputTableHeader.size() == layout::tableRowWidth,
              "a header is as wide as the rows under it");

// The boxes are cyan, set by each path's C command. The upright sides of a box run down the
// middle of the columns just outside the texts it encloses: the title box around the title and
// the credit line on row 2, each table box around its table's columns. Above and below, the
// title box keeps 2 pixel rows and 1 from row 2; a table box starts 3 pixel rows above its
// header and ends 4 below the row of word 15, and a line under the header closes the header
// rectangle on the header row's last pixel row.
constexpr int boxColour = 3;
constexpr int titleBoxPixelsAbove = 2;
constexpr int titleBoxPixelsBelow = 1;
constexpr int tableBoxPixelsAbove = 3;
constexpr int tableBoxPixelsBelow = 4;

// Pixel corners of a rectangle.
struct Rectangle {
  int left, top, right, bottom;
};

Rectangle enclosing(int firstColumn, int lastColumn, int top, int bottom) {
  return {layout::middlePixelOfColumn(firstColumn - 1), top,
          layout::middlePixelOfColumn(lastColumn + 1), bottom};
}

// Appends one command of a path and its number: "C3", " BR300".
void addCommand(std::string& path, std::string_view letters, int number) {
  path += letters;
  path += std::to_string(number);
}

// From the pen at (0, 0) to the rectangle's top left corner without drawing (B moves), then
// around it clockwise, back to that corner.
std::string rectanglePath(const Rectangle& box) {
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  std::string path;
  addCommand(path, "C", boxColour);
  addCommand(path, " BR", box.left);
  addCommand(path, " BD", box.top);
  addCommand(path, " R", width);
  addCommand(path, " D", height);
  addCommand(path, " L", width);
  addCommand(path, " U", height);
  return path;
}

std::string titleBoxPath() {
  const int lastColumn = layout::creditColumn + static_cast<int>(creditLine.size()) - 1;
  return rectanglePath(enclosing(layout::titleColumn, lastColumn,
                                 layout::topPixelOfRow(layout::titleRow) - titleBoxPixelsAbove,
                                 layout::bottomPixelOfRow(layout::titleRow) + titleBoxPixelsBelow));
}

// The header rectangle, then from its top left corner down the table's left side, along the
// table's bottom and up its right side: the pen ends at the top right corner.
std::string tableBoxPath(int tableColumn) {
  const Rectangle header =
      enclosing(tableColumn, tableColumn + layout::tableRowWidth - 1,
                layout::topPixelOfRow(layout::tableHeaderRow) - tableBoxPixelsAbove,
                layout::bottomPixelOfRow(layout::tableHeaderRow));
  const int tableBottom = layout::bottomPixelOfRow(layout::tableLastRow) + tableBoxPixelsBelow;
  const int width = header.right - header.left;
  const int height = tableBottom - header.top;
  std::string path = rectanglePath(header);
  addCommand(path, " D", height);
  addCommand(path, " R", width);
  addCommand(path, " U", height);
  return path;
}

constexpr char markerCharacter = '\x11';  // the left-pointing triangle

void writeAt(ScreenDevice& screen, int row, int column, std::string_view text) {
  screen.setTextCursor(row, column);
  screen.writeText(text, LineBreak::yes);
}

template <std::size_t n>
void writeLabels(ScreenDevice& screen, const Label (&labels)[n]) {
  for (const Label& label : labels) writeAt(screen, label.row, layout::labelColumn, label.text);
}

// plotPixel moves the pen to (0, 0) without changing a pixel's colour on the cleared screen;
// the path then moves from there with B (no-draw) moves before it draws.
void drawBox(ScreenDevice& screen, std::string_view path) {
  screen.plotPixel(0, 0, 0);
  screen.drawPath(path);
}

}  // namespace

FrameBoxPaths frameBoxPaths() {
  return {titleBoxPath(), tableBoxPath(layout::inputTableColumn),
          tableBoxPath(layout::outputTableColumn)};
}

// The headers are written before their boxes: a character repaints its whole cell, and the box
// lines at y = 55 run through the header cells, so they must come after.
void StaticFrame(ScreenDevice& screen) {
  const FrameBoxPaths boxes = frameBoxPaths();
  drawBox(screen, boxes.title);
  screen.setTextCursor(layout::titleRow, layout::titleColumn);
  screen.setForeground(white);
  screen.writeText(title, LineBreak::yes);
  screen.setTextCursor(layout::titleRow, layout::creditColumn);
  screen.setForeground(lightCyan);
  screen.writeText(creditLine, LineBreak::yes);
  screen.setForeground(lightGreen);
  writeLabels(screen, settingsLabels);
  screen.setForeground(lightCyan);
  writeLabels(screen, inputLabels);
  screen.setForeground(yellow);
  writeLabels(screen, helpLines);
  screen.setForeground(yellow);
  writeAt(screen, layout::tableHeaderRow, layout::inputTableColumn, inputTableHeader);
  drawBox(screen, boxes.inputTable);
  writeAt(screen, layout::tableHeaderRow, layout::outputTableColumn, outputTableHeader);
  drawBox(screen, boxes.outputTable);
  screen.setForeground(lightRed);
  writeAt(screen, stopHint.row, layout::labelColumn, stopHint.text);
}

void drawWordSelectMarker(ScreenDevice& screen, const ControllerState& state) {
  screen.setTextCursor(layout::rowOfWord(state.selectedWord), layout::markerColumn);
  screen.setForeground(lightGreen);
  screen.writeText(std::string(1, markerCharacter), LineBreak::yes);
}

void eraseWordSelectMarker(ScreenDevice& screen, const ControllerState& state) {
  screen.setTextCursor(layout::rowOfWord(state.selectedWord), layout::markerColumn);
  screen.writeText(" ", LineBreak::yes);
}

}  // namespace pellamorvint
