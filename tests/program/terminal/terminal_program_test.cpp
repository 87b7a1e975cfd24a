// The real program in a real terminal: tmux, on a server of the test's own, with a 100 x 30
// window and TERM=tmux-256color. Keys go in with send-keys; the screen comes back with
// capture-pane, text and colours, and is checked cell by cell against the status screen.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/terminal/terminal_run.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;
using testing::runCommand;
using testing::TerminalRun;

using namespace std::chrono_literals;

// One cell of the captured screen: its character and its foreground as capture-pane's SGR
// gives it: "default", an ANSI colour number, or "#RRGGBB".
struct ShownCell {
  char32_t character = U' ';
  std::string foreground = "default";
};
using ShownScreen = std::vector<std::vector<ShownCell>>;

std::string hexColour(int red, int green, int blue) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
  return text;
}

void applySgr(const std::string& parameters, std::string& foreground) {
  std::vector<int> numbers;
  std::stringstream list(parameters);
  for (std::string number; std::getline(list, number, ';');)
    numbers.push_back(number.empty() ? 0 : std::stoi(number));
  if (numbers.empty()) numbers.push_back(0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (n == 0 || n == 39) {
      foreground = "default";
    } else if (n >= 30 && n <= 37) {
      foreground = std::to_string(n - 30);
    } else if (n >= 90 && n <= 97) {
      foreground = std::to_string(n - 90 + 8);
    } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      const bool rgb = numbers[i + 1] == 2;
      if (n == 38)
        foreground = rgb && i + 4 < numbers.size()
                         ? hexColour(numbers[i + 2], numbers[i + 3], numbers[i + 4])
                         : std::to_string(numbers[i + 2]);
      i += rgb ? 4 : 2;
    }
  }
}

// capture-pane -p -e: UTF-8 text with SGR sequences where the attributes change.
ShownScreen parseCapture(const std::string& capture) {
  ShownScreen screen(1);
  std::string foreground = "default";
  for (std::size_t i = 0; i < capture.size();) {
    const auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      screen.emplace_back();
      ++i;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      const std::size_t end =
          capture.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') applySgr(capture.substr(i + 2, end - i - 2), foreground);
      i = end + 1;
    } else {
      const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      char32_t character = length == 1 ? byte : byte & (0x3F >> length);
      for (int k = 1; k < length && i + static_cast<std::size_t>(k) < capture.size(); ++k) {
        character = (character << 6) |
                    (static_cast<unsigned char>(capture[i + static_cast<std::size_t>(k)]) & 0x3F);
      }
      screen.back().push_back(ShownCell{character, foreground});
      i += static_cast<std::size_t>(length);
    }
  }
  return screen;
}

std::string utf8(char32_t character) {
  std::string out;
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
  return out;
}

// The pane as captured with its colours.
ShownScreen shownScreen(const TerminalRun& run) {
  return parseCapture(run.tmux("capture-pane -p -e -t run").output);
}

// The status screen as the program must show it, in 1-based rows and columns. Each cell has
// its character and its EGA colour number; -1 for a cell whose contents vary by themselves
// (the spinner, the analogue input, the TTL input, the credit line's wording). Rows 26 on are
// the terminal's rows below the screen, where the message line may stand.
class ExpectedScreen {
 public:
  static constexpr int anyCharacter = -1;
  static constexpr int terminalColour = -1;  // the terminal's own, as the message line has it

  explicit ExpectedScreen(int rows = 25)
      : cells_(static_cast<std::size_t>(rows), std::vector<Cell>(80)) {}

  void text(int row, int column, const std::u32string& text, int colour) {
    for (std::size_t i = 0; i < text.size(); ++i)
      at(row, column + static_cast<int>(i)) = Cell{text[i], colour, true};
  }
  void varying(int row, int column, int width, int colour) {
    for (int i = 0; i < width; ++i) at(row, column + i) = Cell{U' ', colour, false};
  }
  void horizontal(int row, int fromColumn, int toColumn) {
    for (int column = fromColumn; column <= toColumn; ++column) text(row, column, U"\u2500", 3);
  }
  void vertical(int column, int fromRow, int toRow) {
    for (int row = fromRow; row <= toRow; ++row) text(row, column, U"\u2502", 3);
  }

