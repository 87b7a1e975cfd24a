#include "platform/terminal/terminal_back_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/cell_painter.h"
#include "platform/terminal/key_sequences.h"
#include "platform/terminal/terminfo.h"
#include "screen/cp437.h"
#include "screen/glyphs.h"

namespace pellamorvint {

namespace {

using Clock = std::chrono::steady_clock;

// About 60 pictures a second: more than the eye needs, and a slow link is never flooded.
constexpr auto paintInterval = std::chrono::microseconds(16'667);
// During a long wait the keys are read this often, which no one notices (Ctrl-Z stops the
// program, a lone Esc is told from the start of a sequence): each read is a wake-up of the
// processor, and at the start delay the pass delay of 10 ms then sleeps in one. A resize comes
// as a signal, which ends a sleep at once.
constexpr auto keysDuringLongWaitInterval = std::chrono::milliseconds(25);
// At the end the terminal gets this long to take the last bytes; a terminal that has hung up
// or stopped reading must not hold the program.
constexpr auto endingTimeLimit = std::chrono::milliseconds(500);
// Pressing Ctrl-C in a terminal stops most programs; here it is a key, as on the PC.
constexpr std::string_view ctrlCKeyText = "\x03";
constexpr std::string_view ctrlCHint = "Ctrl-C is a key here: press Esc to stop";
// Ctrl-Z suspends a full-screen terminal program, as the terminal itself suspends a program in
// line mode (the raw mode turns its signal keys off), so here it is no key: it stops the
// program as SIGTSTP does. Only where a shell with job control started the program can anyone
// continue it; elsewhere the kernel drops the stop, and the message line says so.
constexpr std::string_view ctrlZKeyText = "\x1a";
constexpr std::string_view ctrlZHint =
    "Ctrl-Z suspends only under a shell with job control: press Esc to stop";
// A terminal too small for the drawing shows this under its notice: the keys are still read.
constexpr std::string_view tooSmallHint = "The run goes on: press Esc to stop it";
constexpr std::size_t readChunk = 256;
// A blocking descriptor is written in pieces no larger than a terminal accepts whenever poll
// calls it writable, so that a write never waits.
constexpr std::size_t blockingWriteChunk = 256;
// CAN ends an escape sequence that was cut in half (by a stop, or a fatal signal), so that the
// terminal reads the bytes that follow as they are meant.
constexpr std::string_view cancelSequence = "\x18";
// A fatal signal's handler gives the terminal this long to take the last bytes.
constexpr int signalWriteAttempts = 50;
constexpr int signalWritePollMs = 10;

// Job control. SIGTSTP (kill -TSTP; Ctrl-Z takes the same path) asks the program to give the
// terminal back and stop; SIGCONT says that it runs again, after SIGTSTP or after a SIGSTOP
// that gave it no say, and that a shell may have had the terminal meanwhile. The handlers only
// raise flags; the back-end acts on them at its next call, at the latest at the end of the pass.
std::atomic<bool> stopAsked{false};
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handlers need lock-free flags");

extern "C" void onStopAsked(int) {
  stopAsked.store(true);
}
extern "C" void onContinued(int) {
  continued.store(true);
}

// Stops as SIGTSTP stops a program that does not catch it, so that the shell sees a stopped
// job; returns when SIGCONT has come, true. A program that no shell's job control started (or
// whose shell has gone) is not stopped: the kernel drops the signal, as no one could continue
// it, and no SIGCONT comes: false.
bool stopUntilContinued() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ours {};
  continued.store(false);
  sigaction(SIGTSTP, &byDefault, &ours);
  raise(SIGTSTP);  // the SIGCONT handler has run by the time this returns from a stop
  sigaction(SIGTSTP, &ours, nullptr);
  return continued.exchange(false);
}

// Writes all of `bytes` with async-signal-safe calls only, giving up after a while on a
// terminal that takes nothing.
void writeFromSignalHandler(int fd, const char* bytes, std::size_t length) {
  for (int attempts = 0; length > 0 && attempts < signalWriteAttempts;) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, signalWritePollMs);
      ++attempts;
    } else {
      return;
    }
  }
}

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

std::optional<TerminalSize> sizeOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

