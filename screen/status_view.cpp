#include "screen/status_view.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "model/analogue_volts.h"
#include "model/number_text.h"
#include "screen/screen_layout.h"

namespace pellamorvint {

namespace {

constexpr int valueColour = 15;

// The spinner turns one step per pass, so a running scan can be told from a hung one.
constexpr std::string_view spinnerCharacters[] = {"|", "/", "-", "\\"};

// Each value is written at a fixed cell in a text of fixed width, so a new value always covers
// the old one completely.
void writeValue(ScreenDevice& screen, layout::Field field, const std::string& text) {
  screen.setTextCursor(field.row, field.column);
  screen.writeText(text, LineBreak::yes);
}

// A number right-aligned in a field: blanks in front, then the last `width` characters. The
// sign's blank of a number text counts as one of them.
std::string rightAligned(float x, int padding, int width) {
  return rightPart(joinText(spaces(padding), numberText(x)), width);
}

std::string comPortText(const ControllerState& state) {
  return printNumberText(static_cast<float>(state.comPort));
}

// The delay is shown as whole loop counts.
std::string cpuDelayText(const ControllerState& state) {
  return rightAligned(std::floor(state.cpuDelay), 5, layout::cpuDelayValue.width);
}

std::string highestWordText(const ControllerState& state) {
  return rightAligned(static_cast<float>(state.highestWord), 3, layout::highestWordValue.width);
}

std::string analogueCountsText(const ControllerState& state) {
  return rightAligned(static_cast<float>(state.analogueValue), 5,
                      layout::analogueCountsValue.width);
}

std::string analogueVoltsText(const ControllerState& state) {
  return joinText(voltsShown(state.analogueValue), " V");
}

std::string ttlInputText(const ControllerState& state) {
  return printNumberText(static_cast<float>(state.ttlInput));
}

// The three texts of a table row depend only on the word number and the word's value (its
// eight bit levels), so they are made once by the number text rule and looked up after that:
// the tables hold 32 rows, and making their ~350 number texts anew on every pass would cost
// more than all the rest of the pass.
struct WordRowTexts {
  std::array<std::string, wordCount> wordNumber;  // " 0" to "15"
  std::array<std::string, 256> bits;              // "  00000000" to "  11111111", bit 0 first
  std::array<std::string, 256> value;             // "    0" to "  255"
};

const WordRowTexts& wordRowTexts() {
  static const WordRowTexts texts = [] {
    WordRowTexts made;
    for (int word = 0; word < wordCount; ++word)
      made.wordNumber[word] = rightAligned(static_cast<float>(word), 3, 2);
    for (int value = 0; value < 256; ++value) {
      std::string bits = "  ";
      for (int bit = 0; bit < bitsPerWord; ++bit) {
        bits = joinText(bits, trimLeft(numberText(static_cast<float>((value >> bit) & 1))));
      }
      made.bits[value] = bits;
      made.value[value] = rightAligned(static_cast<float>(value), 5, 5);
    }
    return made;
  }();
  return texts;
}

// A table row: the word number, two blanks and the eight bits from bit 0 on (each under its
// digit of the header), then the word's decimal value; 17 characters in three texts.
void writeWordRow(ScreenDevice& screen, const BitImage& image, int word, int column) {
  const WordRowTexts& texts = wordRowTexts();
  const int value = wordValue(image, word);
  screen.setTextCursor(layout::rowOfWord(word), column);
  screen.writeText(texts.wordNumber[word], LineBreak::no);
  screen.writeText(texts.bits[value], LineBreak::no);
  screen.writeText(texts.value[value], LineBreak::yes);
}

// Rows of words above the highest are left alone: they are blank, as the word count only
// shrinks by wrapping to 0, which wipes both tables.
void writeTable(ScreenDevice& screen, const ControllerState& state, const BitImage& image,
                int column) {
  const int highestWord = state.highestWord;
  for (int word = 0; word <= highestWord; ++word) writeWordRow(screen, image, word, column);
}

}  // namespace

void StatusView(ControllerState& state, ScreenDevice& screen) {
  screen.setTextCursor(layout::spinner.row, layout::spinner.column);
  state.spinnerPhase += 1;
  if (state.spinnerPhase == 4) state.spinnerPhase = 0;
  // In the colour left behind: 10 from the marker on the first pass (unless that pass moved the
  // marker, which ends in 15), 15 from then on.
  screen.writeText(spinnerCharacters[state.spinnerPhase], LineBreak::yes);
  screen.setForeground(valueColour);
  writeValue(screen, layout::comPortValue, comPortText(state));
  writeValue(screen, layout::cpuDelayValue, cpuDelayText(state));
  writeValue(screen, layout::highestWordValue, highestWordText(state));
  writeValue(screen, layout::analogueCountsValue, analogueCountsText(state));
  writeValue(screen, layout::analogueVoltsValue, analogueVoltsText(state));
  writeValue(screen, layout::ttlInputValue, ttlInputText(state));
  writeTable(screen, state, state.inputImage, layout::inputTableColumn);
  writeTable(screen, state, state.outputImage, layout::outputTableColumn);
}

}  // namespace pellamorvint