  // Compares every cell: the character, and the colour of every cell that is not blank.
  // `ansiOf` turns an EGA colour number into capture-pane's spelling of it.
  void check(const ShownScreen& shown, const std::function<std::string(int)>& ansiOf) const {
    int faults = 0;
    for (int row = 1; row <= static_cast<int>(cells_.size()) && faults < 20; ++row) {
      for (int column = 1; column <= 80 && faults < 20; ++column) {
        const Cell& expected = at(row, column);
        const ShownCell got = shownAt(shown, row, column);
        const bool characterOk = !expected.fixed || got.character == expected.character;
        const std::string colour =
            expected.colour == terminalColour ? "default" : ansiOf(expected.colour);
        const bool colourOk = got.character == U' ' || colour == got.foreground;
        if (characterOk && colourOk) continue;
        ++faults;
        ADD_FAILURE() << "row " << row << " column " << column << ": shows \""
                      << utf8(got.character) << "\" in " << got.foreground << ", expected \""
                      << (expected.fixed ? utf8(expected.character) : "?") << "\" in " << colour;
      }
    }
  }

 private:
  struct Cell {
    char32_t character = U' ';
    int colour = 0;
    bool fixed = true;
  };
  Cell& at(int row, int column) {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  static ShownCell shownAt(const ShownScreen& shown, int row, int column) {
    if (static_cast<std::size_t>(row) > shown.size()) return {};
    const auto& line = shown[static_cast<std::size_t>(row - 1)];
    if (static_cast<std::size_t>(column) > line.size()) return {};
    return line[static_cast<std::size_t>(column - 1)];
  }
  std::vector<std::vector<Cell>> cells_;
};

// What the screen shows after the keys W, W, 3, Q, 5: three words, bit 3 of word 0 and bit 5 of
// word 1 on, word 1 selected; the inputs read back what the outputs sent.
ExpectedScreen statusScreenAfterKeys(int terminalRows = 25) {
  ExpectedScreen screen(terminalRows);
  // The title box around row 2, its bottom joined by the tops of the two table boxes.
  screen.text(1, 1, U"\u250C", 3);
  screen.horizontal(1, 2, 78);
  screen.text(1, 79, U"\u2510", 3);
  screen.vertical(1, 2, 2);
  screen.vertical(79, 2, 2);
  screen.text(3, 1, U"\u2514", 3);
  screen.horizontal(3, 2, 78);
  for (int column : {38, 56, 59, 77}) screen.text(3, column, U"\u252C", 3);
  screen.text(3, 79, U"\u2518", 3);
  // The two tables: the header's line runs along the bottom of row 4, under its text.
  for (int left : {38, 59}) {
    const int right = left + 18;
    screen.text(4, left, U"\u251C", 3);
    screen.horizontal(4, left + 1, right - 1);
    screen.text(4, right, U"\u2524", 3);
    screen.vertical(left, 5, 20);
    screen.vertical(right, 5, 20);
    screen.text(21, left, U"\u2514", 3);
    screen.horizontal(21, left + 1, right - 1);
    screen.text(21, right, U"\u2518", 3);
  }
  screen.text(4, 39, U"IW", 14);
  screen.text(4, 43, U"01234567", 14);
  screen.text(4, 53, U"Dec", 14);
  screen.text(4, 60, U"QW", 14);
  screen.text(4, 64, U"01234567", 14);
  screen.text(4, 74, U"Dec", 14);

  screen.text(2, 2, U"Pellamorvint", 15);
  screen.varying(2, 56, 23, 11);
  screen.text(4, 2, U"COM-Port adjust (C):", 10);
  screen.text(5, 2, U"CPU-Delay adjust (U/D):", 10);
  screen.text(6, 2, U"Highest I/O-word (W):", 10);
  screen.text(9, 2, U"Analogue input (Dec.):", 11);
  screen.text(10, 2, U"Analogue input (5.00Vdc):", 11);
  screen.text(11, 2, U"TTL input status:", 11);
  screen.text(14, 2, U"Q-toggle:       (0)-(7)", 14);
  screen.text(15, 2, U"Word-select:        (Q)", 14);
  screen.text(16, 2, U"All outputs high:   (H)", 14);
  screen.text(17, 2, U"All outputs low:    (L)", 14);
  screen.text(20, 2, U"Press <Esc> for STOP.", 12);
  screen.text(6, 78, U"\u25C4", 10);  // the marker beside word 1

  screen.varying(2, 32, 1, 15);  // the spinner
  screen.text(4, 31, U" 1 ", 15);
  screen.text(5, 29, U" 100", 15);
  screen.text(6, 31, U" 2", 15);
  screen.varying(9, 29, 4, 15);
  screen.varying(10, 29, 4, 15);
  screen.text(10, 33, U" V", 15);
  screen.varying(11, 31, 3, 15);
  const std::u32string rows[] = {U" 0  00010000    8", U" 1  00000100   32", U" 2  00000000    0"};
  for (int word = 0; word < 3; ++word) {
    screen.text(5 + word, 39, rows[word], 15);
    screen.text(5 + word, 60, rows[word], 15);
  }
  return screen;
}

// The 16 ANSI colours nearest to the EGA's, as tmux numbers them.
std::string ansiColourOf(int egaColour) {
  static const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  return std::to_string(ansi[egaColour]);
}

std::string exactColourOf(int egaColour) {
  static const char* rgb[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};
  return rgb[egaColour];
}

bool showsTheScreen(const TerminalRun& run) {
  return run.text().find("Pellamorvint") != std::string::npos;
}

class TerminalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runCommand("tmux -V").status != 0)
      FAIL() << "these tests need tmux (make test-deps installs it)";
  }
};