std::string terminalName() {
  const char* name = ttyname(STDOUT_FILENO);
  return name == nullptr ? std::string("on standard output") : std::string(name);
}

std::string sizeText(const TerminalSize& size) {
  return std::to_string(size.columns) + " x " + std::to_string(size.rows);
}

// $ESCDELAY in milliseconds, as curses reads it; the default where it is unset or no number.
std::chrono::milliseconds escapeDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr) return KeySequenceDecoder::defaultEscapeDelay;
  char* end = nullptr;
  const long milliseconds = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || milliseconds < 1 || milliseconds > 10'000) {
    return KeySequenceDecoder::defaultEscapeDelay;
  }
  return std::chrono::milliseconds(milliseconds);
}

// NO_COLOR set to anything but the empty text asks every program for no colours.
bool coloursRefused() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && *noColour != '\0';
}

bool takesDirectColour(const TerminalCapabilities& capabilities) {
  const char* colourTerm = std::getenv("COLORTERM");
  const std::string_view value = colourTerm == nullptr ? "" : colourTerm;
  return value == "truecolor" || value == "24bit" || capabilities.directColour;
}

// Control characters in a message could move the cursor or change the terminal's modes: they
// show as "?". The text is cut into lines of `width` characters.
std::vector<std::string> linesOf(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  std::string line;
  int characters = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool continues = isUtf8Continuation(byte);
    if (!continues && characters == width) {
      lines.push_back(std::move(line));
      line.clear();
      characters = 0;
    }
    if (!continues) ++characters;
    line += (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
  if (characters > 0) lines.push_back(std::move(line));
  return lines;
}

// The text in lines of at most `width` characters, broken at blanks where a word fits a line.
std::vector<std::string> wordLinesOf(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    start = blank + 1;
    const std::string joined = line.empty() ? std::string(word) : line + ' ' + std::string(word);
    if (linesOf(joined, width).size() <= 1) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    std::vector<std::string> pieces = linesOf(word, width);  // a word longer than a line
    line = pieces.empty() ? std::string() : std::move(pieces.back());
    if (!pieces.empty()) pieces.pop_back();
    lines.insert(lines.end(), pieces.begin(), pieces.end());
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The line with its last character made "…", to show that the text goes on.
std::string withEllipsis(std::string line) {
  while (!line.empty() && isUtf8Continuation(static_cast<unsigned char>(line.back()))) {
    line.pop_back();
  }
  if (!line.empty()) line.pop_back();
  return line + "\u2026";
}

// The first `width` characters of a line, padded with blanks to `width`.
std::string oneLine(std::string_view text, int width) {
  std::vector<std::string> lines = linesOf(text, width);
  std::string line = lines.empty() ? std::string() : std::move(lines.front());
  int characters = 0;
  for (char c : line) characters += !isUtf8Continuation(static_cast<unsigned char>(c));
  line.append(static_cast<std::size_t>(std::max(0, width - characters)), ' ');
  return line;
}

// Raw input: every key reaches the program as it is typed (Ctrl-C, Ctrl-Z and Ctrl-\ as
// characters, not signals; no flow control), nothing is echoed, and a read never waits. Output
// processing and the line settings stay as they were.
termios rawModes(termios modes) {
  modes.c_iflag &=
      static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// A terminal that writes its last cell and scrolls (automatic margins without the late wrap).
bool lastCellScrolls(const TerminalCapabilities& capabilities) {
  return capabilities.autoMargins && !capabilities.wrapsLate;
}

TerminalCodes codesFor(const TerminalCapabilities& capabilities, const TerminalSize& size) {
  TerminalCodes codes;
  // Worked out once per cell: terminfo's parameter language is read anew at every call, and the
  // cursor moves to most cells a pass paints.
  auto cursorCodes = std::make_shared<std::vector<std::string>>(textRows * textColumns);
  codes.cursorTo = [cup = capabilities.cursorAddress, cursorCodes](int row0, int column0) {
    if (row0 < 0 || row0 >= textRows || column0 < 0 || column0 >= textColumns)
      return withParameters(cup, row0, column0);
    std::string& code = (*cursorCodes)[static_cast<std::size_t>(row0 * textColumns + column0)];
    if (code.empty()) code = withParameters(cup, row0, column0);
    return code;
  };
  codes.monochrome = capabilities.colours < 8 || capabilities.foreground.empty() ||
                     capabilities.background.empty() || coloursRefused();
  codes.eightColours = !codes.monochrome && capabilities.colours < 16;
  std::array<std::string, 16> foreground, background;
  const int colours = codes.monochrome ? 0 : codes.eightColours ? 8 : 16;
  for (int colour = 0; colour < colours; ++colour) {
    foreground[static_cast<std::size_t>(colour)] = withParameters(capabilities.foreground, colour);
    background[static_cast<std::size_t>(colour)] = withParameters(capabilities.background, colour);
  }
  codes.foreground = [foreground](int colour) {
    return foreground[static_cast<std::size_t>(colour & 15)];
  };
  codes.background = [background](int colour) {
    return background[static_cast<std::size_t>(colour & 15)];
  };
  codes.resetAttributes = capabilities.resetAttributes;
  codes.bold = capabilities.bold;
  codes.reverse = capabilities.reverse;
  codes.directColour = !codes.monochrome && takesDirectColour(capabilities);
  codes.rowsShown = std::min(size.rows, textRows);
  // The screen's last column is the terminal's: its bottom right cell is in reach.
  if (lastCellScrolls(capabilities) && size.columns == textColumns && size.rows <= textRows) {
    codes.cellNotToWrite = std::pair{size.rows - 1, textColumns - 1};
  }
  return codes;
}

// The bytes that give the terminal its screen and cursor back: attributes off, the cursor shown,
// and the screen of before. Without an alternate screen the start-up screen cannot come back:
// it is cleared, as the PC's mode switch clears it.
std::string giveBackText(const TerminalCapabilities& taken) {
  return taken.resetAttributes + taken.showCursor +
         (taken.exitAlternateScreen.empty() ? taken.clearScreen : taken.exitAlternateScreen);
}

}  // namespace

struct TerminalBackEnd::State {
  std::string problem;
  bool active = false;
  Frame* frame = nullptr;
  termios startModes{};
  int outputFd = STDOUT_FILENO;
  bool ownOutputFd = false;
  TerminalCapabilities capabilities;
  TerminalSize size;
  bool tooSmall = false;  // the notice is shown instead of the screen
  int inkRows = -1;       // the rows the drawing reached when last shown; -1 before that
  std::optional<CellPainter> painter;
  KeySequenceDecoder decoder;
  KeyBuffer keys;
  std::string unsent;
  // The message line: the line back-end, then the platform's message or a hint about a key.
  std::string lineBackEnd;
  std::string message;
  std::string_view keyHint;  // until the next key
  bool messageToShow = false;
  int messageRowsUsed = 0;  // at the bottom of the terminal
  // Without a free row below the drawing, the message stands in the blank cells at the start
  // of the drawing's last row, this many of them.
  int messageCellsUsed = 0;
  Clock::time_point lastPaint{};
  Clock::time_point lastInputRead{};  // the last look for keys
  struct sigaction earlierStopAction {};
  struct sigaction earlierContinueAction {};

  // Ready for a fatal signal's handler, which may neither allocate nor read what the program
  // may be changing: the bytes that give the screen back, and whether the terminal is taken.
  std::array<char, 256> giveBackBytes{};
  std::size_t giveBackLength = 0;
  std::atomic<bool> takenForSignals{false};

  bool enter(Frame& shownFrame);
  void leave();
  void update();
  void readInput();
  bool followJobControl();
  void giveBackFromSignalHandler() noexcept;

 private:
  bool refuse(std::string why) {
    problem = std::move(why);
    return false;
  }
  void openOwnOutput();
  void prepareGiveBack(const TerminalCapabilities& taken);
  void handOver();
  void takeAgain();
  void send(std::string_view bytes) { unsent += bytes; }
  bool flush();
  void flushWithin(Clock::duration limit);
  void startAfresh();
  void followSize();
  void paintFrame();
  void showTooSmallNotice(int rowsNeeded);
  void showMessageLine();
  void showMessageInDrawing();
  int cellsForMessageInDrawing() const;
  std::string messageLineText() const;
  void noteKey(const PcKey& key);
  void suspendByKey();
};

bool TerminalBackEnd::State::enter(Frame& shownFrame) {
  if (active) return true;
  if (!standardStreamsAreTerminals()) {
    return refuse(
        "standard input and output are not both a terminal: run it in one, or with "
        "--display=headless");
  }
  std::string why;
  std::optional<TerminalCapabilities> found = readTerminfo(STDOUT_FILENO, why);
  if (!found) return refuse(why);
  if (found->cursorAddress.empty()) {
    return refuse("the terminal TERM=" + found->name +
                  " cannot place its cursor: set TERM to the terminal's name");
  }
  // A terminal without colours shows the screen in monochrome, and one too small for it shows
  // a notice until it is made larger: neither keeps the screen from starting.
  const std::optional<TerminalSize> startSize = sizeOf(STDOUT_FILENO);
  if (!startSize) {
    return refuse("cannot read the size of the terminal " + terminalName() + ": " +
                  std::strerror(errno));
  }
  if (tcgetattr(STDIN_FILENO, &startModes) != 0) {
    return refuse("cannot read the modes of the terminal " + terminalName() + ": " +
                  std::strerror(errno));
  }
  // From the moment the modes change, a fatal signal must be able to give them back.
  prepareGiveBack(*found);
  takenForSignals.store(true);
  const termios raw = rawModes(startModes);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    takenForSignals.store(false);
    return refuse("cannot set the modes of the terminal " + terminalName() + ": " +
                  std::strerror(errno));
  }
  openOwnOutput();
  capabilities = std::move(*found);
  size = *startSize;
  decoder = KeySequenceDecoder(capabilities.keys, escapeDelay());
  send(capabilities.enterAlternateScreen + capabilities.hideCursor);
  startAfresh();
  lastPaint = Clock::time_point{};
  frame = &shownFrame;
  active = true;
  struct sigaction action {};
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  action.sa_handler = onStopAsked;
  sigaction(SIGTSTP, &action, &earlierStopAction);
  action.sa_handler = onContinued;
  sigaction(SIGCONT, &action, &earlierContinueAction);
  flush();
  return true;
}

void TerminalBackEnd::State::prepareGiveBack(const TerminalCapabilities& taken) {
  // Appended: GCC 12 at -O3 takes std::string + std::string here for an overlapping copy (a
  // false -Wrestrict).
  const std::string bytes = std::string(cancelSequence).append(giveBackText(taken));
  giveBackLength = std::min(bytes.size(), giveBackBytes.size());
  std::copy_n(bytes.begin(), giveBackLength, giveBackBytes.begin());
}

// Our own open file description of the terminal, so that writes can be non-blocking without
// changing standard output, which the shell shares. Where the terminal has no name to open,
// standard output is written with care instead (blockingWriteChunk).
void TerminalBackEnd::State::openOwnOutput() {
  const char* name = ttyname(STDOUT_FILENO);
  const int fd = name == nullptr ? -1 : open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ownOutputFd = fd >= 0;
  outputFd = ownOutputFd ? fd : STDOUT_FILENO;
}

void TerminalBackEnd::State::leave() {
  if (!active) return;
  handOver();
  active = false;
  frame = nullptr;
  sigaction(SIGTSTP, &earlierStopAction, nullptr);
  sigaction(SIGCONT, &earlierContinueAction, nullptr);
  if (ownOutputFd) close(outputFd);
  ownOutputFd = false;
  outputFd = STDOUT_FILENO;
  painter.reset();
}

// The terminal's screen, cursor and modes as they were at the start. Until the modes are back,
// a fatal signal gives them back itself.
void TerminalBackEnd::State::handOver() {
  flushWithin(endingTimeLimit);  // a sequence cut in half would swallow what follows
  send(giveBackText(capabilities));
  flushWithin(endingTimeLimit);
  unsent.clear();
  tcsetattr(STDIN_FILENO, TCSANOW, &startModes);
  takenForSignals.store(false);
}

// After a stop: raw again, the alternate screen, the cursor hidden, and every cell painted anew,
// as the shell, or whatever else ran meanwhile, may have left anything on the terminal.
void TerminalBackEnd::State::takeAgain() {
  takenForSignals.store(true);
  const termios raw = rawModes(startModes);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsent.clear();  // a picture half sent before the stop; CAN ends what was cut in half
  send(std::string(cancelSequence) + capabilities.enterAlternateScreen + capabilities.hideCursor);
  // A clean screen at the size the terminal has now, every cell to be painted anew.
  if (const std::optional<TerminalSize> now = sizeOf(outputFd)) size = *now;
  startAfresh();
  lastPaint = Clock::time_point{};
  flush();
}

// True when the program was stopped and has been continued.
bool TerminalBackEnd::State::followJobControl() {
  if (!active) return false;
  if (stopAsked.exchange(false)) {
    handOver();
    const bool wasStopped = stopUntilContinued();
    takeAgain();
    return wasStopped;
  }
  if (continued.exchange(false)) takeAgain();
  return false;
}

// Ctrl-Z: the terminal drops what was typed after it, as a terminal in line mode drops its
// input when its suspend key stops a program; then the stop takes the path of SIGTSTP.
void TerminalBackEnd::State::suspendByKey() {
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoder = KeySequenceDecoder(capabilities.keys, escapeDelay());
  stopAsked.store(true);
  const bool wasStopped = followJobControl();
  const std::string_view hint = wasStopped ? std::string_view() : ctrlZHint;
  if (hint == keyHint) return;
  keyHint = hint;
  messageToShow = true;
}

void TerminalBackEnd::State::giveBackFromSignalHandler() noexcept {
  if (!takenForSignals.exchange(false)) return;
  writeFromSignalHandler(outputFd, giveBackBytes.data(), giveBackLength);
  tcsetattr(STDIN_FILENO, TCSANOW, &startModes);
}

// Writes what the terminal takes now; true when nothing is left.
// Our own descriptor never blocks, so it is written at once (a full terminal answers EAGAIN);
// standard output may block, so it is asked first whether it takes bytes.
bool TerminalBackEnd::State::flush() {
  while (!unsent.empty()) {
    if (!ownOutputFd) {
      pollfd writable{outputFd, POLLOUT, 0};
      const int ready = poll(&writable, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if (writable.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        unsent.clear();  // the terminal is gone: nobody will see it
        return true;
      }
    }
    const std::size_t chunk =
        ownOutputFd ? unsent.size() : std::min(unsent.size(), blockingWriteChunk);
    const ssize_t written = write(outputFd, unsent.data(), chunk);
    if (written > 0) {
      unsent.erase(0, static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      unsent.clear();
      return true;
    }
  }
  return true;
}

void TerminalBackEnd::State::flushWithin(Clock::duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!flush()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd writable{outputFd, POLLOUT, 0};
    poll(&writable, 1, static_cast<int>(left.count()));
  }
}

// A clean screen and a painter that sends every cell: at the start and after a resize, since
// terminals differ in what a resize leaves on the screen.
void TerminalBackEnd::State::startAfresh() {
  painter.emplace(codesFor(capabilities, size), glyphRows);
  send(capabilities.resetAttributes + capabilities.clearScreen);
  tooSmall = false;
  inkRows = -1;
  messageToShow = true;
  messageRowsUsed = 0;
  messageCellsUsed = 0;
}

void TerminalBackEnd::State::followSize() {
  const std::optional<TerminalSize> now = sizeOf(outputFd);
  if (!now || *now == size) return;
  size = *now;
  startAfresh();
}

// The screen needs the terminal's full width, and its height only down to the last row that
// holds ink (the status screen leaves its last rows empty, so an 80 x 24 terminal shows it). A
// terminal too small for that shows a notice instead, until it is large enough; the run goes on.
void TerminalBackEnd::State::paintFrame() {
  CellSet cells;
  if (painter->screenForgotten()) {
    cells.set();
  } else {
    cells = withNeighbours(frame->changedCells);
  }
  std::string picture;
  bool everyCell = painter->paint(*frame, cells, picture);
  frame->changedCells.reset();
  const int rowsNeeded = painter->rowsWithInk();
  if (size.columns < textColumns || size.rows < rowsNeeded) {
    if (!tooSmall) showTooSmallNotice(rowsNeeded);
    return;
  }
  // Back from the notice, or the drawing now reaches other rows (where the message line may
  // stand): the screen is drawn again from clean.
  if (tooSmall || (inkRows >= 0 && rowsNeeded != inkRows)) {
    tooSmall = false;
    send(capabilities.resetAttributes + capabilities.clearScreen);
    painter->forgetScreen();
    picture.clear();
    everyCell = painter->paint(*frame, cells.set(), picture);
    messageRowsUsed = 0;
    messageCellsUsed = 0;
  }
  inkRows = rowsNeeded;
  send(picture);
  if (everyCell) messageToShow = true;  // blank cells were written over the message rows
  // A message inside the drawing gives way to ink that comes into its cells, and takes the
  // cells that ink leaves.
  if (size.rows == inkRows && cellsForMessageInDrawing() != messageCellsUsed) messageToShow = true;
  if (messageToShow) showMessageLine();
}

// The notice, and under it that the keys still work, each in lines of the terminal's width,
// as many as it has rows for.
void TerminalBackEnd::State::showTooSmallNotice(int rowsNeeded) {
  tooSmall = true;
  const std::string notice = "Make the terminal at least " + std::to_string(textColumns) + " x " +
                             std::to_string(rowsNeeded) + " (it is " + sizeText(size) + ")";
  std::string text = capabilities.resetAttributes + capabilities.clearScreen;
  int row = 0;
  for (std::string_view said : {std::string_view(notice), tooSmallHint}) {
    for (const std::string& line : wordLinesOf(said, size.columns - 1)) {
      if (row == size.rows) break;
      text += withParameters(capabilities.cursorAddress, row++, 0) + line;
    }
  }
  send(text);
  painter->forgetCursorAndColours();
}

std::string TerminalBackEnd::State::messageLineText() const {
  std::string text = lineBackEnd;
  const std::string said = keyHint.empty() ? message : std::string(keyHint);
  if (!said.empty()) text += (text.empty() ? "" : " - ") + said;
  return text;
}

// The message line stands on the terminal's last rows, below the drawing: as many rows as it
// needs and the terminal has free, in the terminal's own colours; what does not fit ends in
// "…" (the program repeats its messages in full on standard error at the end). Rows it used
// before and needs no more are blanked.
void TerminalBackEnd::State::showMessageLine() {
  messageToShow = false;
  const int freeRows = size.rows - std::max(inkRows, 0);
  if (freeRows == 0) {
    showMessageInDrawing();
    return;
  }
  const int width = size.columns - (lastCellScrolls(capabilities) ? 1 : 0);
  std::vector<std::string> lines = linesOf(messageLineText(), width);
  const int rowsNeeded = std::min(static_cast<int>(lines.size()), freeRows);
  if (rowsNeeded > 0 && static_cast<int>(lines.size()) > rowsNeeded) {
    lines[static_cast<std::size_t>(rowsNeeded - 1)] =
        withEllipsis(lines[static_cast<std::size_t>(rowsNeeded - 1)]);
  }
  const int rowsTouched = std::max(rowsNeeded, messageRowsUsed);
  for (int i = 0; i < rowsTouched; ++i) {
    const int line = i - (rowsTouched - rowsNeeded);  // < 0: a row to blank
    const std::string_view text =
        line >= 0 ? std::string_view(lines[static_cast<std::size_t>(line)]) : "";
    send(withParameters(capabilities.cursorAddress, size.rows - rowsTouched + i, 0) +
         capabilities.resetAttributes + oneLine(text, width));
  }
  messageRowsUsed = rowsNeeded;
  painter->forgetCursorAndColours();
}

// The blank cells at the start of the drawing's last row, but the one beside its first ink, which
// keeps the message apart from the drawing.
int TerminalBackEnd::State::cellsForMessageInDrawing() const {
  return std::max(0, painter->blankCellsAtRowStart(inkRows - 1) - 1);
}

// A terminal just as high as the drawing (80 x 21) has no row for the message line: the line
// back-end and the message then stand in the blank cells at the start of the drawing's last row
// (on the status screen 36 of them, left of the tables' bottom lines), cut with "…" where they
// are longer. The painter still takes those cells for blanks, so it writes them only when ink
// comes into them; the message then makes way (paintFrame).
void TerminalBackEnd::State::showMessageInDrawing() {
  const int width = cellsForMessageInDrawing();
  std::vector<std::string> lines = linesOf(messageLineText(), width);
  std::string line = lines.empty() ? std::string() : lines.front();
  if (lines.size() > 1) line = withEllipsis(std::move(line));
  if (width > 0) {
    send(withParameters(capabilities.cursorAddress, inkRows - 1, 0) + capabilities.resetAttributes +
         oneLine(line, width));
  }
  messageCellsUsed = width;
  painter->forgetCursorAndColours();
}

// Ctrl-C stops most terminal programs; here it is a key that does nothing, so the message line
// says how to stop, until the next key.
void TerminalBackEnd::State::noteKey(const PcKey& key) {
  const std::string_view hint = key.text == ctrlCKeyText ? ctrlCHint : std::string_view();
  if (hint == keyHint) return;
  keyHint = hint;
  messageToShow = true;
}

// Paints what changed, unless the terminal has not yet taken the last picture or the last one
// was too recent; the frame's changed cells then stay marked for a later call.
void TerminalBackEnd::State::update() {
  followJobControl();
  if (!active || !flush()) return;
  const Clock::time_point now = Clock::now();
  if (now - lastPaint < paintInterval) return;
  lastPaint = now;
  followSize();
  paintFrame();
  flush();
}

void TerminalBackEnd::State::readInput() {
  followJobControl();
  if (!active) return;
  std::vector<PcKey> typed;
  const Clock::time_point now = Clock::now();
  lastInputRead = now;
  char bytes[readChunk];
  for (;;) {
    // Only what is there: a terminal put back into line mode behind the program's back (by a
    // shell while it was stopped) would make the read wait for a whole line.
    pollfd readable{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&readable, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(readable.revents & POLLIN)) break;
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    decoder.feed(std::string_view(bytes, static_cast<std::size_t>(got)), now, typed);
    if (static_cast<std::size_t>(got) < sizeof bytes) break;
  }
  decoder.expire(now, typed);
  for (PcKey& key : typed) {
    if (key.text == ctrlZKeyText) {
      suspendByKey();  // the keys typed after it are dropped
      return;
    }
    noteKey(key);
    keys.push(std::move(key));  // a full buffer drops the key, as the PC's
  }
}

TerminalBackEnd::TerminalBackEnd() : state_(std::make_unique<State>()) {}

TerminalBackEnd::~TerminalBackEnd() {
  state_->leave();
}

bool TerminalBackEnd::enterGraphicsMode(Frame& frame) {
  return state_->enter(frame);
}

void TerminalBackEnd::present(Frame&) {
  state_->update();
}

// The pass that ended just before took the keys, as a rule; a poll of the terminal for keys
// that cannot have come is a system call a pass for nothing.
void TerminalBackEnd::duringLongWait() {
  if (Clock::now() - state_->lastInputRead >= keysDuringLongWaitInterval) state_->readInput();
  state_->update();
}

std::optional<std::chrono::milliseconds> TerminalBackEnd::eventInterval() const {
  return keysDuringLongWaitInterval;
}

void TerminalBackEnd::restoreStartMode() {
  state_->leave();
}

void TerminalBackEnd::restoreFromSignalHandler() noexcept {
  state_->giveBackFromSignalHandler();
}

void TerminalBackEnd::showMessage(const std::string& message) {
  if (message == state_->message) return;
  state_->message = message;
  state_->keyHint = {};  // news about the lines comes first
  state_->messageToShow = true;
}

void TerminalBackEnd::nameLineBackEnd(const std::string& name) {
  state_->lineBackEnd = name;
  state_->messageToShow = true;
}

std::string TerminalBackEnd::readKey() {
  state_->readInput();
  return state_->keys.pop();
}

std::string TerminalBackEnd::startProblem() const {
  return state_->problem;
}

std::unique_ptr<TerminalBackEnd> makeTerminalBackEnd() {
  return std::make_unique<TerminalBackEnd>();
}

bool standardStreamsAreTerminals() {
  return whyStandardStreamsAreNoTerminal().empty();
}

std::string whyStandardStreamsAreNoTerminal() {
  const bool input = isatty(STDIN_FILENO) == 1;
  const bool output = isatty(STDOUT_FILENO) == 1;
  if (input && output) return {};
  if (!input && !output) return "neither standard input nor standard output is a terminal";
  return input ? "standard output is not a terminal" : "standard input is not a terminal";
}

}  // namespace pellamorvint
