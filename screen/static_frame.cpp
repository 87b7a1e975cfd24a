#include "screen/static_frame.h"

#include <string>
#include <string_view>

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
    {4, "COM-Port adjust (C):"},
    {5, "CPU-Delay adjust (U/D):"},
    {6, "Highest I/O-word (W):"},
};
constexpr Label inputLabels[] = {
    {9, "Analogue input (Dec.):"},
    {10, "Analogue input (5.00Vdc):"},
    {11, "TTL input status:"},
};
// Each help line is 23 characters, so that the key names end in column 24.
constexpr Label helpLines[] = {
    {14, "Q-toggle:       (0)-(7)"},
    {15, "Word-select:        (Q)"},
    {16, "All outputs high:   (H)"},
    {17, "All outputs low:    (L)"},
};

constexpr int labelColumn = 2;
constexpr int tableHeaderRow = 4;
constexpr int inputTableColumn = 39;
constexpr int outputTableColumn = 60;
// The bit numbers stand over the bits of the rows below: bit b in column 43 + b and 64 + b.
constexpr std::string_view inputTableHeader = "IW  01234567  Dec";
constexpr std::string_view outputTableHeader = "QW  01234567  Dec";
constexpr Label stopHint = {20, "Press <Esc> for STOP."};

// The boxes are cyan (colour 3, set by each path's C command), each drawn from the pen placed
// at the screen's corner. The title box surrounds row 2; each table box is a header rectangle
// over row 4 and a table rectangle over rows 4 to 20.
constexpr std::string_view titleBoxPath = "C3 BR4 BD12 R624 D16 L624 U16";
constexpr std::string_view inputTableBoxPath = "C3 BR300 BD39 R144 D16 L144 U16 D244 R144 U244";
constexpr std::string_view outputTableBoxPath = "C3 BR468 BD39 R144 D16 L144 U16 D244 R144 U244";

constexpr int markerFirstRow = 5;
constexpr int markerColumn = 78;
constexpr char markerCharacter = '\x11';  // the left-pointing triangle

void writeAt(ScreenDevice& screen, int row, int column, std::string_view text) {
  screen.setTextCursor(row, column);
  screen.writeText(text, LineBreak::yes);
}

template <std::size_t n>
void writeLabels(ScreenDevice& screen, const Label (&labels)[n]) {
  for (const Label& label : labels) writeAt(screen, label.row, labelColumn, label.text);
}

// plotPixel moves the pen to (0, 0) without changing a pixel's colour on the cleared screen;
// the path then moves from there with B (no-draw) moves before it draws.
void drawBox(ScreenDevice& screen, std::string_view path) {
  screen.plotPixel(0, 0, 0);
  screen.drawPath(path);
}

}  // namespace

// The headers are written before their boxes: a character repaints its whole cell, and the box
// lines at y = 55 run through the header cells, so they must come after.
void StaticFrame(ScreenDevice& screen) {
  drawBox(screen, titleBoxPath);
  screen.setTextCursor(2, 2);
  screen.setForeground(white);
  screen.writeText(title, LineBreak::yes);
  screen.setTextCursor(2, 56);
  screen.setForeground(lightCyan);
  screen.writeText(creditLine, LineBreak::yes);
  screen.setForeground(lightGreen);
  writeLabels(screen, settingsLabels);
  screen.setForeground(lightCyan);
  writeLabels(screen, inputLabels);
  screen.setForeground(yellow);
  writeLabels(screen, helpLines);
  screen.setForeground(yellow);
  writeAt(screen, tableHeaderRow, inputTableColumn, inputTableHeader);
  drawBox(screen, inputTableBoxPath);
  writeAt(screen, tableHeaderRow, outputTableColumn, outputTableHeader);
  drawBox(screen, outputTableBoxPath);
  screen.setForeground(lightRed);
  writeAt(screen, stopHint.row, labelColumn, stopHint.text);
}

// Leaves the text colour at 10: the first pass's spinner shows in it.
void drawWordSelectMarker(ScreenDevice& screen, const ControllerState& state) {
  screen.setForeground(lightGreen);
  screen.setTextCursor(state.selectedWord + markerFirstRow, markerColumn);
  screen.writeText(std::string(1, markerCharacter), LineBreak::yes);
}

}  // namespace pellamorvint
