#pragma once
// Where everything sits on the status screen, in text rows (1-25) and columns (1-80). The static
// frame draws the labels and the boxes, the key commands blank the tables and move the marker,
// and the status view writes the values; all of them take their places from here, so that the
// labels, the boxes and the values cannot drift apart.
//
//   row 2        title, spinner, credit line (in the title box)
//   rows 4-6     settings: COM port, delay, highest word   | row 4: table headers
//   rows 9-11    inputs: analogue counts, volts, TTL        | rows 5-20: a row per word 0-15
//   rows 14-17   help lines                                 | column 78: the word-select marker
//   row 20       stop hint

#include "screen/frame.h"

namespace pellamorvint::layout {

// A cell of a value: where its text starts and how many columns it covers.
struct Field {
  int row;
  int column;
  int width;
};

inline constexpr Field spinner{2, 32, 1};
inline constexpr Field comPortValue{4, 31, 3};
inline constexpr Field cpuDelayValue{5, 29, 4};
inline constexpr Field highestWordValue{6, 31, 2};
inline constexpr Field analogueCountsValue{9, 29, 4};
inline constexpr Field analogueVoltsValue{10, 29, 6};
inline constexpr Field ttlInputValue{11, 31, 3};

inline constexpr int titleRow = 2;
inline constexpr int titleColumn = 2;
inline constexpr int creditColumn = 56;

// The labels and help lines start in column 2, each on its own row.
inline constexpr int labelColumn = 2;
inline constexpr int comPortLabelRow = 4;
inline constexpr int cpuDelayLabelRow = 5;
inline constexpr int highestWordLabelRow = 6;
inline constexpr int analogueCountsLabelRow = 9;
inline constexpr int analogueVoltsLabelRow = 10;
inline constexpr int ttlInputLabelRow = 11;
inline constexpr int firstHelpRow = 14;
inline constexpr int stopHintRow = 20;

// The word tables: a header row, then word w on row 5 + w, 17 columns wide. The input (IW)
// table starts in column 39, the output (QW) table in column 60; the marker of the selected
// word stands in column 78 of that word's row.
inline constexpr int tableHeaderRow = 4;
inline constexpr int tableFirstRow = 5;
inline constexpr int tableLastRow = 20;
inline constexpr int tableRowWidth = 17;
inline constexpr int inputTableColumn = 39;
inline constexpr int outputTableColumn = 60;
inline constexpr int markerColumn = 78;

inline constexpr int rowOfWord(int word) {
  return tableFirstRow + word;
}

// The pixels of the text cells: row r covers y = 14 x (r - 1) to 14 x r - 1, column c covers
// x = 8 x (c - 1) to 8 x c - 1.
inline constexpr int topPixelOfRow(int row) {
  return cellHeight * (row - 1);
}
inline constexpr int bottomPixelOfRow(int row) {
  return cellHeight * row - 1;
}
inline constexpr int middlePixelOfColumn(int column) {
  return cellWidth * (column - 1) + cellWidth / 2;
}

}  // namespace pellamorvint::layout
