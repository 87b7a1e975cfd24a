#pragma once
// Every message of the platform reaches the user. While a window or a terminal shows the screen,
// a message appears on its message line, which a window manager or the terminal's width may cut
// and which goes with the screen; so the log keeps each one and writes it out in full on
// standard error once the screen is given back. From then on, and from the start where no
// screen is shown (headless), a message goes out at once.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace pellamorvint {

class MessageLog {
 public:
  // `out` is standard error in the program. With `heldForScreen` false, messages go out at once.
  MessageLog(std::ostream& out, bool heldForScreen);

  // A message as the message line gets it; the empty text (the line cleared) is none.
  void record(const std::string& message);

  // The screen is given back: the messages it showed go out, each once, in the order they
  // first came, and every later one goes out as it comes.
  void screenGivenBack();

  // Messages held so far that begin with `said` do not go out: another report of the run says
  // it. (The self-test's report names the port error that ended it; the message line added how
  // a run goes on after it, the port tried again every second, which the ended test does not.)
  void leaveOut(const std::string& said);

 private:
  void write(const std::string& message);

  // A port that fails and recovers over a long run brings the same few texts again and again;
  // only so many different ones are kept, the rest are counted.
  static constexpr std::size_t mostKept = 50;

  std::ostream& out_;
  bool held_;
  std::vector<std::string> kept_;
  std::size_t notKept_ = 0;
  std::string lastWritten_;
};

}  // namespace pellamorvint
