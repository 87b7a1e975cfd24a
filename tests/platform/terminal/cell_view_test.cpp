// The frame-to-cell conversion on small hand-painted frames: glyphs, every way lines cross a
// cell, and glyphs with a line across them. The frames are painted pixel by pixel here, not
// through the screen device, so a fault in either cannot hide the other.

#include "platform/terminal/cell_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "screen/glyphs.h"

namespace pellamorvint {
namespace {

class CellViewTest : public ::testing::Test {
 protected:
  CellViewTest() : frame_(std::make_unique<Frame>()) {}

  void paintGlyph(int row0, int column0, std::uint8_t code, std::uint8_t colour) {
    for (int y = 0; y < cellHeight; ++y) {
      for (int x = 0; x < cellWidth; ++x) {
        const bool ink = glyphRows[code][y] & (0x80 >> x);
        pixel(column0 * cellWidth + x, row0 * cellHeight + y) = ink ? colour : 0;
      }
    }
  }
  void paintText(int row0, int column0, const std::string& text, std::uint8_t colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      paintGlyph(row0, column0 + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), colour);
    }
  }
  // Both ends included, as the path language draws them.
  void horizontal(int y, int x0, int x1, std::uint8_t colour = 3) {
    for (int x = x0; x <= x1; ++x) pixel(x, y) = colour;
  }
  void vertical(int x, int y0, int y1, std::uint8_t colour = 3) {
    for (int y = y0; y <= y1; ++y) pixel(x, y) = colour;
  }
  void rectangle(int x0, int y0, int x1, int y1) {
    horizontal(y0, x0, x1);
    horizontal(y1, x0, x1);
    vertical(x0, y0, y1);
    vertical(x1, y0, y1);
  }
  std::uint8_t& pixel(int x, int y) {
    return frame_->pixels[static_cast<std::size_t>(y * frameWidth + x)];
  }
  TerminalCell cell(int row0, int column0) const {
    return converter_.convert(*frame_, row0, column0);
  }

  std::unique_ptr<Frame> frame_;
  CellConverter converter_{glyphRows};
};

