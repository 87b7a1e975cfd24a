#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/control_socket_path.h"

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

  // An optional number may be the next word as well.
  struct SelfTestCase {
    std::vector<std::string> arguments;
    int words;
  };
  for (const SelfTestCase& c : {SelfTestCase{{"--self-test"}, 16},
                                {{"--self-test=4"}, 4},
                                {{"--self-test", "4"}, 4},
                                {{"--self-test", "16", "--serial"}, 16},
                                {{"--serial", "--self-t", "1"}, 1}}) {
    const CommandLine selfTest = parseCommandLine(c.arguments);
    EXPECT_EQ(selfTest.error, "") << c.arguments.back();
    EXPECT_EQ(selfTest.options.selfTestWords, c.words) << c.arguments.back();
  }

  // A name may be cut short where it stays unique, as with every GNU program.
  EXPECT_EQ(parseCommandLine({"--disp=headless", "--list"}).error, "");

  // --self-test alone tests every word; with "=" it takes a count.
  EXPECT_EQ(parseCommandLine({"--self-test"}).options.selfTestWords, 16);
  EXPECT_EQ(parseCommandLine({"--self-test=3"}).options.selfTestWords, 3);
  // Start values and the control interface.
  const CommandLine started = parseCommandLine(
      {"--port=3", "--delay", "133.1000061", "--words=16", "--control=unix:/run/p.sock"});
  ASSERT_EQ(started.error, "");
  EXPECT_EQ(started.options.start.comPort, 3);
  EXPECT_EQ(started.options.start.cpuDelay, 133.100006103515625f);
  EXPECT_EQ(started.options.start.highestWord, 15);
  ASSERT_TRUE(started.options.control);
  EXPECT_FALSE(started.options.control->stdio);
  EXPECT_EQ(started.options.control->socketPath, "/run/p.sock");
  EXPECT_FALSE(started.options.control->defaultPath);
  const CommandLine stdio = parseCommandLine({"--control=stdio", "--display=headless"});
  ASSERT_EQ(stdio.error, "");
  EXPECT_TRUE(stdio.options.control->stdio);
  const CommandLine unix = parseCommandLine({"--control", "unix"});
  ASSERT_EQ(unix.error, "");
  EXPECT_EQ(unix.options.control->socketPath, defaultControlSocketPath());
  EXPECT_TRUE(unix.options.control->defaultPath);

  // The MQTT bridge and the options that go with it.
  const CommandLine bridged =
      parseCommandLine({"--mqtt", "mqtts://broker/line1/st7", "--mqtt-ca=ca.crt",
                        "--mqtt-credentials", "login", "--mqtt-discovery"});
  ASSERT_EQ(bridged.error, "");
  EXPECT_EQ(bridged.options.mqtt.url, "mqtts://broker/line1/st7");
  EXPECT_EQ(bridged.options.mqtt.caFile, "ca.crt");
  EXPECT_EQ(bridged.options.mqtt.credentialsFile, "login");
  EXPECT_EQ(bridged.options.mqtt.discoveryPrefix, "homeassistant");
  EXPECT_EQ(
      parseCommandLine({"--mqtt=mqtt://b", "--mqtt-discovery=ha"}).options.mqtt.discoveryPrefix,
      "ha");

  // The Modbus server and the options that go with it; the address is the server's to check.
  const CommandLine served =
      parseCommandLine({"--modbus", "0.0.0.0:1502", "--modbus-unit=7", "--modbus-read-only"});
  ASSERT_EQ(served.error, "");
  EXPECT_EQ(served.options.modbus.address, "0.0.0.0:1502");
  EXPECT_EQ(served.options.modbus.unit, 7);
  EXPECT_TRUE(served.options.modbus.readOnly);

  // The web page and the options that go with it.
  const CommandLine page =
      parseCommandLine({"--web", "0.0.0.0:8080", "--web-read-only", "--web-token=/run/token"});
  ASSERT_EQ(page.error, "");
  EXPECT_EQ(page.options.web.address, "0.0.0.0:8080");
  EXPECT_TRUE(page.options.web.readOnly);
  EXPECT_FALSE(page.options.web.escStops);
  EXPECT_EQ(page.options.web.tokenFile, "/run/token");
  EXPECT_TRUE(parseCommandLine({"--web=unix:/run/p.sock", "--web-esc-stops"}).options.web.escStops);

  const Options defaults = parseCommandLine({}).options;
  EXPECT_FALSE(defaults.mqtt.url);
  EXPECT_FALSE(defaults.modbus.address);
  EXPECT_FALSE(defaults.web.address);
  EXPECT_EQ(defaults.start.comPort, 1);
  EXPECT_EQ(defaults.start.cpuDelay, 100.0f);
  EXPECT_EQ(defaults.start.highestWord, 0);
  EXPECT_FALSE(defaults.control);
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
      // The next word is --self-test's value only where it is a number.
      {{"--self-test", "17"}, "--self-test takes a number of words from 1 to 16, not \"17\""},
      {{"--self-test", "0"}, "--self-test takes a number of words from 1 to 16, not \"0\""},
      {{"--self-test", "four"}, "unexpected argument \"four\": pellamorvint takes options only"},
      {{"--self-test", "-4"}, "unknown option \"-4\""},
      // What was typed is repeated on one line, its control characters shown, not sent.
      {{"--display=a\nb\x1b[2J"},
       "--display takes auto, window, terminal or headless, not \"a\\x0Ab\\x1B[2J\""},
      {{std::string("--x\x7f\0y", 6)}, "unknown option \"--x\\x7F\\x00y\""},
      // Start values within the keys' ranges.
      {{"--port=0"}, "--port takes a COM port number from 1 to 4, not \"0\""},
      {{"--port=2.5"}, "--port takes a COM port number from 1 to 4, not \"2.5\""},
      {{"--delay=0.99"}, "--delay takes a delay from 1 to 9999, not \"0.99\""},
      {{"--delay=10000"}, "--delay takes a delay from 1 to 9999, not \"10000\""},
      {{"--delay=nan"}, "--delay takes a delay from 1 to 9999, not \"nan\""},
      {{"--words=17"}, "--words takes a number of words from 1 to 16, not \"17\""},
      {{"--words=1e300"}, "--words takes a number of words from 1 to 16, not \"1e300\""},
      {{"--words="}, "--words takes a number of words from 1 to 16, not \"\""},
      // Where requests come from.
      {{"--control=tcp:502"}, "--control takes stdio, unix or unix:PATH, not \"tcp:502\""},
      {{"--control=unix:"}, "--control takes stdio, unix or unix:PATH, not \"unix:\""},
      // The MQTT bridge; its URL and files are the bridge's to check, and which options go
      // together the run plan's.
      {{"--mqtt="}, "--mqtt needs a URL, for example --mqtt=mqtt://broker"},
      {{"--mqtt-c=x"}, "option \"--mqtt-c\" is ambiguous: --mqtt-ca, --mqtt-credentials"},
      {{"--mqtt-discovery", "ha", "--mqtt=mqtt://b"},
       "unexpected argument \"ha\": pellamorvint takes options only"},
      // The Modbus server; its address is the server's to check.
      {{"--modbus="}, "--modbus needs a port, for example --modbus=1502"},
      {{"--modbus=1502", "--modbus-unit=256"},
       "--modbus-unit takes a unit id from 0 to 255, not \"256\""},
      // The web page; its address and token file are the page's to check.
      {{"--web="}, "--web needs an address, for example --web=8080 or --web=unix:PATH"},
      {{"--web-token="}, "--web-token needs a file: --web-token=FILE"},
      {{"--web=8080", "--web-read-only=yes"}, "--web-read-only takes no value"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseCommandLine(c.arguments).error, c.error) << c.arguments[0];
}