// How a terminal shows the screen's colours, and so how they are checked in the capture.
enum class Colours {
  ansi16,  // the nearest of the 16 ANSI colours
  exact,   // 24-bit colour: the EGA palette exactly
  none,    // monochrome: no colour set at all, bright as bold
};

struct ScreenCase {
  const char* name;         // a test name's last part
  std::string environment;  // for env: what the program finds set
  int columns, rows;
  std::string options;
  Colours colours;
  bool screenModes;  // the terminal's entry has an alternate screen and a cursor to hide
};

std::ostream& operator<<(std::ostream& out, const ScreenCase& c) {
  return out << c.name;
}

// vt100 has no colours, no alternate screen and pads its sequences with delays; NO_COLOR asks a
// colour terminal for none; without a display server the program chooses the terminal by itself.
const ScreenCase screenCases[] = {
    {"Ansi16Colours", "-u COLORTERM LANG=C.UTF-8", 100, 30, "--display=terminal", Colours::ansi16,
     true},
    {"TrueColour", "COLORTERM=truecolor LANG=C.UTF-8", 100, 30, "--display=terminal",
     Colours::exact, true},
    // The screen has no ink below its 21st row; the message line takes the last row and names
    // the line back-end.
    {"TheUsual80By24", "-u COLORTERM LANG=C.UTF-8", 80, 24, "--display=terminal", Colours::ansi16,
     true},
    {"Vt100", "-u COLORTERM LANG=C.UTF-8 TERM=vt100", 80, 24, "--display=terminal", Colours::none,
     false},
    {"NoColor", "-u COLORTERM LANG=C.UTF-8 NO_COLOR=1", 80, 24, "--display=terminal", Colours::none,
     true},
    {"AutoWithoutADisplayServer", "-u COLORTERM -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8", 100,
     30, "", Colours::ansi16, true},
};

// Every SGR parameter that the captured pane uses.
std::vector<int> sgrParameters(const std::string& capture) {
  std::vector<int> parameters;
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto match = std::sregex_iterator(capture.begin(), capture.end(), sgr);
       match != std::sregex_iterator(); ++match) {
    std::stringstream list((*match)[1].str());
    for (std::string number; std::getline(list, number, ';');)
      parameters.push_back(number.empty() ? 0 : std::stoi(number));
  }
  return parameters;
}