std::string describe(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

TEST_F(CellViewTest, GlyphsInOneColourBecomeTheirCharacters) {
  struct Case {
    std::uint8_t code;
    std::uint8_t colour;
    char32_t expected;
  };
  const Case cases[] = {
      {'A', 14, U'A'},       {'g', 15, U'g'},      {17, 10, U'\u25C4'},  // the word-select marker
      {0xE9, 11, U'\u0398'}, {0xB3, 3, U'\u2502'}, {'_', 12, U'_'},      // "_" alone is text
      {0xDB, 4, U'\u2588'},
  };
  for (const Case& c : cases) {
    paintGlyph(6, 20, c.code, c.colour);
    EXPECT_EQ(cell(6, 20), (TerminalCell{c.expected, c.colour, 0})) << "code " << int(c.code);
  }
}

TEST_F(CellViewTest, EmptyCellsAndInvisibleTextAreBlank) {
  EXPECT_EQ(cell(0, 0), TerminalCell{});
  paintGlyph(4, 4, 'X', 0);  // text in colour 0 on colour 0
  EXPECT_EQ(cell(4, 4), TerminalCell{});
  paintGlyph(4, 5, ' ', 15);
  EXPECT_EQ(cell(4, 5), TerminalCell{});
}

TEST_F(CellViewTest, BoxCharactersFollowTheSidesTheLinesLeaveBy) {
  // The three boxes of the status screen, each with its lines where the frame draws them.
  rectangle(4, 12, 628, 28);
  rectangle(300, 39, 444, 55);
  rectangle(300, 39, 444, 283);
  rectangle(468, 39, 612, 55);
  rectangle(468, 39, 612, 283);
  struct Case {
    int row0, column0;
    char32_t expected;
  };
  const Case cases[] = {
      {0, 0, U'\u250C'},
      {0, 10, U'\u2500'},  // the top line lies exactly where "_" has its
                           // stroke
      {0, 78, U'\u2510'},
      {1, 0, U'\u2502'},
      {1, 78, U'\u2502'},
      {2, 0, U'\u2514'},
      {2, 78, U'\u2518'},
      {2, 20, U'\u2500'},
      {2, 37, U'\u252C'},  // the title box's bottom with the table's corner below it
      {2, 45, U'\u2500'},  // two horizontal lines: the title's bottom and the header's top
      {2, 55, U'\u252C'},
      {2, 58, U'\u252C'},
      {2, 76, U'\u252C'},
      {3, 37, U'\u251C'},  // the header's bottom line, on the cell's last pixel row
      {3, 45, U'\u2500'},
      {3, 55, U'\u2524'},
      {3, 58, U'\u251C'},
      {3, 76, U'\u2524'},
      {12, 37, U'\u2502'},
      {12, 55, U'\u2502'},
      {20, 37, U'\u2514'},
      {20, 45, U'\u2500'},
      {20, 55, U'\u2518'},
      {20, 76, U'\u2518'},
      {21, 45, U' '},
      {1, 20, U' '},
  };
  for (const Case& c : cases) {
    const char32_t expected = c.expected;
    const TerminalCell shown = cell(c.row0, c.column0);
    EXPECT_EQ(describe(shown.character), describe(expected))
        << "row " << c.row0 << " column " << c.column0;
    if (expected != U' ') {
      EXPECT_EQ(shown.foreground, 3) << "row " << c.row0 << " column " << c.column0;
    }
  }
}

TEST_F(CellViewTest, CrossesTeesAndLineEnds) {
  // A horizontal line at y = 20 (row 1, pixel row 6) from x = 0 to 99, ending inside column
  // 12; verticals through it at x = 50 (column 6), down to it at x = 75 (column 9) and down
  // from it at x = 90 (column 11).
  horizontal(20, 0, 99, 5);
  vertical(50, 0, 60, 5);
  vertical(75, 0, 20, 5);
  vertical(90, 20, 60, 5);
  struct Case {
    int row0, column0;
    char32_t expected;
  };
  const Case cases[] = {
      {1, 6, U'\u253C'},
      {1, 9, U'\u2534'},
      {1, 11, U'\u252C'},
      {1, 12, U'\u2574'},
      {1, 0, U'\u2576'},  // the screen's edge ends the line: nothing lies
                          // beyond it
      {0, 9, U'\u2577'},
      {2, 6, U'\u2502'},
      {2, 9, U' '},
      {3, 11, U'\u2502'},
      {4, 11, U'\u2575'},  // the vertical ends at y = 60, in row 4
  };
  for (const Case& c : cases) {
    const TerminalCell shown = cell(c.row0, c.column0);
    EXPECT_EQ(describe(shown.character), describe(c.expected))
        << "row " << c.row0 << " column " << c.column0;
    if (c.expected != U' ') {
      EXPECT_EQ(shown.foreground, 5) << "row " << c.row0 << " column " << c.column0;
    }
  }
}

TEST_F(CellViewTest, GlyphsWithALineAcrossThemStayGlyphs) {
  // The table header is written first and the box drawn over it, so its line runs along the
  // last pixel row of the header's cells; blanks under the line show the line.
  paintText(3, 38, "IW  01234567  Dec", 14);
  rectangle(300, 39, 444, 55);
  rectangle(300, 39, 444, 283);
  const std::u32string expected = U"\u251CIW\u2500\u250001234567\u2500\u2500Dec\u2524";
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    const TerminalCell shown = cell(3, 37 + i);
    EXPECT_EQ(describe(shown.character), describe(expected[static_cast<std::size_t>(i)]))
        << "column " << 37 + i;
    const bool isLine = expected[static_cast<std::size_t>(i)] >= U'\u2500';
    EXPECT_EQ(shown.foreground, isLine ? 3 : 14) << "column " << 37 + i;
  }
  // A vertical line through the middle of a glyph, as a box side through written text.
  paintText(8, 37, "AM", 11);
  vertical(300, 100, 200);
  vertical(300 + 8, 100, 200);
  EXPECT_EQ(cell(8, 37), (TerminalCell{U'A', 11, 0}));
  EXPECT_EQ(cell(8, 38), (TerminalCell{U'M', 11, 0}));
}

TEST_F(CellViewTest, BoxCharactersWrittenAsTextKeepTheirGlyph) {
  // A run of the font's own line characters is a line too, but a double line must stay double.
  paintText(5, 10, "\xCD\xCD\xCD", 15);
  paintText(6, 10, "\xC4\xC4\xC4", 15);
  paintText(7, 10, "___", 15);
  EXPECT_EQ(describe(cell(5, 11).character), describe(U'\u2550'));
  EXPECT_EQ(describe(cell(6, 11).character), describe(U'\u2500'));
  EXPECT_EQ(cell(5, 11).foreground, 15);
  // Underscores side by side are indistinguishable from a box line at that height.
  EXPECT_EQ(describe(cell(7, 11).character), describe(U'\u2500'));
}

TEST_F(CellViewTest, OtherPixelsShowTheClosestGlyph) {
  // Two colours in one glyph, and a glyph with one pixel missing.
  paintGlyph(2, 2, 'H', 12);
  pixel(2 * 8 + 0, 2 * 14 + 5) = 13;
  EXPECT_EQ(cell(2, 2), (TerminalCell{U'H', 12, 0}));
  paintGlyph(2, 3, 'K', 10);
  for (int x = 0; x < 8; ++x) pixel(3 * 8 + x, 2 * 14 + 4) = 0;
  EXPECT_EQ(cell(2, 3).character, U'K');
}

}  // namespace
}  // namespace pellamorvint
