#pragma once
// Every platform message of a run (a port that cannot be opened, a trace that cannot be
// written), kept so that none is lost with the screen. The message line shows one message at a
// time, cut at its width, and it goes when the window closes or the terminal is given back; so
// once the screen is gone, each message is repeated in full on standard error, in the order in
// which they first came. A message that comes back (a port failing again after a retry) is
// repeated once.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "screen/display.h"

namespace pellamorvint {

class MessageLog {
 public:
  using MessageSink = std::function<void(const std::string&)>;

  // From now on each message is also shown on `display`, which must outlive the log's use.
  void showOn(Display& display) { display_ = &display; }

  // Shows the message and keeps it; the empty text only clears the message line.
  void say(const std::string& message);
  // say() as a message sink for the back-ends and the output files.
  MessageSink sink() {
    return [this](const std::string& message) { say(message); };
  }

  // Each message kept, once, as a line "pellamorvint: <message>".
  void repeatOn(std::ostream& out) const;

 private:
  Display* display_ = nullptr;
  std::vector<std::string> messages_;
};

}  // namespace pellamorvint
