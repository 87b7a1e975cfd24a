#include "controller/key_commands.h"

#include <bit>
#include <cstdint>
#include <string>

#include "iolink/uart_lines.h"
#include "model/number_text.h"
#include "screen/screen_layout.h"
#include "screen/static_frame.h"

namespace pellamorvint {

namespace {

// U and D scale the delay by 1.1 as a single (3F8CCCCDh, a little above 1.1), so the delay
// drifts under repeated presses; the snap window below brings it back to exactly 100.
constexpr float delayFactor = 1.1f;
static_assert(std::bit_cast<std::uint32_t>(delayFactor) == 0x3F8CCCCDu);
constexpr float snapAbove = 94.0f;
constexpr float snapBelow = 106.0f;
constexpr float snapValue = 100.0f;

// The word-select step leaves the text colour white after the marker's green: a first pass that
// moves the marker shows its spinner in white.
constexpr int textColour = 15;

// A letter command answers to its lower-case and its upper-case letter; any other text,
// the two-character texts of function and cursor keys included, is no command.
bool isKey(const std::string& keyText, char lowerCaseLetter) {
  const char upperCaseLetter = static_cast<char>(lowerCaseLetter - 'a' + 'A');
  return keyText.size() == 1 && (keyText[0] == lowerCaseLetter || keyText[0] == upperCaseLetter);
}

void nextComPort(ControllerState& state) {
  state.comPort += 1;
  if (state.comPort == 5) state.comPort = 1;
}

// The product and the quotient are formed exactly in double from the stored single and the
// single constant, then rounded once to single.
void delayUp(ControllerState& state) {
  state.cpuDelay =
      static_cast<float>(static_cast<double>(state.cpuDelay) * static_cast<double>(delayFactor));
  if (state.cpuDelay > delayHighest) state.cpuDelay = delayHighest;
}

void delayDown(ControllerState& state) {
  state.cpuDelay =
      static_cast<float>(static_cast<double>(state.cpuDelay) / static_cast<double>(delayFactor));
  if (state.cpuDelay < delayLowest) state.cpuDelay = delayLowest;
}

void snapDelay(ControllerState& state) {
  if (state.cpuDelay > snapAbove && state.cpuDelay < snapBelow) state.cpuDelay = snapValue;
}

// Blanks the rows of words firstWord to 15 in both tables. Writing blanks repaints whole cells,
// so nothing of the longer chain is left when the word count starts again at word 0.
void wipeTableRows(ScreenDevice& screen, int firstWord) {
  const std::string blankRow = spaces(layout::tableRowWidth);
  for (int row = layout::rowOfWord(firstWord); row <= layout::tableLastRow; ++row) {
    screen.setTextCursor(row, layout::inputTableColumn);
    screen.writeText(blankRow, LineBreak::yes);
    screen.setTextCursor(row, layout::outputTableColumn);
    screen.writeText(blankRow, LineBreak::yes);
  }
}

// One more word in the chain. After word 15 the chain starts again at word 0, and the key is
// turned into a word-select so that the marker follows the selection back to word 0 in this
// same pass.
void nextHighestWord(ControllerState& state, ScreenDevice& screen) {
  state.highestWord += 1;
  if (state.highestWord == wordCount) {
    state.highestWord = 0;
    state.keyText = "q";
  }
  if (state.highestWord == 0) wipeTableRows(screen, 0);
}

// The old marker is erased, the selection moves, and the marker is drawn at its new row.
void moveMarker(ControllerState& state, ScreenDevice& screen, int word) {
  eraseWordSelectMarker(screen, state);
  state.selectedWord = word;
  drawWordSelectMarker(screen, state);
  screen.setForeground(textColour);
}

void nextSelectedWord(ControllerState& state, ScreenDevice& screen) {
  const int next = state.selectedWord + 1;
  moveMarker(state, screen, next >= state.highestWord + 1 ? 0 : next);
}

void toggleBit(ControllerState& state, int bit) {
  std::uint8_t& element = state.outputImage[state.selectedWord][bit];
  element += 1;
  if (element == 2) element = 0;
}

bool isBitKey(const std::string& keyText) {
  return keyText.size() == 1 && keyText[0] >= '0' && keyText[0] <= '7';
}

}  // namespace

// The steps run in this order on every pass, whether a key came or not: the port base follows
// the port number and the delay snaps even without a key, and the wrap of W hands its rewritten
// key text on to the word-select step.
void KeyCommands(ControllerState& state, ScreenDevice& screen) {
  if (isKey(state.keyText, 'c')) nextComPort(state);
  state.portBase = portBaseFor(comIndexOf(state.comPort));
  if (isKey(state.keyText, 'u')) delayUp(state);
  if (isKey(state.keyText, 'd')) delayDown(state);
  snapDelay(state);
  if (isKey(state.keyText, 'w')) nextHighestWord(state, screen);
  if (isKey(state.keyText, 'q')) nextSelectedWord(state, screen);
  if (isKey(state.keyText, 'h')) setAllOutputs(state, 1);
  if (isKey(state.keyText, 'l')) setAllOutputs(state, 0);
  if (isBitKey(state.keyText)) toggleBit(state, state.keyText[0] - '0');
}

void setComPort(ControllerState& state, int comPort) {
  state.comPort = comPort;
  state.portBase = portBaseFor(comIndexOf(state.comPort));
}

void setDelay(ControllerState& state, float delay) {
  state.cpuDelay = delay < delayLowest ? delayLowest : delay > delayHighest ? delayHighest : delay;
  snapDelay(state);
}

void setWordCount(ControllerState& state, ScreenDevice& screen, int words) {
  const int highest = words - 1;
  const bool shrinks = highest < state.highestWord;
  state.highestWord = highest;
  if (!shrinks) return;
  wipeTableRows(screen, highest + 1);
  if (state.selectedWord > highest) moveMarker(state, screen, 0);
}

void selectWord(ControllerState& state, ScreenDevice& screen, int word) {
  moveMarker(state, screen, word);
}

// H and L set all 16 words, also those above the highest word; they are sent once the chain
// grows to reach them.
void setAllOutputs(ControllerState& state, std::uint8_t level) {
  for (auto& word : state.outputImage) word.fill(level);
}

}  // namespace pellamorvint