// The colours of the capture: each cell's against the status screen, and for a monochrome
// terminal no colour set anywhere and the bright white title in bold.
void checkColours(const TerminalRun& run, const ScreenCase& c) {
  ExpectedScreen expected = statusScreenAfterKeys(std::min(c.rows, 25));
  if (c.rows < 25) expected.text(c.rows, 1, U"simulated module", ExpectedScreen::terminalColour);
  const std::string capture = run.tmux("capture-pane -p -e -t run").output;
  switch (c.colours) {
    case Colours::ansi16:
      expected.check(parseCapture(capture), ansiColourOf);
      break;
    case Colours::exact:
      expected.check(parseCapture(capture), exactColourOf);
      break;
    case Colours::none:
      expected.check(parseCapture(capture), [](int) { return std::string("default"); });
      EXPECT_NE(capture.find("\x1b[1mPellamorvint"), std::string::npos) << capture;
      for (int parameter : sgrParameters(capture)) {
        const bool colour = (parameter >= 30 && parameter <= 38) ||
                            (parameter >= 40 && parameter <= 48) ||
                            (parameter >= 90 && parameter <= 107);
        EXPECT_FALSE(colour) << "SGR " << parameter;
      }
      break;
  }
}

class TerminalScreen : public TerminalProgram, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(TerminalScreen, ShowsTheStatusScreenTakesKeysAndGivesTheTerminalBack) {
  const ScreenCase& c = GetParam();
  TerminalRun run(c.environment, c.columns, c.rows, c.options);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
  if (c.screenModes) {
    EXPECT_EQ(run.paneFlag("alternate_on"), "1");
    EXPECT_EQ(run.paneFlag("cursor_flag"), "0");
  }

  // Ctrl-C is a key that matches no command: the program goes on and takes the next keys. The
  // message line says how to stop until the next key comes.
  run.keys("C-c");
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find("simulated module - Ctrl-C is a key here: press Esc to stop") !=
           std::string::npos;
  })) << run.text();
  run.keys("F1 Up w w 3 q 5");
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find(" 1  00000100   32") != std::string::npos;
  })) << run.text();
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find("   32\u2502  \u2502 1  00000100   32") != std::string::npos;
  })) << "the inputs read back what the outputs sent\n"
      << run.text();
  checkColours(run, c);
  EXPECT_EQ(run.text().find("Ctrl-C is a key"), std::string::npos);
  EXPECT_EQ(run.text().find("$<"), std::string::npos) << "padding shown as text\n" << run.text();
  EXPECT_FALSE(run.ended());

  run.keys("Escape");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.modesAfter(), run.modesBefore());
  // The hint only said how to stop: it is not among the messages repeated on standard error.
  const std::string after = run.tmux("capture-pane -p -J -t run").output;
  EXPECT_EQ(after.find("Ctrl-C is a key"), std::string::npos) << after;
  if (c.screenModes) {
    EXPECT_EQ(run.paneFlag("alternate_on"), "0");
    EXPECT_EQ(run.paneFlag("cursor_flag"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalScreen, ::testing::ValuesIn(screenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

// The terminal's rows, without their line ends.
std::vector<std::string> rowsOf(const TerminalRun& run) {
  std::vector<std::string> rows;
  std::stringstream text(run.text());
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  return rows;
}

TEST_F(TerminalProgram, ATerminalMadeTooSmallShowsANoticeAndTheRunGoesOn) {
  TerminalRun run("-u COLORTERM LANG=C.UTF-8");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
  run.tmux("resize-window -t run -x 60 -y 20");
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find(
               "Make the terminal at least 80 x 21 (it is 60 x 20)\n"
               "The run goes on: press Esc to stop it\n") != std::string::npos;
  })) << run.text();
  run.keys("w");  // taken while the notice shows
  // The drawing's rows and no row for the message line: the line back-end stands in the blank
  // cells at the start of the last row, left of the tables' bottom lines.
  run.tmux("resize-window -t run -x 80 -y 21");
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find(" 1  00000000    0") != std::string::npos;
  })) << run.text();
  const auto lastRow = [&] { return rowsOf(run).size() == 21 ? rowsOf(run)[20] : ""; };
  EXPECT_TRUE(TerminalRun::waitFor([&] {
    return lastRow().starts_with("simulated module" + std::string(21, ' ') + "\u2514\u2500");
  })) << run.text();
  EXPECT_EQ(run.text().find("at least 80"), std::string::npos);
  // A longer message is cut where the drawing's ink begins.
  run.keys("C-c");
  EXPECT_TRUE(TerminalRun::waitFor([&] {
    return lastRow().starts_with("simulated module - Ctrl-C is a key \u2026 \u2514\u2500");
  })) << run.text();
  EXPECT_FALSE(run.ended());
  run.keys("Escape");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); }));
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.modesAfter(), run.modesBefore());
}

