#include "run/message_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

TEST(MessageLog, WhatTheScreenShowedGoesOutInFullOnceTheScreenIsGone) {
  std::ostringstream out;
  MessageLog log(out, true);
  // A port that fails, recovers and fails again, then a second cause; "" clears the line.
  for (const char* message :
       {"COM1: cannot open /dev/ttyUSB0", "", "COM1: cannot open /dev/ttyUSB0",
        "COM2: /dev/ttyS1 cannot hold a break", ""}) {
    log.record(message);
  }
  EXPECT_EQ(out.str(), "");  // nothing over the screen while it is shown
  log.screenGivenBack();
  EXPECT_EQ(out.str(),
            "pellamorvint: COM1: cannot open /dev/ttyUSB0\n"
            "pellamorvint: COM2: /dev/ttyS1 cannot hold a break\n");
  log.record("the trace /dev/full: No space left on device");
  const std::string text = out.str();
  EXPECT_TRUE(text.ends_with("break\npellamorvint: the trace /dev/full: No space left on device\n"))
      << text;
}

TEST(MessageLog, WithoutAScreenEachMessageGoesOutAtOnceAndARepeatIsNoNews) {
  std::ostringstream out;
  MessageLog log(out, false);
  for (const char* message : {"COM1: cannot open /dev/null", "", "COM1: cannot open /dev/null",
                              "COM1 on /dev/null: CTS always reads asserted"}) {
    log.record(message);
  }
  EXPECT_EQ(out.str(),
            "pellamorvint: COM1: cannot open /dev/null\n"
            "pellamorvint: COM1 on /dev/null: CTS always reads asserted\n");
  log.screenGivenBack();  // there was none: nothing again
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(MessageLog, AFlakyPortOverALongRunKeepsFiftyTextsAndCountsTheRest) {
  std::ostringstream out;
  MessageLog log(out, true);
  for (int i = 0; i < 53; ++i) log.record("message " + std::to_string(i));
  log.record("message 0");  // kept already: not counted again
  log.screenGivenBack();
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
  EXPECT_NE(text.find("pellamorvint: message 49\n"), std::string::npos);
  EXPECT_EQ(text.find("message 50"), std::string::npos);
  EXPECT_TRUE(text.ends_with("pellamorvint: and 3 more messages not kept\n")) << text;
}

// What a pipe holds, read without waiting.
std::string drained(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// A fatal signal's handler writes what screenGivenBack() would, on the descriptor, once; after
// the screen was given back in order it has nothing left to write.
TEST(MessageLog, AFatalSignalWritesWhatTheScreenShowedOnceWithWriteAlone) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  std::ostringstream out;
  {
    MessageLog log(out, true, ends[1]);
    for (const char* message : {"COM1: cannot open /dev/ttyUSB0", "",
                                "COM1: cannot open /dev/ttyUSB0", "COM2: no break"}) {
      log.record(message);
    }
    log.restoreFromSignalHandler();
    EXPECT_EQ(drained(ends[0]),
              "pellamorvint: COM1: cannot open /dev/ttyUSB0\npellamorvint: COM2: no break\n");
    log.restoreFromSignalHandler();
    EXPECT_EQ(drained(ends[0]), "");
  }
  {
    MessageLog log(out, true, ends[1]);
    for (int i = 0; i < 53; ++i) log.record("message " + std::to_string(i));
    log.restoreFromSignalHandler();
    const std::string text = drained(ends[0]);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51);
    EXPECT_TRUE(
        text.ends_with("pellamorvint: message 49\npellamorvint: and 3 more messages not "
                       "kept\n"))
        << text;
  }
  {
    MessageLog log(out, true, ends[1]);
    log.record("COM1: cannot open /dev/ttyUSB0");
    log.screenGivenBack();
    log.restoreFromSignalHandler();
    EXPECT_EQ(drained(ends[0]), "");
  }
  EXPECT_EQ(out.str(), "pellamorvint: COM1: cannot open /dev/ttyUSB0\n");
  close(ends[0]);
  close(ends[1]);
}

// What another report says goes out there only: the messages that begin with it are left out,
// the others go out as ever.
TEST(MessageLog, AMessageThatAnotherReportSaysIsLeftOut) {
  std::ostringstream out;
  MessageLog log(out, true);
  log.record("COM1 on /dev/ttyUSB0: a CH340, whose status lines come from a cache");
  log.record("COM1: cannot open /dev/ttyUSB0: No such device. Trying again every second.");
  log.leaveOut("COM1: cannot open /dev/ttyUSB0: No such device.");
  log.leaveOut("");  // nothing said: nothing left out
  log.screenGivenBack();
  EXPECT_EQ(out.str(),
            "pellamorvint: COM1 on /dev/ttyUSB0: a CH340, whose status lines come from a cache\n");
}

}  // namespace
}  // namespace pellamorvint
