/*
 * Feeds key texts to KeyCommands one pass at a time and checks the controller state and the screen
 * cells they leave behind. The fixture holds one state and one in-memory screen, which the helpers
 * and KeyCommands share, so what one pass leaves is what the next starts from. Tests that loop
 * over cases therefore set again the fields they depend on before pressing. Where cell changes
 * matter, the screen is presented first, so that drawing done as preparation is not counted.
 */
#include "controller/key_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cleared_screen.h"
#include "support/frame_reading.h"

namespace pellamorvint {
namespace {

using testing::coloursAt;
using testing::textAt;

constexpr char marker = '\x11';

struct KeyCommandsTest : ::testing::Test {
  testing::ClearedScreen device;
  ControllerState state;

  // One pass per key text, as the main cycle hands them over.
  void pressTexts(const std::vector<std::string>& keys) {
    // The key text is set anew for each pass because KeyCommands may replace it: W after word 15
    // leaves "q" there.
    for (const std::string& key : keys) {
      state.keyText = key;
      KeyCommands(state, device.screen);
    }
  }
  // One pass per character.
  void press(const std::string& letters) {
    // An empty string makes no pass at all here. A pass without a key, or with a text of several
    // characters, has to go through pressTexts.
    for (char c : letters) pressTexts({std::string(1, c)});
  }
  // The foreground stays at the given colour afterwards. After drawMarkerAt it is 10, so a later
  // check for 15 shows that the key command set the colour itself.
  void write(int row, int column, const std::string& text, int colour) {
    device.screen.setTextCursor(row, column);
    device.screen.setForeground(colour);
    device.screen.writeText(text, LineBreak::yes);
  }
  // Word w has its marker in row w + 5, so word 0 is in row 5 and word 15 in row 20. Colour 10
  // reads back from coloursAt as "a".
  void drawMarkerAt(int word) { write(word + 5, 78, std::string(1, marker), 10); }
  // The marker column, rows 5 to 20: the marker where it stands, blanks elsewhere.
  std::string markerColumn() const {
    std::string column;
    for (int row = 5; row <= 20; ++row) column += textAt(device.frame(), row, 78, 1);
    return column;
  }
  // The word must be from 0 to 15, as it indexes the sixteen characters directly. Comparing the
  // whole column also catches a second marker left behind.
  static std::string markerColumnWith(int word) {
    std::string column(16, ' ');
    column[static_cast<std::size_t>(word)] = marker;
    return column;
  }
};

std::string repeated(char key, int times) {
  return std::string(static_cast<std::size_t>(times), key);
}

TEST_F(KeyCommandsTest, DelaySequencesDriftByTheSingleFactorAndSnapBackToExactly100) {
  struct Case {
    const char* what;
    float start;
    std::string keys;
    float expected;
  };
  // U multiplies by 1.1 and D divides by it, in single precision, within 1 to 9999. From 100, 48 U
  // give 9701.735 and one more would give about 10672, so it stops at 9999. Results strictly
  // between 94 and 106 become 100. Three D and two U end at 90.909096, not the 90.909088 of a
  // single D, which is the drift the snap removes one U later.
  const Case cases[] = {
      {"one U", 100.0f, "u", 110.0f},
      {"two U", 100.0f, "uU", 121.0f},
      {"three U", 100.0f, "uuu", 133.100006103515625f},
      {"48 U", 100.0f, repeated('u', 48), 9701.7353515625f},
      {"the 49th U reaches the top", 100.0f, repeated('U', 49), 9999.0f},
      {"U at the top", 9999.0f, "u", 9999.0f},
      {"D at 110", 110.0f, "d", 100.0f},
      {"D at 100", 100.0f, "D", 90.90908813476562f},
      {"D then U", 100.0f, "du", 100.0f},
      {"three D, three U: 100.0000076 snaps", 100.0f, "dddUUU", 100.0f},
      {"three D, two U", 100.0f, "ddduu", 90.90909576416015625f},
      {"47 U from 1", 1.0f, repeated('u', 47), 88.19755554199219f},
      {"48 U from 1: 97.017 snaps", 1.0f, repeated('u', 48), 100.0f},
      {"48 D from 9999: 103.064 snaps", 9999.0f, repeated('d', 48), 100.0f},
      {"D below 1 stops at 1", 1.0307435f, "d", 1.0f},
      {"D at 1", 1.0f, "D", 1.0f},
      // The snap holds on every pass, with or without a key.
      {"no key, just above 94", 94.00001f, "x", 100.0f},
      {"no key, just below 106", 105.99999f, "x", 100.0f},
      {"no key, 94 stays", 94.0f, "x", 94.0f},
      {"no key, 106 stays", 106.0f, "x", 106.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.cpuDelay = c.start;
    press(c.keys);
    // Compared exactly, not within a tolerance, so a change in the order or precision of the
    // arithmetic shows up here.
    EXPECT_EQ(state.cpuDelay, c.expected);
  }
}

TEST_F(KeyCommandsTest, CStepsThroughTheFourPortsAndThePortBaseFollowsOnEveryPass) {
  struct Case {
    int comPort;
    const char* key;
    int expectedPort;
    int expectedBase;
  };
  const Case cases[] = {
      {1, "c", 2, 0x2F8}, {2, "C", 3, 0x3E8}, {3, "c", 4, 0x2E8},
      {4, "C", 1, 0x3F8}, {3, "", 3, 0x3E8},  // no key: the base still follows the port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.comPort) + " and key '" + c.key + "'");
    state.comPort = c.comPort;
    // Zero is none of the expected bases, so the right one can only come from this pass, even when
    // the key is empty.
    state.portBase = 0;
    pressTexts({c.key});
    EXPECT_EQ(state.comPort, c.expectedPort);
    EXPECT_EQ(state.portBase, c.expectedBase);
  }
}

TEST_F(KeyCommandsTest, WAfterWord15WipesBothTablesAndSelectsWord0) {
  // Both tables full, with a column of X on either side of each that must survive.
  for (int row = 5; row <= 20; ++row) {
    // Nineteen X fill columns 38 to 56, and the other table's columns 59 to 77. The wipe may clear
    // only the 17 between the outer ones, 39 to 55 and 60 to 76.
    write(row, 38, repeated('X', 19), 15);
    write(row, 59, repeated('X', 19), 15);
  }
  // The row just below the tables, which a wipe running one row too far would blank.
  write(21, 39, repeated('Y', 17), 15);
  state.highestWord = 15;
  state.selectedWord = 7;
  drawMarkerAt(7);

  press("W");

  EXPECT_EQ(state.highestWord, 0);
  EXPECT_EQ(state.selectedWord, 0);
  // The pass rewrites the key text, so whoever reads it afterwards finds "q" and not the "W" that
  // was pressed.
  EXPECT_EQ(state.keyText, "q");
  std::string wiped(19, ' ');
  wiped.front() = wiped.back() = 'X';
  for (int row = 5; row <= 20; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(textAt(device.frame(), row, 38, 19), wiped);
    EXPECT_EQ(textAt(device.frame(), row, 59, 19), wiped);
  }
  EXPECT_EQ(textAt(device.frame(), 21, 39, 17), repeated('Y', 17));
  EXPECT_EQ(markerColumn(), markerColumnWith(0));
  EXPECT_EQ(coloursAt(device.frame(), 5, 78, 1), "a");
  EXPECT_EQ(device.screen.textColour(), 15);
}

TEST_F(KeyCommandsTest, WBelow15AddsAWordAndTouchesNoCell) {
  // 14 is the last value that still counts up, to 15; the next W would wipe and start again at
  // word 0.
  for (int highestWord : {0, 3, 14}) {
    SCOPED_TRACE(highestWord);
    state.highestWord = highestWord;
    state.selectedWord = highestWord;
    // Makes the present screen the baseline, so the count below covers only what this key press
    // draws.
    device.screen.present();
    press("w");
    EXPECT_EQ(state.highestWord, highestWord + 1);
    EXPECT_EQ(state.selectedWord, highestWord);
    EXPECT_EQ(state.keyText, "w");
    EXPECT_EQ(device.changedCellCount(), 0u);
  }
}

TEST_F(KeyCommandsTest, QMovesTheMarkerToTheNextWordAndWrapsAfterTheHighest) {
  struct Case {
    int highestWord;
    int selectedWord;
    int expected;
  };
  // The next word is taken modulo the number of words in use: with highest 2, word 1 goes to 2 and
  // word 2 to 0. With highest 0 the only word follows itself.
  const Case cases[] = {{0, 0, 0}, {2, 0, 1}, {2, 1, 2}, {2, 2, 0}, {15, 14, 15}, {15, 15, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "highest " << c.highestWord << ", selected " << c.selectedWord);
    // Without this, an earlier case's marker would still stand: the fourth case ends at word 0 and
    // the fifth starts at word 14, so the column would begin with two markers.
    device.screen.clearScreen();
    state.highestWord = c.highestWord;
    state.selectedWord = c.selectedWord;
    drawMarkerAt(c.selectedWord);
    device.screen.present();
    press("q");
    EXPECT_EQ(state.selectedWord, c.expected);
    EXPECT_EQ(markerColumn(), markerColumnWith(c.expected));
    EXPECT_EQ(coloursAt(device.frame(), c.expected + 5, 78, 1), "a");
    EXPECT_EQ(device.screen.textColour(), 15);
    // Erased and drawn again even where it stays, as with a single word.
    EXPECT_TRUE(device.changed(c.selectedWord + 5, 78));
  }
}

TEST_F(KeyCommandsTest, HAndLSetAllSixteenWordsAndADigitTogglesOneBitOfTheSelectedWord) {
  state.highestWord = 0;  // H and L reach the words above the highest too
  press("H");
  for (const auto& word : state.outputImage)
    EXPECT_EQ(word, (std::array<std::uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
  press("l");
  EXPECT_EQ(state.outputImage, BitImage{});

  state.highestWord = 3;
  state.selectedWord = 2;
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    const std::string digit(1, static_cast<char>('0' + bit));
    press(digit);
    BitImage expected{};
    // Digit n toggles element n of the word, so "0" reaches the first. Comparing the whole image
    // shows that the other fifteen words stay untouched, and the second press must bring the bit
    // back to 0.
    expected[2][static_cast<std::size_t>(bit)] = 1;
    EXPECT_EQ(state.outputImage, expected);
    press(digit);
    EXPECT_EQ(state.outputImage, BitImage{});
  }
}

// "8" and "9" lie just past the bit digits 0 to 7, while "cc" and "q1" show that the whole text
// must match, not just its first character. The texts starting with character 0 need their
// explicit length, since a plain literal would end there.
TEST_F(KeyCommandsTest, OtherKeyTextsDoNothing) {
  // Cursor keys give character 0 and a scan code that reads as a letter: Up 48h "H", Down 50h
  // "P", PgDn 51h "Q", Left 4Bh "K". None of them is a command.
  const std::vector<std::string> keys = {"8",
                                         "9",
                                         "x",
                                         "\x03",
                                         " ",
                                         "",
                                         std::string("\0H", 2),
                                         std::string("\0P", 2),
                                         std::string("\0Q", 2),
                                         std::string("\0;", 2),
                                         "cc",
                                         "q1"};
  // Values a stray command would visibly change: one set bit that H or L would alter, and a
  // selected word with a next one to move to. The delay of 50 lies outside the 94 to 106 snap,
  // which acts even without a key.
  ControllerState before;
  before.comPort = 2;
  before.cpuDelay = 50.0f;
  before.highestWord = 3;
  before.selectedWord = 1;
  before.outputImage[1][4] = 1;
  for (const std::string& key : keys) {
    SCOPED_TRACE(::testing::PrintToString(key));
    // Starts every text from the same state, so a change made by one cannot hide or cause a
    // failure in the next.
    state = before;
    drawMarkerAt(1);
    device.screen.present();
    pressTexts({key});
    EXPECT_EQ(state.comPort, 2);
    EXPECT_EQ(state.portBase, 0x2F8);
    EXPECT_EQ(state.cpuDelay, 50.0f);
    EXPECT_EQ(state.highestWord, 3);
    EXPECT_EQ(state.selectedWord, 1);
    EXPECT_EQ(state.keyText, key);
    EXPECT_EQ(state.outputImage, before.outputImage);
    EXPECT_EQ(device.changedCellCount(), 0u);
  }
}

}  // namespace
}  // namespace pellamorvint
