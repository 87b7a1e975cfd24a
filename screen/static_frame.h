#pragma once
// The fixed part of the screen, drawn once at start-up, and the word-select marker.

#include <string>

#include "model/controller_state.h"
#include "screen/screen_device.h"

namespace pellamorvint {

// Title, credit line, labels, help lines, table headers, boxes and stop hint.
void StaticFrame(ScreenDevice& screen);

// The DrawPath strings of the three boxes, each drawn from the pen at (0, 0): the title box's
// rectangle, and for each table a header rectangle and the table rectangle below it.
struct FrameBoxPaths {
  std::string title;
  std::string inputTable;
  std::string outputTable;
};
FrameBoxPaths frameBoxPaths();

// The word-select marker, the left-pointing triangle in light green in column 78 of the
// selected word's row: drawn at start-up once the start values are set, and by the word-select
// key wherever the selection moves. Leaves the text colour at 10, in which the first pass's
// spinner shows.
void drawWordSelectMarker(ScreenDevice& screen, const ControllerState& state);
// A blank over the marker at the selected word's row: a written blank repaints the whole cell.
void eraseWordSelectMarker(ScreenDevice& screen, const ControllerState& state);

}  // namespace pellamorvint
