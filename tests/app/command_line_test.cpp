#include "app/command_line.h"

#include <gtest/gtest.h>

namespace pellamorvint {
namespace {

TEST(CommandLine, ReadsEveryOption) {
  const CommandLine line =
      parseCommandLine({"--display=headless", "--com2=/dev/ttyUSB0", "--trace=t.vcd",
                        "--keys={idle 2}q", "--screenshot=s.png"});
  ASSERT_EQ(line.error, "");
  const Options& o = line.options;
  EXPECT_EQ(o.display, DisplayChoice::headless);
  EXPECT_TRUE(o.serial);
  EXPECT_EQ(o.comDevice[1], "/dev/ttyUSB0");
  EXPECT_EQ(o.comDevice[0], "");
  EXPECT_EQ(o.tracePath, "t.vcd");
  EXPECT_EQ(o.screenshotPath, "s.png");
  ASSERT_TRUE(o.keys);
  EXPECT_EQ(o.keys->size(), 2u);

  // The same with each value as the next word, and short names for help and version.
  const CommandLine spaced = parseCommandLine({
      "--display",
      "terminal",
      "--com3",
      "/dev/ttyACM0",
      "--trace",
      "u.vcd",
      "--keys",
      "q",
      "--screenshot",
      "v.png",
      "-h",
      "-V",
      "--",
  });
  ASSERT_EQ(spaced.error, "");
  EXPECT_EQ(spaced.options.display, DisplayChoice::terminal);
  EXPECT_EQ(spaced.options.comDevice[2], "/dev/ttyACM0");
  EXPECT_TRUE(spaced.options.serial);
  EXPECT_EQ(spaced.options.tracePath, "u.vcd");
  EXPECT_EQ(spaced.options.screenshotPath, "v.png");
  ASSERT_TRUE(spaced.options.keys);
  EXPECT_EQ(spaced.options.keys->size(), 1u);
  EXPECT_TRUE(spaced.options.help);
  EXPECT_TRUE(spaced.options.version);

  // A name may be cut short where it stays unique, as with every GNU program.
  EXPECT_EQ(parseCommandLine({"--disp=headless", "--list"}).error, "");

  // --self-test alone tests every word; with "=" it takes a count.
  EXPECT_EQ(parseCommandLine({"--self-test"}).options.selfTestWords, 16);
  EXPECT_EQ(parseCommandLine({"--self-test=3"}).options.selfTestWords, 3);

  const Options defaults = parseCommandLine({}).options;
  EXPECT_EQ(defaults.display, DisplayChoice::automatic);
  EXPECT_FALSE(defaults.serial);  // no real port unless told
  EXPECT_FALSE(defaults.keys);
}

TEST(CommandLine, BadArgumentsGiveOneClearReason) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--display=tv"}, "--display takes auto, window, terminal or headless, not \"tv\""},
      {{"--display"}, "--display needs a value: --display=..."},
      {{"--display="}, "--display takes auto, window, terminal or headless, not \"\""},
      {{"--self-test="}, "--self-test takes a number of words from 1 to 16, not \"\""},
      {{"--trace="}, "--trace needs a file name, for example --trace=lines.vcd"},
      {{"--com5=/dev/x"}, "unknown option \"--com5=/dev/x\""},
      {{"--com1="}, "--com1 needs a device, for example --com1=/dev/ttyUSB0"},
      {{"--keys={Nope}"}, "--keys: unknown key name {Nope}"},
      {{"--display", "--serial"}, "--display needs a value: --display=..."},
      {{"--serial=yes"}, "--serial takes no value"},
      {{"--com=/dev/ttyS0"}, "option \"--com\" is ambiguous: --com1, --com2, --com3, --com4"},
      {{"-x"}, "unknown option \"-x\""},
      {{"-hz"}, "unknown option \"-z\""},
      // The program takes no operands; a device named alone gets the option that takes it.
      {{"--help", "extra"}, "unexpected argument \"extra\": pellamorvint takes options only"},
      {{"/dev/ttyUSB0"},
       "\"/dev/ttyUSB0\" is no option; for the module on that device as COM1, give "
       "--com1=/dev/ttyUSB0"},
      {{"--serial", "--", "ttyS1"},
       "\"ttyS1\" is no option; for the module on that device as COM1, give --com1=ttyS1"},
      {{"--", "--help"}, "unexpected argument \"--help\": pellamorvint takes options only"},
      // What was typed is repeated on one line, its control characters shown, not sent.
      {{"--display=a\nb\x1b[2J"},
       "--display takes auto, window, terminal or headless, not \"a\\x0Ab\\x1B[2J\""},
      {{std::string("--x\x7f\0y", 6)}, "unknown option \"--x\\x7F\\x00y\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseCommandLine(c.arguments).error, c.error) << c.arguments[0];
}

}  // namespace
}  // namespace pellamorvint
