#pragma once
// The screen and keyboard in a text terminal (also over SSH), through ncursesw's terminfo.
//
// Supports:
// - any terminal with cursor addressing of 80 columns and as many rows as the drawing reaches
//   (the status screen has no ink below its 21st row, so the usual 80 x 24 shows it); the
//   screen sits in its top left corner, on the alternate screen where the terminal has one;
// - each cell as the character its pixels show: code page 437 glyphs as Unicode, box lines as
//   box-drawing characters (UTF-8 output);
// - exact EGA colours where the terminal takes 24-bit colour ($COLORTERM truecolor or 24bit,
//   or terminfo's RGB), else the nearest of 16 ANSI colours, on 8 colours the bright as bold;
//   monochrome (bright as bold, lit backgrounds in reverse video) where the terminal has no
//   colours (TERM=vt100) or $NO_COLOR is set;
// - only changed cells sent, at most about 60 times a second, never waiting for the terminal:
//   output the terminal has not taken yet waits, and the cells stay marked until it has;
// - a terminal too small for the drawing, at the start or later, shows a notice until it is
//   large enough, and that Esc still stops the run; the run goes on;
// - the message line on the terminal's last free rows: the line back-end ("simulated module",
//   "COM1 on /dev/ttyUSB0"), then the platform message, on as many rows as it needs and the
//   terminal has free below the drawing, cut with "…" beyond them; in a terminal with no row
//   free (80 x 21), in the blank cells at the start of the drawing's last row;
// - keys as PC key texts (raw mode: Ctrl-C is key text 3, and the message line then says how
//   to stop), Esc told from a key sequence after 25 ms ($ESCDELAY, as for curses programs); the
//   PC's 15-key buffer, filled also during long waits;
// - job control: Ctrl-Z and SIGTSTP give the terminal back and stop the program (Ctrl-Z is no
//   key here; where no shell's job control can continue the program, the message line says so);
//   SIGCONT takes the terminal again (raw, alternate screen, cursor hidden) and paints every
//   cell anew;
// - a fatal signal gives the terminal back from its handler (restoreFromSignalHandler).
// Does not support: terminals without UTF-8, East Asian wide rendering of ambiguous-width
// characters, Ctrl-Break (no terminal key sends one), keys with modifiers told apart, the
// padding delays of real VT100s (left out: emulators need none).

#include <cstdint>
#include <memory>
#include <string>

#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

class TerminalBackEnd final : public Display, public Keyboard {
 public:
  TerminalBackEnd();
  ~TerminalBackEnd() override;  // gives the terminal back if the run did not
  TerminalBackEnd(const TerminalBackEnd&) = delete;
  TerminalBackEnd& operator=(const TerminalBackEnd&) = delete;

  // False, with the terminal untouched, when standard input or output is no terminal, when
  // $TERM has no usable terminfo entry or when the terminal cannot place its cursor; why is in
  // startProblem().
  bool enterGraphicsMode(Frame& frame) override;
  void present(Frame& frame) override;
  void duringLongWait() override;
  // Keys typed during a long wait (Ctrl-Z, which stops the program at once) are read within
  // this; a resize, or a signal, wakes the wait itself.
  std::optional<std::chrono::milliseconds> eventInterval() const override;
  // The terminal's modes, screen and cursor as they were at start; safe to call again.
  void restoreStartMode() override;
  // The same with async-signal-safe calls only: the bytes and the modes were made ready when
  // the terminal was taken.
  void restoreFromSignalHandler() noexcept override;
  void showMessage(const std::string& message) override;
  void nameLineBackEnd(const std::string& name) override;
  std::string readKey() override;

  std::string startProblem() const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::unique_ptr<TerminalBackEnd> makeTerminalBackEnd();

// Whether standard input and output both are terminals: the terminal is worth trying.
bool standardStreamsAreTerminals();
// Empty when they are; else which of them is not, in words for the user.
std::string whyStandardStreamsAreNoTerminal();

}  // namespace pellamorvint
