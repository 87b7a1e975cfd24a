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

// The boxes are cyan (colour 3, set by each path's C command), each drawn from the pen placed
// at the screen's corner. The title box surrounds row 2; each table box is a header rectangle
// over row 4 and a table rectangle over rows 4 to 20.
constexpr std::string_view titleBoxPath = "C3 BR4 BD12 R624 D16 L624 U16";
constexpr std::string_view inputTableBoxPath = "C3 BR300 BD39 R144 D16 L144 U16 D244 R144 U244";
constexpr std::string_view outputTableBoxPath = "C3 BR468 BD39 R144 D16 L144 U16 D244 R144 U244";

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

// The headers are written before their boxes: a character repaints its whole cell, and the box
// lines at y = 55 run through the header cells, so they must come after.
void StaticFrame(ScreenDevice& screen) {
  drawBox(screen, titleBoxPath);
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
  drawBox(screen, inputTableBoxPath);
  writeAt(screen, layout::tableHeaderRow, layout::outputTableColumn, outputTableHeader);
  drawBox(screen, outputTableBoxPath);
  screen.setForeground(lightRed);
  writeAt(screen, stopHint.row, layout::labelColumn, stopHint.text);
}

// Leaves the text colour at 10: the first pass's spinner shows in it.
void drawWordSelectMarker(ScreenDevice& screen, const ControllerState& state) {
  screen.setForeground(lightGreen);
  screen.setTextCursor(layout::rowOfWord(state.selectedWord), layout::markerColumn);
  screen.writeText(std::string(1, markerCharacter), LineBreak::yes);
}

}  // namespace pellamorvint