// A "~" after "=" reaches the program as it was typed, the shell having left it alone: a path
// whose first folder is such a "~", and not there, is refused with that reason and the form that
// works. A name that merely begins with "~" and a folder called "~" that is there are taken.
TEST(CommandLine, AHomeFolderThatTheShellDidNotExpandIsSaidAsSuch) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Case cases[] = {
      {{"--log=~/values.csv"},
       "--log=~/values.csv: there is no folder \"~\": the shell expands \"~\" only at the start "
       "of a word, not after \"=\"; write --log=$HOME/values.csv or --log ~/values.csv"},
      {{"--mqtt=mqtt://b", "--mqtt-credentials=~/.broker"},
       "--mqtt-credentials=~/.broker: there is no folder \"~\": the shell expands \"~\" only at "
       "the start of a word, not after \"=\"; write --mqtt-credentials=$HOME/.broker or "
       "--mqtt-credentials ~/.broker"},
      {{"--trace=~op/lines.vcd"},
       "--trace=~op/lines.vcd: there is no folder \"~op\": the shell expands \"~\" only at the "
       "start of a word, not after \"=\"; write --trace ~op/lines.vcd"},
      {{"--control=unix:~/module.sock"},
       "--control=unix:~/module.sock: there is no folder \"~\": the shell expands \"~\" only at "
       "the start of a word, not after \":\"; write --control=unix:$HOME/module.sock"},
      {{"--control=unix:~op/module.sock"},
       "--control=unix:~op/module.sock: there is no folder \"~op\": the shell expands \"~\" only "
       "at the start of a word, not after \":\"; write the folder's whole path"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseCommandLine(c.arguments).error, c.error) << c.arguments.back();
  EXPECT_EQ(parseCommandLine({"--trace=~lines.vcd"}).error, "");
  EXPECT_EQ(parseCommandLine({"--trace=/tmp/~/lines.vcd"}).error, "");
}

}  // namespace
}  // namespace pellamorvint
