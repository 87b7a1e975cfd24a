// The bytes that go to the terminal: only changed cells, the fewest cursor moves and colour
// changes, and the three colour depths. Control strings are spelled out by a fake terminal.

#include "platform/terminal/cell_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "screen/glyphs.h"

namespace pellamorvint {
namespace {

// printf-style, since GCC 12 warns wrongly about some concatenations of short strings.
std::string spelled(const char* format, int first, int second = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

TerminalCodes fakeCodes() {
  TerminalCodes codes;
  codes.cursorTo = [](int row, int column) { return spelled("<%d,%d>", row, column); };
  codes.foreground = [](int colour) { return spelled("{F%d}", colour); };
  codes.background = [](int colour) { return spelled("{B%d}", colour); };
  codes.resetAttributes = "{R}";
  codes.bold = "{b}";
  return codes;
}

class CellPainterTest : public ::testing::Test {
 protected:
  void write(int row0, int column0, const std::string& text, std::uint8_t colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int column = column0 + static_cast<int>(i);
      for (int y = 0; y < cellHeight; ++y) {
        for (int x = 0; x < cellWidth; ++x) {
          const bool ink = glyphRows[static_cast<std::uint8_t>(text[i])][y] & (0x80 >> x);
          frame->pixels[static_cast<std::size_t>((row0 * cellHeight + y) * frameWidth +
                                                 column * cellWidth + x)] = ink ? colour : 0;
        }
      }
      frame->changedCells.set(static_cast<std::size_t>(Frame::cellIndex(row0, column)));
    }
  }
  // What one paint of the changed cells sends.
  std::string paint(CellPainter& painter) {
    std::string out;
    painter.paint(*frame, withNeighbours(frame->changedCells), out);
    frame->changedCells.reset();
    return out;
  }

  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
};

TEST_F(CellPainterTest, SendsOnlyWhatChanged) {
  CellPainter painter(fakeCodes(), glyphRows);
  const std::string first = paint(painter);
  EXPECT_EQ(first.substr(0, 10), "<0,0>{B0} ");  // every cell once, blank in colour 0
  EXPECT_EQ(std::count(first.begin(), first.end(), ' '), textColumns * textRows);
  EXPECT_EQ(std::count(first.begin(), first.end(), '<'), textRows);  // one move per row

  EXPECT_EQ(paint(painter), "");
  write(5, 10, "A", 14);
  EXPECT_EQ(paint(painter), "<5,10>{F11}A");
  write(5, 11, "BC", 14);  // right after the last character: no move
  EXPECT_EQ(paint(painter), "BC");
  write(5, 11, "B", 14);  // rewritten the same: nothing to send
  write(7, 0, "D", 10);
  EXPECT_EQ(paint(painter), "<7,0>{F10}D");
  write(7, 0, " ", 10);  // a blank's foreground does not matter
  EXPECT_EQ(paint(painter), "<7,0> ");
}

TEST_F(CellPainterTest, ForgettingTheScreenSendsEveryCellAgain) {
  CellPainter painter(fakeCodes(), glyphRows);
  write(0, 0, "Hi", 15);
  paint(painter);
  painter.forgetScreen();
  const std::string again = paint(painter);
  EXPECT_EQ(again.substr(0, 16), "<0,0>{F15}{B0}Hi");
  EXPECT_EQ(std::count(again.begin(), again.end(), '<'), textRows);
  painter.forgetCursorAndColours();
  write(0, 2, "!", 15);
  EXPECT_EQ(paint(painter), "<0,2>{F15}{B0}!");
}

TEST_F(CellPainterTest, DirectColourSendsThePaletteExactly) {
  TerminalCodes codes = fakeCodes();
  codes.directColour = true;
  CellPainter painter(codes, glyphRows);
  paint(painter);
  write(1, 1, "x", 11);
  write(1, 2, "y", 6);
  EXPECT_EQ(paint(painter), "<1,1>\x1b[38;2;85;255;255mx\x1b[38;2;170;85;0my");
  frame->palette[6] = 0x3F;  // a palette change repaints, now in white
  const std::string repaint = paint(painter);
  EXPECT_NE(repaint.find("\x1b[38;2;255;255;255my"), std::string::npos);
  EXPECT_EQ(repaint.substr(0, 19), "<0,0>\x1b[48;2;0;0;0m ");
}

TEST_F(CellPainterTest, EightColourTerminalsShowBrightColoursBold) {
  TerminalCodes codes = fakeCodes();
  codes.eightColours = true;
  CellPainter painter(codes, glyphRows);
  paint(painter);
  write(2, 0, "a", 14);  // yellow: bold brown
  write(2, 1, "b", 12);  // light red: still bold
  write(2, 2, "c", 2);   // green: bold must go, and the colours with it
  EXPECT_EQ(paint(painter), "<2,0>{b}{F3}a{F1}b{R}{F2}{B0}c");
}

TEST_F(CellPainterTest, MonochromeShowsBrightAsBoldAndLitBackgroundsReversed) {
  TerminalCodes codes = fakeCodes();
  codes.monochrome = true;
  codes.reverse = "{r}";
  CellPainter painter(codes, glyphRows);
  EXPECT_EQ(paint(painter).substr(0, 9), "<0,0>{R} ");  // the attributes set once, then blanks
  write(2, 0, "a", 15);                                 // white: bold
  write(2, 1, "b", 14);                                 // yellow: still bold, nothing to send
  write(2, 2, "c", 3);                                  // cyan: plain again
  EXPECT_EQ(paint(painter), "<2,0>{R}{b}ab{R}c");
  write(2, 3, "D", 15);
  EXPECT_EQ(paint(painter), "{R}{b}D");
  write(2, 2, " ", 3);  // a blank keeps what is in force
  EXPECT_EQ(paint(painter), "<2,2> ");
  frame->palette[0] = 0x07;  // colour 0 lit: every background reversed, the text bold or not
  const std::string repaint = paint(painter);
  EXPECT_EQ(repaint.substr(0, 12), "<0,0>{R}{r} ");
  EXPECT_NE(repaint.find("<2,0>{R}{b}{r}ab D "), std::string::npos) << repaint;
  EXPECT_EQ(repaint.find("{F"), std::string::npos) << "no colour is ever set";
}

TEST_F(CellPainterTest, RowsTheTerminalLacksAreFollowedButNotSent) {
  TerminalCodes codes = fakeCodes();
  codes.rowsShown = 24;
  CellPainter painter(codes, glyphRows);
  write(20, 5, "x", 15);
  const std::string first = paint(painter);
  EXPECT_EQ(std::count(first.begin(), first.end(), '<'), 24);  // rows 0-23, one move each
  EXPECT_EQ(painter.rowsWithInk(), 21);
  // Where a message can stand in the drawing: the blank cells left of a row's first ink.
  EXPECT_EQ(painter.blankCellsAtRowStart(20), 5);
  EXPECT_EQ(painter.blankCellsAtRowStart(19), textColumns);
  write(24, 0, "y", 15);  // drawn where the terminal has no row: not sent, but counted
  EXPECT_EQ(paint(painter), "");
  EXPECT_EQ(painter.rowsWithInk(), 25);
  EXPECT_EQ(painter.blankCellsAtRowStart(24), 0);
  write(24, 0, " ", 15);
  write(20, 5, " ", 15);
  paint(painter);
  EXPECT_EQ(painter.rowsWithInk(), 0);
}

TEST_F(CellPainterTest, LeavesAloneTheCellThatWouldScroll) {
  TerminalCodes codes = fakeCodes();
  codes.cellNotToWrite = std::pair{24, 79};
  CellPainter painter(codes, glyphRows);
  const std::string first = paint(painter);
  EXPECT_EQ(std::count(first.begin(), first.end(), ' '), textColumns * textRows - 1);
  write(24, 78, "yz", 15);
  EXPECT_EQ(paint(painter), "<24,78>{F15}y");
}

TEST(NearestAnsiColour, TheEgaPaletteFindsItsVgaTwins) {
  struct Case {
    int egaColour;
    int ansi;
  };
  const Case cases[] = {{0, 0}, {1, 4},  {2, 2},   {3, 6},   {4, 1},  {5, 5},   {6, 3},   {7, 7},
                        {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(nearestAnsiColour(
                  egaColourValueToRgb(egaDefaultPalette[static_cast<std::size_t>(c.egaColour)])),
              c.ansi)
        << "EGA colour " << c.egaColour;
  }
  EXPECT_EQ(nearestAnsiColour(Rgb{0x80, 0x80, 0x80}), 7);
  EXPECT_EQ(nearestAnsiColour(Rgb{0xF0, 0x60, 0x60}), 9);
}

TEST(WithNeighbours, StaysInsideTheRows) {
  CellSet changed;
  changed.set(static_cast<std::size_t>(Frame::cellIndex(0, 79)));
  changed.set(static_cast<std::size_t>(Frame::cellIndex(5, 0)));
  const CellSet cells = withNeighbours(changed);
  EXPECT_EQ(cells.count(), 7u);
  for (auto [row, column] : {std::pair{0, 79}, {0, 78}, {1, 79}, {5, 0}, {5, 1}, {4, 0}, {6, 0}}) {
    EXPECT_TRUE(cells[static_cast<std::size_t>(Frame::cellIndex(row, column))])
        << row << "," << column;
  }
}

}  // namespace
}  // namespace pellamorvint