// Stop signals end the run as Esc does; a fatal signal ends the program by itself, after its
// handler has given the terminal back: the crashes, the CPU limit (ulimit -t), the profiling
// timers and the real-time signals alike. Either way the terminal is as it was.
TEST_F(TerminalProgram, StopAndFatalSignalsGiveTheTerminalBack) {
  struct Case {
    const char* name;
    int signal;
    int status;
  };
  const Case cases[] = {
      {"TERM", SIGTERM, 0},
      {"HUP", SIGHUP, 0},
      {"INT", SIGINT, 0},
      {"QUIT", SIGQUIT, 128 + SIGQUIT},
      {"SEGV", SIGSEGV, 128 + SIGSEGV},
      {"BUS", SIGBUS, 128 + SIGBUS},
      {"FPE", SIGFPE, 128 + SIGFPE},
      {"ABRT", SIGABRT, 128 + SIGABRT},
      {"XCPU", SIGXCPU, 128 + SIGXCPU},
      {"VTALRM", SIGVTALRM, 128 + SIGVTALRM},
      {"PROF", SIGPROF, 128 + SIGPROF},
      {"USR1", SIGUSR1, 128 + SIGUSR1},
      {"RTMIN", SIGRTMIN, 128 + SIGRTMIN},
      {"RTMAX", SIGRTMAX, 128 + SIGRTMAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the sanitizer's own reports of SIGSEGV, SIGBUS and SIGFPE, which end the program
    // with its exit status instead of the signal's.
    TerminalRun run(
        "-u COLORTERM LANG=C.UTF-8 ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
    kill(run.pid(), c.signal);
    ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); }));
    EXPECT_EQ(run.exitStatus(), c.status);
    EXPECT_EQ(run.modesAfter(), run.modesBefore());
    EXPECT_EQ(run.paneFlag("alternate_on"), "0");
    EXPECT_EQ(run.paneFlag("cursor_flag"), "1");
  }
}

// Ctrl-Z or SIGTSTP, as an interactive shell's job: the shell gets its terminal back as it was;
// after `fg` the program has it again and shows every cell anew, takes keys and ends by Esc or
// a stop signal.
TEST_F(TerminalProgram, CtrlZAndSigtstpGiveTheTerminalBackAndFgTakesItAgain) {
  struct Case {
    const char* name;
    bool byKey;  // Ctrl-Z typed, else SIGTSTP sent
    bool endByEsc;
  };
  for (const Case& c : {Case{"Ctrl-Z", true, true}, Case{"kill -TSTP", false, false}}) {
    SCOPED_TRACE(c.name);
    TerminalRun run("-u COLORTERM LANG=C.UTF-8", 100, 30, "--display=terminal",
                    TerminalRun::Jobs::jobControl);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
    run.keys("w w 3 q");
    ASSERT_TRUE(TerminalRun::waitFor([&] {
      return run.text().find(" 2  00000000    0") != std::string::npos;
    })) << run.text();

    if (c.byKey) {
      run.keys("C-z");
    } else {
      runCommand("kill -TSTP " + std::to_string(run.pid()));
    }
    ASSERT_TRUE(TerminalRun::waitFor([&] { return run.stopped(); })) << run.text();
    EXPECT_EQ(run.modesWhileStopped(), run.modesBefore());
    EXPECT_EQ(run.paneFlag("alternate_on"), "0");
    EXPECT_EQ(run.paneFlag("cursor_flag"), "1");

    // The alternate screen comes back empty: only a full repaint shows the frame again.
    run.resume();
    ASSERT_TRUE(TerminalRun::waitFor([&] { return run.paneFlag("alternate_on") == "1"; }));
    run.keys("5");
    ASSERT_TRUE(TerminalRun::waitFor([&] {
      return run.text().find("   32\u2502  \u2502 1  00000100   32") != std::string::npos;
    })) << run.text();
    statusScreenAfterKeys().check(shownScreen(run), ansiColourOf);
    EXPECT_EQ(run.paneFlag("cursor_flag"), "0");
    EXPECT_FALSE(run.ended());

    if (c.endByEsc) {
      run.keys("Escape");
    } else {
      runCommand("kill -TERM " + std::to_string(run.pid()));
    }
    ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(run.modesAfter(), run.modesBefore());
  }
}

