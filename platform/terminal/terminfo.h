#pragma once
// What the terminal's terminfo entry says about it, copied out as plain strings, so that the
// rest of the back-end never sees the curses headers (their macros name ordinary words such as
// `lines` and `columns`).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controller/keyboard.h"

namespace pellamorvint {

struct TerminalCapabilities {
  std::string name;           // $TERM
  int colours = 0;            // 0 when the entry names none
  bool directColour = false;  // the entry's RGB flag: 24-bit colour in SGR 38;2 form
  bool autoMargins = false;   // writing the last column moves the cursor on ...
  bool wrapsLate = false;     // ... unless the terminal waits for the next character (xenl)
  std::string enterAlternateScreen, exitAlternateScreen;    // smcup, rmcup
  std::string hideCursor, showCursor;                       // civis, cnorm
  std::string resetAttributes, bold, reverse, clearScreen;  // sgr0, bold, rev, clear
  std::string cursorAddress;                                // cup, with parameters row, column
  std::string foreground, background;                       // setaf, setab, with the colour index
  std::vector<std::pair<std::string, PcKey>> keys;          // the function and cursor keys it sends
};

// The entry of $TERM for the terminal on `fd`; nothing, with the reason in `problem`, when
// there is none.
std::optional<TerminalCapabilities> readTerminfo(int fd, std::string& problem);

// A capability string with its parameters filled in (tiparm).
std::string withParameters(const std::string& capability, int first, int second = 0);

// A capability without its padding ("$<5>"): the delays that real VT100s needed after a clear
// or a cursor move. tputs would wait them out; terminals that emulate one today need none, and
// written as they stand they would show as text.
std::string withoutPadding(const std::string& capability);

}  // namespace pellamorvint
