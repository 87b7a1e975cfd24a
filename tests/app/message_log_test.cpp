/*
 * Checks how a message log divides its work between a live display and a closing summary. Messages
 * reach it through sink() or say(), go to the display from showOn() onwards, and come back from
 * repeatOn() as prefixed lines in the order each was first said.
 */
#include "app/message_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

class MessageLineDisplay : public Display {
 public:
  bool enterGraphicsMode(Frame&) override { return true; }
  void present(Frame&) override {}
  void restoreStartMode() override {}
  void showMessage(const std::string& message) override { shown.push_back(message); }
  std::vector<std::string> shown;
};

TEST(MessageLog, ShowsEachMessageAndRepeatsEachOnceInFullAtTheEnd) {
  MessageLineDisplay display;
  MessageLog messages;
  messages.sink()("said before the screen was there");
  messages.showOn(display);
  const std::string longMessage =
      "COM1: cannot open /dev/ttyUSB0: No such file or directory. Plug the adapter in, or name "
      "the device with --com1=DEVICE (see --list-ports). Trying again every second.";
  // The display gets all four calls, the empty string and the second longMessage included. The
  // closing text leaves out the empty one and the repeat.
  for (const std::string& message : {longMessage, std::string(), longMessage,
                                     std::string("Cannot write the trace file t.vcd")}) {
    messages.say(message);
  }
  EXPECT_EQ(display.shown, (std::vector<std::string>{longMessage, "", longMessage,
                                                     "Cannot write the trace file t.vcd"}));
  std::ostringstream out;
  messages.repeatOn(out);
  EXPECT_EQ(out.str(),
            "pellamorvint: said before the screen was there\n"
            "pellamorvint: " +
                longMessage +
                "\n"
                "pellamorvint: Cannot write the trace file t.vcd\n");
}

}  // namespace
}  // namespace pellamorvint