// Without job control (here the pane's own shell, which started the program in its process
// group) nobody could continue a stopped program, and the kernel drops the stop: Ctrl-Z then
// says so on the message line, and the run goes on with the screen shown. A script's {Ctrl-Z}
// is key text 26, which no command takes: a script is no terminal.
TEST_F(TerminalProgram, CtrlZWithoutJobControlSaysSoAndTheRunGoesOn) {
  TerminalRun run("-u COLORTERM LANG=C.UTF-8", 100, 30, "--display=terminal '--keys={Ctrl-Z}w'");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find(" 1  00000000    0") != std::string::npos;
  })) << run.text();
  EXPECT_EQ(run.text().find("Ctrl-Z"), std::string::npos) << run.text();
  run.keys("C-z");
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find(
               "simulated module - Ctrl-Z suspends only under a shell with job "
               "control: press Esc to stop") != std::string::npos;
  })) << run.text();
  EXPECT_EQ(run.paneFlag("alternate_on"), "1");
  run.keys("w");  // the next key takes the hint away
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find(" 2  00000000    0") != std::string::npos &&
           run.text().find("Ctrl-Z") == std::string::npos;
  })) << run.text();
  EXPECT_TRUE(showsTheScreen(run));
  run.keys("Escape");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.modesAfter(), run.modesBefore());
}

TEST_F(TerminalProgram, ThePlatformMessageLineTakesTheLastRowsAndIsRepeatedInFullAtTheEnd) {
  // Serial devices that do not exist, all four named so that no real port is ever looked for:
  // the back-end says on the message line that COM1 cannot be opened.
  const std::string device = "/nonexistent/pellamorvint-test-port";
  std::string options = "--display=terminal";
  for (int com = 1; com <= 4; ++com) options += " --com" + std::to_string(com) + "=" + device;
  TerminalRun run("-u COLORTERM LANG=C.UTF-8", 80, 23, options);
  ASSERT_TRUE(run.started());
  const auto rows = [&run] { return rowsOf(run); };
  // Rows 22 and 23 are free below the drawing: the message, after the line back-end, takes
  // them, and what does not fit ends in "…".
  const std::string start = "COM1 on " + device + " - COM1: cannot open /nonexistent/pel";
  ASSERT_TRUE(TerminalRun::waitFor([&] { return rows().size() == 23 && rows()[21] == start; }))
      << run.text();
  EXPECT_EQ(
      rows()[22],
      "lamorvint-test-port: No such file or directory. Plug the adapter in, or name th\u2026");
  EXPECT_NE(rows()[20].find("\u2514"), std::string::npos) << "the tables' bottom line stays";
  EXPECT_EQ(rows()[1].rfind("\u2502Pellamorvint", 0), 0u) << rows()[1];

  run.keys("Escape");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); }));
  EXPECT_EQ(run.exitStatus(), 0);
  // With the screen given back, standard error has the message in full, remedy and all.
  const std::string after = run.tmux("capture-pane -p -J -t run").output;  // wrapped lines joined
  EXPECT_NE(after.find("pellamorvint: COM1: cannot open " + device +
                       ": No such file or directory. Plug the adapter in, or name the device "
                       "with --com1=DEVICE (see --list-ports). Trying again every second."),
            std::string::npos)
      << run.text();
}

