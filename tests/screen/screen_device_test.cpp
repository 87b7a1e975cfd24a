/*
 * Drives a ScreenDevice through its drawing and text calls, then reads the outcome from the pixels
 * of its frame, the pen and the text cursor. Pen and text cursor are separate state with separate
 * colours: drawPath continues from the pen that the last plotPixel or path left, and writeText
 * from the cursor. The table-driven tests build a new ClearedScreen for each case, so no pen,
 * cursor or pixel carries over. Pixel points are (x, y) from 0, text cells are (row, column) from
 * 1.
 */
#include "screen/screen_device.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/illegal_function_call.h"
#include "screen/glyphs.h"
#include "support/cleared_screen.h"

namespace pellamorvint {
namespace {

using testing::ClearedScreen;
using testing::RecordingDisplay;
using Point = std::pair<int, int>;

// Collects from the whole frame, so comparing the result with an expected set finds stray pixels
// as well as missing ones.
std::set<Point> pixelsOfColour(const Frame& frame, int colour) {
  std::set<Point> points;
  for (int y = 0; y < frameHeight; ++y)
    for (int x = 0; x < frameWidth; ++x)
      if (frame.at(x, y) == colour) points.insert({x, y});
  return points;
}

// Adds the outline only, with both ends included: x from 4 to 628 is 625 pixels, which is what
// R624 draws from x = 4. The corners are inserted twice and the set keeps one of each. Needs x0 <=
// x1 and y0 <= y1.
void addRectangle(std::set<Point>& points, int x0, int y0, int x1, int y1) {
  for (int x = x0; x <= x1; ++x) points.insert({x, y0}), points.insert({x, y1});
  for (int y = y0; y <= y1; ++y) points.insert({x0, y}), points.insert({x1, y});
}

// True when the cell at (row, column) shows the glyph of `character` in `colour` on colour 0.
bool cellShows(const Frame& frame, int row, int column, unsigned char character, int colour) {
  for (int r = 0; r < cellHeight; ++r)
    for (int c = 0; c < cellWidth; ++c) {
      // Bit 7 of a glyph row is its leftmost pixel. The cell's corner comes from the 1-based
      // position: row 6, column 10 starts at x = 9 * 8 = 72 and y = 5 * 14 = 70. Pixels without
      // ink must be 0, so leftovers of an earlier picture fail the check too.
      const bool ink = (glyphRows[character][r] >> (7 - c)) & 1;
      if (frame.at((column - 1) * cellWidth + c, (row - 1) * cellHeight + r) != (ink ? colour : 0))
        return false;
    }
  return true;
}

TEST(ScreenDeviceBoxes, TheFrameBoxesArePixelExactAndLeaveThePenAtTheirLastCorner) {
  struct Case {
    const char* path;
    std::vector<std::array<int, 4>> rectangles;
    Point penEnd;
  };
  // The second path starts at (300, 39) after its blind moves, draws the header box back to that
  // corner, then goes down 244 to y = 283, right to x = 444 and up to y = 39. The top edge and
  // part of the left side are shared by both rectangles, and the pen ends at the upper right
  // corner.
  const Case cases[] = {
      {"C3 BR4 BD12 R624 D16 L624 U16", {{4, 12, 628, 28}}, {4, 12}},
      {"C3 BR300 BD39 R144 D16 L144 U16 D244 R144 U244",
       {{300, 39, 444, 55}, {300, 39, 444, 283}},
       {444, 39}},
      {"C3 BR468 BD39 R144 D16 L144 U16 D244 R144 U244",
       {{468, 39, 612, 55}, {468, 39, 612, 283}},
       {612, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ClearedScreen f;
    // The paths hold relative moves only, so the pen is first put at the origin. Colour 0 on a
    // cleared screen leaves no trace.
    f.screen.plotPixel(0, 0, 0);
    f.screen.drawPath(c.path);
    std::set<Point> expected;
    for (const auto& r : c.rectangles) addRectangle(expected, r[0], r[1], r[2], r[3]);
    EXPECT_EQ(pixelsOfColour(f.screen.frame(), 3), expected);
    // Everything outside the boxes must still be 0, which also rules out pixels in a colour other
    // than 3.
    EXPECT_EQ(pixelsOfColour(f.screen.frame(), 0).size(),
              std::size_t{frameWidth * frameHeight} - expected.size());
    EXPECT_EQ(Point(f.screen.penX(), f.screen.penY()), c.penEnd);
    EXPECT_EQ(f.screen.penColour(), 3);
  }
}

TEST(ScreenDevicePen, StartsAtTheCentreAndPlotPixelMovesItEvenOffScreen) {
  ClearedScreen f;
  EXPECT_EQ(Point(f.screen.penX(), f.screen.penY()), Point(320, 175));
  f.screen.drawPath("R2");  // no B: the first line starts at the centre, in pen colour 15
  EXPECT_EQ(pixelsOfColour(f.screen.frame(), 15),
            (std::set<Point>{{320, 175}, {321, 175}, {322, 175}}));

  // A colour above 15 is accepted and becomes 15, unlike a negative one, which is refused. The pen
  // takes position and colour even though no pixel is drawn.
  f.screen.plotPixel(-5, 400, 200);  // off screen: nothing drawn; 200 gives colour 15
  EXPECT_EQ(Point(f.screen.penX(), f.screen.penY()), Point(-5, 400));
  EXPECT_EQ(f.screen.penColour(), 15);
  f.screen.plotPixel(0, 0, 0);  // colour 0 on a cleared screen changes nothing
  EXPECT_EQ(pixelsOfColour(f.screen.frame(), 0).size(), std::size_t{frameWidth * frameHeight} - 3);
  // The pen now stands at (0, 0), away from the white line, so the count of 3 holds only if this
  // line is not drawn in 15.
  f.screen.drawPath("D2");  // no C: draws in the pen colour 0
  EXPECT_EQ(pixelsOfColour(f.screen.frame(), 15).size(), 3u);
}

TEST(ScreenDevicePath, ReadsBlanksCaseSignsSemicolonsAndDefaults) {
  struct Case {
    const char* path;
    std::set<Point> drawn;  // in colour 5, from the pen at (10, 10)
    Point penEnd;
  };
  // Blanks may stand inside a number, so "r 1 2" moves 12. A missing number means 1, as in "LU",
  // while R0 draws just the pixel under the pen. B holds for one move: in "BR3 D" the pen goes to
  // x = 13 unseen and the D draws again.
  const Case cases[] = {
      {"c5 r 1 2",
       {{10, 10},
        {11, 10},
        {12, 10},
        {13, 10},
        {14, 10},
        {15, 10},
        {16, 10},
        {17, 10},
        {18, 10},
        {19, 10},
        {20, 10},
        {21, 10},
        {22, 10}},
       {22, 10}},
      {"C5R2;D1", {{10, 10}, {11, 10}, {12, 10}, {12, 11}}, {12, 11}},
      {"C5 R-2", {{8, 10}, {9, 10}, {10, 10}}, {8, 10}},
      {"C5 U+1", {{10, 9}, {10, 10}}, {10, 9}},
      {"C5 LU", {{9, 10}, {10, 10}, {9, 9}}, {9, 9}},
      {"C5 BR3 D", {{13, 10}, {13, 11}}, {13, 11}},
      {"B C5 R3 D1", {{13, 10}, {13, 11}}, {13, 11}},  // a C between B and the move keeps the mark
      {"C5 R0", {{10, 10}}, {10, 10}},
      {"", {}, {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ClearedScreen f;
    f.screen.plotPixel(10, 10, 0);
    f.screen.drawPath(c.path);
    EXPECT_EQ(pixelsOfColour(f.screen.frame(), 5), c.drawn);
    EXPECT_EQ(Point(f.screen.penX(), f.screen.penY()), c.penEnd);
  }
}

TEST(ScreenDevicePath, LinesLeavingTheScreenAreClippedWhileThePenMovesOn) {
  ClearedScreen f;
  f.screen.plotPixel(637, 2, 0);
  // The pen runs from x = 637 to 647 and back to 645, and from y = 2 up to -3. Only x = 637 to 639
  // of the first line lies on the screen; the other two lines are wholly outside.
  f.screen.drawPath("C7 R10 U5 L2");
  EXPECT_EQ(pixelsOfColour(f.screen.frame(), 7), (std::set<Point>{{637, 2}, {638, 2}, {639, 2}}));
  EXPECT_EQ(Point(f.screen.penX(), f.screen.penY()), Point(645, -3));
  // Continues from (645, -3): the two blind moves lead back to (0, 0) exactly, which works only if
  // the pen kept its true position outside the screen.
  f.screen.drawPath("C200 BL645 BD3 R0");
  EXPECT_EQ(f.screen.penColour(), 15);
  EXPECT_EQ(f.screen.frame().at(0, 0), 15);
}

TEST(ScreenDeviceFailures, EveryRefusedOperationRaisesIllegalFunctionCall) {
  struct Case {
    const char* what;
    void (*operation)(ScreenDevice&);
  };
  // The lambdas capture nothing, so they convert to the plain function pointers of Case. The pen
  // starts at x = 320, so in the 16-bit case the first R32767 alone would lead to 33087, above the
  // 32767 a signed 16-bit number can hold.
  const Case cases[] = {
      {"path ; after B", [](ScreenDevice& s) { s.drawPath("B;R1"); }},
      {"path digit without command", [](ScreenDevice& s) { s.drawPath("5"); }},
      {"path C without number", [](ScreenDevice& s) { s.drawPath("C R1"); }},
      {"path C at the end", [](ScreenDevice& s) { s.drawPath("R1 C"); }},
      {"path unknown command", [](ScreenDevice& s) { s.drawPath("E5"); }},
      {"path sign without digits", [](ScreenDevice& s) { s.drawPath("R-"); }},
      {"path negative colour", [](ScreenDevice& s) { s.drawPath("C-1"); }},
      {"path colour above 255", [](ScreenDevice& s) { s.drawPath("C256"); }},
      {"path pen beyond 16 bits", [](ScreenDevice& s) { s.drawPath("R32767 R32767"); }},
      {"plotPixel colour -1", [](ScreenDevice& s) { s.plotPixel(1, 1, -1); }},
      {"setForeground 16", [](ScreenDevice& s) { s.setForeground(16); }},
      {"setForeground -1", [](ScreenDevice& s) { s.setForeground(-1); }},
      {"setTextCursor 0,5", [](ScreenDevice& s) { s.setTextCursor(0, 5); }},
      {"setTextCursor 26,5", [](ScreenDevice& s) { s.setTextCursor(26, 5); }},
      {"setTextCursor 5,0", [](ScreenDevice& s) { s.setTextCursor(5, 0); }},
      {"setTextCursor 5,81", [](ScreenDevice& s) { s.setTextCursor(5, 81); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearedScreen f;
    EXPECT_THROW(c.operation(f.screen), IllegalFunctionCall);
  }
  // The other side of the limits: row 25, column 1 and colour 0 are still accepted.
  ClearedScreen f;
  EXPECT_NO_THROW(f.screen.setTextCursor(25, 1));
  EXPECT_NO_THROW(f.screen.setForeground(0));
}

TEST(ScreenDeviceFailures, DrawingNeedsTheGraphicsModeAndAFailedModeChangesNothing) {
  RecordingDisplay display;
  // Has to be set before setGraphicsMode is called, because that call is the one meant to fail.
  display.canShowMode = false;
  ScreenDevice screen(display);
  EXPECT_THROW(screen.setGraphicsMode(), IllegalFunctionCall);
  EXPECT_FALSE(screen.inGraphicsMode());
  EXPECT_THROW(screen.plotPixel(1, 1, 1), IllegalFunctionCall);
  EXPECT_THROW(screen.drawPath("R1"), IllegalFunctionCall);
  screen.restoreStartMode();  // nothing was switched: nothing to give back
  EXPECT_EQ(display.restored, 0);
}

TEST(ScreenDeviceFailures, TheFailureNamesTheCallersLine) {
  ClearedScreen f;
  // Counts down to the setForeground call, which must stay exactly two lines below; a line
  // inserted between them makes the comparison fail.
  const int line = __LINE__ + 2;
  try {
    f.screen.setForeground(99);
    FAIL() << "no failure";
  } catch (const IllegalFunctionCall& failure) {
    EXPECT_EQ(static_cast<int>(failure.where().line()), line);
    EXPECT_STREQ(failure.what(), "Illegal function call");
  }
}

TEST(ScreenDeviceMode, ASecondSetGraphicsModeChangesNothing) {
  ClearedScreen f;
  f.screen.setTextCursor(3, 3);
  f.screen.writeText("A", LineBreak::no);
  f.screen.setForeground(4);
  f.screen.setGraphicsMode();
  // The one entry counted is that of the ClearedScreen itself. The letter, the text colour and the
  // cursor must all outlive the second call.
  EXPECT_EQ(f.display.entered, 1);
  EXPECT_TRUE(cellShows(f.screen.frame(), 3, 3, 'A', 15));
  EXPECT_EQ(f.screen.textColour(), 4);
  EXPECT_EQ(f.screen.cursorColumn(), 4);
}

TEST(ScreenDeviceMode, ClearScreenHomesTheCursorAndGivesThePenTheTextColour) {
  ClearedScreen f;
  f.screen.setForeground(9);
  f.screen.setTextCursor(7, 7);
  f.screen.writeText("X", LineBreak::no);
  // Leaves the pen at (3, 3) in colour 2, so the centre and colour 9 found below can only come
  // from clearScreen.
  f.screen.plotPixel(3, 3, 2);
  f.screen.clearScreen();
  EXPECT_EQ(pixelsOfColour(f.screen.frame(), 0).size(), std::size_t{frameWidth * frameHeight});
  EXPECT_EQ(std::make_pair(f.screen.cursorRow(), f.screen.cursorColumn()), std::make_pair(1, 1));
  EXPECT_EQ(Point(f.screen.penX(), f.screen.penY()), Point(320, 175));
  EXPECT_EQ(f.screen.penColour(), 9);
  EXPECT_EQ(f.screen.textColour(), 9);
}

TEST(ScreenDeviceText, WrapsColumn81AndLineBreaks) {
  struct Case {
    const char* what;
    int startColumn;
    int length;
    LineBreak lineBreak;
    int endRow, endColumn;
    std::vector<std::pair<int, int>> firstAndLastCell;  // (row, column) of first and last character
  };
  // After column 80 the cursor waits at 81, and the row changes only when more is written. A text
  // too long for the rest of its row starts on the next one, but from column 1 it is split: of 100
  // characters, 80 fill row 5, 20 go to row 6, and the cursor stops at column 21. A break after 80
  // characters advances one row, not two.
  const Case cases[] = {
      {"80 from column 1 with break", 1, 80, LineBreak::yes, 6, 1, {{5, 1}, {5, 80}}},
      {"80 from column 1 without break", 1, 80, LineBreak::no, 5, 81, {{5, 1}, {5, 80}}},
      {"2 at column 80 move to the next row", 80, 2, LineBreak::no, 6, 3, {{6, 1}, {6, 2}}},
      {"1 at column 80 stays", 80, 1, LineBreak::no, 5, 81, {{5, 80}, {5, 80}}},
      {"100 from column 1", 1, 100, LineBreak::no, 6, 21, {{5, 1}, {6, 20}}},
      {"empty text with break", 40, 0, LineBreak::yes, 6, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearedScreen f;
    f.screen.setTextCursor(5, c.startColumn);
    std::string text(static_cast<std::size_t>(c.length), 'M');
    // A different last letter shows where the text really ends; with equal letters a shift by one
    // cell could go unnoticed.
    if (c.length > 0) text.back() = 'Z';
    f.screen.writeText(text, c.lineBreak);
    EXPECT_EQ(std::make_pair(f.screen.cursorRow(), f.screen.cursorColumn()),
              std::make_pair(c.endRow, c.endColumn));
    if (!c.firstAndLastCell.empty()) {
      // A text of one character consists of the Z alone, so its first cell is also its last.
      EXPECT_TRUE(cellShows(f.screen.frame(), c.firstAndLastCell[0].first,
                            c.firstAndLastCell[0].second, c.length > 1 ? 'M' : 'Z', 15));
      EXPECT_TRUE(cellShows(f.screen.frame(), c.firstAndLastCell[1].first,
                            c.firstAndLastCell[1].second, 'Z', 15));
    }
  }
}

TEST(ScreenDeviceText, ALineBreakOnRow24Or25ScrollsRows2To24AndLeavesRow25) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    ClearedScreen f;
    f.screen.setTextCursor(1, 1), f.screen.writeText("a", LineBreak::no);
    // The four letters are written without a break, so nothing scrolls before the empty text below
    // asks for it.
    f.screen.setTextCursor(2, 1), f.screen.writeText("b", LineBreak::no);
    f.screen.setTextCursor(24, 1), f.screen.writeText("c", LineBreak::no);
    f.screen.setTextCursor(25, 1), f.screen.writeText("d", LineBreak::no);
    f.screen.setTextCursor(row, 5);
    f.screen.writeText("", LineBreak::yes);
    const Frame& frame = f.screen.frame();
    // Rows 2 to 24 move up by one: b reaches row 1 over the a, c reaches row 23, and row 24
    // becomes blank. From either starting row the cursor ends at row 24, column 1.
    EXPECT_TRUE(cellShows(frame, 1, 1, 'b', 15));
    EXPECT_TRUE(cellShows(frame, 23, 1, 'c', 15));
    EXPECT_TRUE(cellShows(frame, 24, 1, ' ', 15));
    EXPECT_TRUE(cellShows(frame, 25, 1, 'd', 15));
    EXPECT_EQ(std::make_pair(f.screen.cursorRow(), f.screen.cursorColumn()), std::make_pair(24, 1));
  }
}

TEST(ScreenDeviceText, WritingRepaintsWholeCellsOverLinesAndBlanksErase) {
  ClearedScreen f;
  f.screen.plotPixel(0, 0, 0);
  f.screen.drawPath("C3 BR300 BD39 R144 D16 L144 U16");  // header box, y = 55 is row 4's last line
  // The cell at row 4, column 39 covers x = 304 to 311 and y = 42 to 55, so the box line crosses
  // its bottom row, and x = 312 already belongs to the next cell.
  f.screen.setTextCursor(4, 39);
  f.screen.writeText("I", LineBreak::no);
  EXPECT_TRUE(cellShows(f.screen.frame(), 4, 39, 'I', 15));  // the line through the cell is gone
  EXPECT_EQ(f.screen.frame().at(312, 55), 3);                // the next cell keeps it

  f.screen.setTextCursor(5, 78);
  f.screen.setForeground(10);
  f.screen.writeText("\x11", LineBreak::yes);
  EXPECT_TRUE(cellShows(f.screen.frame(), 5, 78, 0x11, 10));
  f.screen.setTextCursor(5, 78);
  f.screen.setForeground(15);
  f.screen.writeText(" ", LineBreak::yes);
  EXPECT_TRUE(cellShows(f.screen.frame(), 5, 78, ' ', 0));
}

TEST(ScreenDeviceText, RewritingAnUnchangedCellMarksNothingButAPixelInItForcesARepaint) {
  ClearedScreen f;
  f.screen.setTextCursor(6, 10);
  f.screen.writeText("Q", LineBreak::no);
  // This refers to the device's own frame, so emptying changedCells here leaves just the marks
  // that the next write makes.
  Frame& frame = const_cast<Frame&>(f.screen.frame());
  frame.changedCells.reset();
  f.screen.setTextCursor(6, 10);
  f.screen.writeText("Q", LineBreak::no);
  EXPECT_TRUE(frame.changedCells.none());

  f.screen.plotPixel(73, 71, 12);  // inside the cell at row 6, column 10
  // Drops the mark of the pixel itself, so the one tested below must come from the rewrite.
  // Frame::cellIndex counts from 0, hence (5, 9) for row 6, column 10.
  frame.changedCells.reset();
  f.screen.setTextCursor(6, 10);
  f.screen.writeText("Q", LineBreak::no);
  EXPECT_TRUE(cellShows(frame, 6, 10, 'Q', 15));
  EXPECT_TRUE(frame.changedCells.test(Frame::cellIndex(5, 9)));
  f.screen.setForeground(14);
  f.screen.setTextCursor(6, 10);
  f.screen.writeText("Q", LineBreak::no);  // another colour is another picture
  EXPECT_TRUE(cellShows(frame, 6, 10, 'Q', 14));
}

TEST(ScreenDeviceText, EveryCodeButTheControlFunctionsHasAGlyph) {
  // The font has ink for the marker (17) and the other symbols; blank codes are 0, 32, 255.
  for (int code = 1; code < 255; ++code) {
    if (code == 32) continue;
    bool ink = false;
    // One row with ink is enough, so this finds empty glyphs but not wrong ones.
    for (int r = 0; r < cellHeight; ++r) ink = ink || glyphRows[code][r] != 0;
    EXPECT_TRUE(ink) << "code " << code;
  }
}

}  // namespace
}  // namespace pellamorvint
