#pragma once
// The fixed part of the screen written out: every text with its place and colour, the three
// boxes, and the word-select marker at word 0.

#include "support/frame_reading.h"

namespace pellamorvint::testing {

inline ExpectedScreen expectedStaticFrame() {
  ExpectedScreen screen;
  screen.write(2, 2, "Pellamorvint", 15);
  screen.write(2, 56, "Pellamorvint developers", 11);
  screen.write(4, 2, "COM-Port adjust (C):", 10);
  screen.write(5, 2, "CPU-Delay adjust (U/D):", 10);
  screen.write(6, 2, "Highest I/O-word (W):", 10);
  screen.write(9, 2, "Analogue input (Dec.):", 11);
  screen.write(10, 2, "Analogue input (5.00Vdc):", 11);
  screen.write(11, 2, "TTL input status:", 11);
  screen.write(14, 2, "Q-toggle:       (0)-(7)", 14);
  screen.write(15, 2, "Word-select:        (Q)", 14);
  screen.write(16, 2, "All outputs high:   (H)", 14);
  screen.write(17, 2, "All outputs low:    (L)", 14);
  screen.write(4, 39, "IW  01234567  Dec", 14);
  screen.write(4, 60, "QW  01234567  Dec", 14);
  screen.write(20, 2, "Press <Esc> for STOP.", 12);
  screen.write(5, 78, "\x11", 10);
  screen.rectangle(4, 12, 628, 28, 3);
  screen.rectangle(300, 39, 444, 55, 3);
  screen.rectangle(300, 39, 444, 283, 3);
  screen.rectangle(468, 39, 612, 55, 3);
  screen.rectangle(468, 39, 612, 283, 3);
  return screen;
}

}  // namespace pellamorvint::testing