// The messages of the run, also the one about the trace's last write, which fails past the
// file-size limit after the screen is gone, are on standard error once the terminal is given
// back, in full.
TEST_F(TerminalProgram, EveryMessageIsRepeatedInFullOnceTheTerminalIsGivenBack) {
  const std::string device = "/nonexistent/pellamorvint-test-port";
  std::string options = "--display=terminal --trace=lines.vcd '--keys={idle 20}{Esc}'";
  for (int com = 1; com <= 4; ++com) options += " --com" + std::to_string(com) + "=" + device;
  TerminalRun run("-u COLORTERM LANG=C.UTF-8 prlimit --fsize=4096", 80, 25, options);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 1);  // the trace is not whole
  const std::string shown = run.tmux("capture-pane -p -J -t run").output;
  EXPECT_NE(shown.find("pellamorvint: COM1: cannot open " + device +
                       ": No such file or directory. Plug the adapter in, or name the device "
                       "with --com1=DEVICE (see --list-ports). Trying again every second.\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("pellamorvint: Cannot write the trace file lines.vcd: File too large (it "
                       "reached the file-size limit, ulimit -f); nothing more is written to "
                       "it.\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(run.modesAfter(), run.modesBefore());
}

// A fatal signal ends the program from its handler: the message line's messages are on standard
// error all the same, after the terminal has been given back (so they are on the shell's screen,
// not on the program's alternate screen that went with it).
TEST_F(TerminalProgram, AFatalSignalRepeatsTheMessagesOnceTheTerminalIsGivenBack) {
  const std::string device = "/nonexistent/pellamorvint-test-port";
  std::string options = "--display=terminal";
  for (int com = 1; com <= 4; ++com) options += " --com" + std::to_string(com) + "=" + device;
  const std::string repeated = "pellamorvint: COM1: cannot open " + device +
                               ": No such file or directory. Plug the adapter in, or name the "
                               "device with --com1=DEVICE (see --list-ports). Trying again every "
                               "second.\n";
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {
      {"SEGV", SIGSEGV}, {"XCPU", SIGXCPU}, {"ABRT", SIGABRT}, {"USR1", SIGUSR1}, {"BUS", SIGBUS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(
        "-u COLORTERM LANG=C.UTF-8 ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0", 100,
        30, options);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(TerminalRun::waitFor([&] {
      return run.text().find("COM1: cannot open") != std::string::npos;
    })) << run.text();
    kill(run.pid(), c.signal);
    ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); }));
    EXPECT_EQ(run.exitStatus(), 128 + c.signal);
    const std::string shown = run.tmux("capture-pane -p -J -t run").output;
    EXPECT_NE(shown.find(repeated), std::string::npos) << shown;
    EXPECT_EQ(run.paneFlag("alternate_on"), "0");
    EXPECT_EQ(run.modesAfter(), run.modesBefore());
  }
}

TEST_F(TerminalProgram, ATerminalTooSmallAtTheStartShowsTheNoticeUntilItIsLargeEnough) {
  TerminalRun run("-u COLORTERM LANG=C.UTF-8", 60, 20);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(TerminalRun::waitFor([&] {
    return run.text().find("Make the terminal at least 80 x 21 (it is 60 x 20)") !=
           std::string::npos;
  })) << run.text();
  EXPECT_EQ(run.paneFlag("alternate_on"), "1");
  run.tmux("resize-window -t run -x 80 -y 24");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return showsTheScreen(run); })) << run.text();
  run.keys("Escape");
  ASSERT_TRUE(TerminalRun::waitFor([&] { return run.ended(); })) << run.text();
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_EQ(run.modesAfter(), run.modesBefore());
}

}  // namespace
}  // namespace pellamorvint
