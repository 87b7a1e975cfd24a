#pragma once
// Every message of the platform reaches the user. While a window or a terminal shows the screen,
// a message appears on its message line, which a window manager or the terminal's width may cut
// and which goes with the screen; so the log keeps each one and writes it out in full on
// standard error once the screen is given back. From then on, and from the start where no
// screen is shown (headless), a message goes out at once.
//
// A fatal signal gives the screen back from its handler, which can neither allocate nor use a
// stream: so the log also keeps the lines it would write, as text in a fixed buffer whose whole
// part an atomic length tells, and the handler writes them with write(2) once the display has
// been given back (the log is registered after the display, and parts are put right in order).

#include <array>
#include <atomic>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "run/fatal_signals.h"

namespace pellamorvint {

class MessageLog final : public SignalSafeRestore {
 public:
  // `out` is standard error in the program, and `descriptorOnSignal` its descriptor, where a
  // fatal signal's handler writes. With `heldForScreen` false, messages go out at once.
  MessageLog(std::ostream& out, bool heldForScreen, int descriptorOnSignal = 2);

  // A message as the message line gets it; the empty text (the line cleared) is none.
  void record(const std::string& message);

  // The screen is given back: the messages it showed go out, each once, in the order they
  // first came, and every later one goes out as it comes.
  void screenGivenBack();

  // From a fatal signal's handler, after the display's: the messages the screen showed, as
  // screenGivenBack() would write them, with write(2) only.
  void restoreFromSignalHandler() noexcept override;

  // Messages held so far that begin with `said` do not go out: another report of the run says
  // it. (The self-test's report names the port error that ended it; the message line added how
  // a run goes on after it, the port tried again every second, which the ended test does not.)
  void leaveOut(const std::string& said);

 private:
  void write(const std::string& message);
  void keepForSignal(const std::string& line);

  // A port that fails and recovers over a long run brings the same few texts again and again;
  // only so many different ones are kept, the rest are counted.
  static constexpr std::size_t mostKept = 50;
  // Room for the kept messages' lines on a fatal signal: fifty lines of some 300 characters.
  static constexpr std::size_t signalTextBytes = 16 * 1024;

  std::ostream& out_;
  bool held_;
  std::vector<std::string> kept_;
  std::size_t notKept_ = 0;
  std::string lastWritten_;

  const int descriptorOnSignal_;
  std::array<char, signalTextBytes> signalText_{};
  std::atomic<std::size_t> signalTextSize_{0};
  std::atomic<std::size_t> notKeptOnSignal_{0};
  std::atomic<bool> heldOnSignal_;
};

}  // namespace pellamorvint
