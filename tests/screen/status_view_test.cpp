/*
 * Runs status passes over a prepared screen and reads the cells back as text and as colour digits.
 * Each pass builds a StatusView from the controller state and the screen device, and its
 * constructor does the painting. State and screen live through a whole test, so the spinner phase,
 * the text colour and the cell contents of one pass are the start of the next. A call to present()
 * between passes empties the record of changed cells, so that the counts after it belong to one
 * pass.
 */
#include "screen/status_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "screen/static_frame.h"
#include "support/cleared_screen.h"
#include "support/frame_reading.h"

namespace pellamorvint {
namespace {

using testing::coloursAt;
using testing::textAt;

// The screen as the main cycle leaves it before the first pass: frame, start values, marker.
struct StatusViewTest : ::testing::Test {
  testing::ClearedScreen device;
  ControllerState state;
  // The marker comes last because the first spinner is written in the colour it leaves, 10.
  // Presenting then clears the changes that this setup made.
  StatusViewTest() {
    StaticFrame(device.screen);
    drawWordSelectMarker(device.screen, state);
    device.screen.present();
  }
  // The temporary does its work while it is constructed and is dropped at once. It also writes to
  // the state: spinnerPhase moves on with each pass.
  void pass() { StatusView(state, device.screen); }
  std::string text(int row, int column, int length) const {
    return textAt(device.frame(), row, column, length);
  }
  std::string colours(int row, int column, int length) const {
    return coloursAt(device.frame(), row, column, length);
  }
};

// The colours a text in colour 15 shows: 'f' for each inked cell, '0' for each blank.
std::string white(const std::string& text) {
  std::string colours;
  // A blank has no ink to carry a colour, so it reads as '0' whatever colour it was written in.
  // The digits are hexadecimal: 'a' is colour 10 and 'f' is 15.
  for (char c : text) colours += c == ' ' ? '0' : 'f';
  return colours;
}

// As wide as a word row: two places for the number, two blanks, eight bits and five places for the
// right-aligned value.
const std::string blankRow(17, ' ');

TEST_F(StatusViewTest, TheFirstPassTurnsTheSpinnerInTheMarkersColourAndShowsWord0Only) {
  pass();
  EXPECT_EQ(state.spinnerPhase, 1);
  EXPECT_EQ(text(2, 32, 1), "/");
  EXPECT_EQ(colours(2, 32, 1), "a");
  EXPECT_EQ(text(5, 39, 17), " 0  00000000    0");
  EXPECT_EQ(text(5, 60, 17), " 0  00000000    0");
  EXPECT_EQ(colours(5, 60, 17), white(" 0  00000000    0"));
  EXPECT_EQ(text(6, 39, 17), blankRow);
  EXPECT_EQ(text(6, 60, 17), blankRow);
  // The values are written in 15 after the spinner and leave that colour behind, which is why the
  // spinner is white from the second pass on.
  EXPECT_EQ(device.screen.textColour(), 15);

  // Later passes turn it on in colour 15, wrapping after "\".
  for (const char* expected : {"-", "\\", "|", "/"}) {
    pass();
    EXPECT_EQ(text(2, 32, 1), expected);
    EXPECT_EQ(colours(2, 32, 1), "f");
  }
  // The spinner has four signs, so the fifth pass ends at the same phase as the first.
  EXPECT_EQ(state.spinnerPhase, 1);
}

// Each case runs on the screen the previous one left, so a shorter text must cover a longer.
TEST_F(StatusViewTest, ValueCellsShowEachValueInItsFixedWidth) {
  struct Case {
    const char* what;
    std::function<void(ControllerState&)> set;
    int row;
    int column;
    std::string expected;
  };
  // Fractions are cut, not rounded: a delay of 90.9 shows 90. Volts are the analogue value divided
  // by 51, cut to hundredths: 128 / 51 = 2.509 gives 2.50, and 2 / 51 = 0.039 gives .030. Below 1
  // V the leading zero is left out and a third decimal, 0, keeps the text six characters wide.
  const Case cases[] = {
      {"port 1", [](ControllerState& s) { s.comPort = 1; }, 4, 31, " 1 "},
      {"port 4", [](ControllerState& s) { s.comPort = 4; }, 4, 31, " 4 "},
      {"delay 133.1000061", [](ControllerState& s) { s.cpuDelay = 133.100006103515625f; }, 5, 29,
       " 133"},
      {"delay 9999", [](ControllerState& s) { s.cpuDelay = 9999.0f; }, 5, 29, "9999"},
      {"delay 1", [](ControllerState& s) { s.cpuDelay = 1.0f; }, 5, 29, "   1"},
      {"delay 90.909088", [](ControllerState& s) { s.cpuDelay = 90.90908813476562f; }, 5, 29,
       "  90"},
      {"delay 9701.7", [](ControllerState& s) { s.cpuDelay = 9701.7353515625f; }, 5, 29, "9701"},
      {"highest word 15", [](ControllerState& s) { s.highestWord = 15; }, 6, 31, "15"},
      {"highest word 5", [](ControllerState& s) { s.highestWord = 5; }, 6, 31, " 5"},
      {"analogue 255", [](ControllerState& s) { s.analogueValue = 255; }, 9, 29, " 255"},
      {"volts of 255", [](ControllerState& s) { s.analogueValue = 255; }, 10, 29, "5.00 V"},
      {"analogue 128", [](ControllerState& s) { s.analogueValue = 128; }, 9, 29, " 128"},
      {"volts of 128", [](ControllerState& s) { s.analogueValue = 128; }, 10, 29, "2.50 V"},
      {"analogue 51", [](ControllerState& s) { s.analogueValue = 51; }, 9, 29, "  51"},
      {"volts of 51", [](ControllerState& s) { s.analogueValue = 51; }, 10, 29, "1.00 V"},
      {"analogue 26", [](ControllerState& s) { s.analogueValue = 26; }, 9, 29, "  26"},
      {"volts of 26", [](ControllerState& s) { s.analogueValue = 26; }, 10, 29, ".500 V"},
      {"analogue 1", [](ControllerState& s) { s.analogueValue = 1; }, 9, 29, "   1"},
      {"volts of 1", [](ControllerState& s) { s.analogueValue = 1; }, 10, 29, ".010 V"},
      {"volts of 2", [](ControllerState& s) { s.analogueValue = 2; }, 10, 29, ".030 V"},
      {"analogue 0", [](ControllerState& s) { s.analogueValue = 0; }, 9, 29, "   0"},
      {"volts of 0", [](ControllerState& s) { s.analogueValue = 0; }, 10, 29, ".000 V"},
      {"TTL 1", [](ControllerState& s) { s.ttlInput = 1; }, 11, 31, " 1 "},
      {"TTL 0", [](ControllerState& s) { s.ttlInput = 0; }, 11, 31, " 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(state);
    pass();
    // Only as many cells as the expected text has are read, so it must include the padding blanks
    // for leftovers of a longer value to be noticed.
    const int width = static_cast<int>(c.expected.size());
    EXPECT_EQ(text(c.row, c.column, width), c.expected);
    EXPECT_EQ(colours(c.row, c.column, width), white(c.expected));
  }
}

TEST_F(StatusViewTest, WordRowsShowTheBitsFromBit0OnAndTheDecimalValue) {
  // Word n stands in row n + 5, and bit 0 is the leftmost digit. Bits 0 and 2 of word 3 give 1 + 4
  // = 5, and bits 1, 2 and 5 of output word 9 give 2 + 4 + 32 = 38.
  state.highestWord = 15;
  state.inputImage[3][0] = 1;
  state.inputImage[3][2] = 1;
  state.inputImage[15].fill(1);
  state.outputImage[0][7] = 1;
  state.outputImage[9] = {0, 1, 1, 0, 0, 1, 0, 0};
  pass();
  EXPECT_EQ(text(8, 39, 17), " 3  10100000    5");
  EXPECT_EQ(text(20, 39, 17), "15  11111111  255");
  EXPECT_EQ(text(5, 39, 17), " 0  00000000    0");
  EXPECT_EQ(text(5, 60, 17), " 0  00000001  128");
  EXPECT_EQ(text(14, 60, 17), " 9  01100100   38");
  EXPECT_EQ(text(20, 60, 17), "15  00000000    0");
  EXPECT_EQ(colours(20, 39, 17), white("15  11111111  255"));
}

TEST_F(StatusViewTest, RowsAboveTheHighestWordAreLeftAsTheyAre) {
  // Row 8 belongs to word 3, just past the highest word set below. A pass that blanked the unused
  // rows would wipe this text.
  device.screen.setTextCursor(8, 39);
  device.screen.writeText("kept", LineBreak::yes);
  state.highestWord = 2;
  pass();
  EXPECT_EQ(text(7, 39, 17), " 2  00000000    0");
  EXPECT_EQ(text(8, 39, 4), "kept");
  EXPECT_EQ(text(8, 60, 17), blankRow);
}

// The screen device repaints only cells whose character or colour changes, and tells the
// back-end which ones did.
TEST_F(StatusViewTest, AnUnchangedPassRepaintsOnlyTheSpinner) {
  state.highestWord = 15;
  // Paints all sixteen rows once; without this pass they would count as changes in the next one.
  pass();
  device.screen.present();
  pass();
  EXPECT_EQ(device.changedCellCount(), 1u);
  EXPECT_TRUE(device.changed(2, 32));

  device.screen.present();
  state.outputImage[4][0] = 1;  // word 4 goes from 0 to 1
  pass();
  // The third cell is the spinner, which turns in this pass too. Word 4 is in row 9, its bits
  // start at column 60 + 4 = 64, and its value ends at column 60 + 16 = 76.
  EXPECT_EQ(device.changedCellCount(), 3u);
  EXPECT_TRUE(device.changed(9, 64));  // bit 0 of word 4
  EXPECT_TRUE(device.changed(9, 76));  // the last digit of its value
}

TEST_F(StatusViewTest, ACellThatAPixelTouchedIsRepaintedWhole) {
  pass();
  // Column 29 covers x = 224 to 231 and row 5 covers y = 56 to 69. The cell holds the leading
  // blank of " 100", so its character stays the same and only the pixel can cause the repaint.
  device.screen.plotPixel(229, 57, 3);  // inside the delay cell at row 5, column 29
  // Takes away the mark left by the pixel, so the changed cell found below is the work of the
  // second pass.
  device.screen.present();
  pass();
  EXPECT_EQ(text(5, 29, 4), " 100");
  EXPECT_EQ(device.frame().at(229, 57), 0);
  EXPECT_TRUE(device.changed(5, 29));
}

}  // namespace
}  // namespace pellamorvint
