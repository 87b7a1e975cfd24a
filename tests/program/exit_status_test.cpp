// The program's exit status and what it says on the way out: headless runs, bad options, no
// screen to show, --help and --version, a device named without its option, a COM port's device
// that can never be the module's.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "program/program_runner.h"

namespace pellamorvint {
namespace {

TEST(Program, HeadlessRunsEndWithStatusZero) {
  EXPECT_EQ(testing::runProgram("--display=headless --keys={Esc}").exitStatus, 0);
  const testing::ProgramRun scripted = testing::runProgram("--display=headless '--keys={idle 3}'");
  EXPECT_EQ(scripted.exitStatus, 0);
  EXPECT_EQ(scripted.standardError, "");
}

TEST(Program, AHeadlessRunWithoutKeysGoesOnUntilASignalAndSaysSo) {
  // Still running after a second, so the signal ends it; --preserve-status gives its own status.
  const testing::ProgramRun run =
      testing::runProgram("--display=headless", "", "timeout --preserve-status -s TERM 1");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_TRUE(std::regex_match(run.standardError,
                               std::regex("pellamorvint: running headless without --keys until a "
                                          "signal stops it \\(Ctrl-C, or kill [0-9]+\\)\n")))
      << run.standardError;
}

TEST(Program, BadOptionsAndUnwritableFilesExitTwoBeforeAnythingRuns) {
  for (const char* arguments : {"--nonsense", "--display=tv", "'--keys={Nope}'",
                                "--display=headless --screenshot=/nonexistent-folder/s.png",
                                "--display=headless --trace=/nonexistent-folder/t.vcd"}) {
    const testing::ProgramRun run = testing::runProgram(arguments);
    EXPECT_EQ(run.exitStatus, 2) << arguments;
    EXPECT_EQ(run.standardOutput, "") << arguments;
  }
}

TEST(Program, WithoutADisplayTheFatalReportIsWrittenAndTheStatusIsOne) {
  // No display server and no terminal: the display cannot give the graphics mode. Standard error
  // says why neither could be used and what runs without a screen.
  const testing::ProgramRun run = testing::runProgram("--keys={Esc}");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(std::regex_match(
      run.standardOutput,
      std::regex(
          "\r\nIllegal function call in module TARNEX   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << run.standardOutput;
#if PELLAMORVINT_WITH_WINDOW
  const std::string noWindow = "neither DISPLAY nor WAYLAND_DISPLAY names a display server";
#else
  const std::string noWindow = "the window display is not built into this program";
#endif
#if PELLAMORVINT_WITH_TERMINAL
  const std::string noTerminal = "neither standard input nor standard output is a terminal";
#else
  const std::string noTerminal = "the terminal display is not built into this program";
#endif
  EXPECT_EQ(run.standardError, "pellamorvint: no screen can be shown: no window, as " + noWindow +
                                   ", and no terminal, as " + noTerminal +
                                   "; --display=headless runs without a screen\n");
}

#if PELLAMORVINT_WITH_WINDOW
// A window asked for on a display where no server answers: the display is named, as X programs
// name it.
TEST(Program, AWindowOnADisplayThatDoesNotAnswerNamesTheDisplay) {
  if (std::filesystem::exists("/tmp/.X11-unix/X987")) GTEST_SKIP() << "an X server is on :987";
  // Leak checking off, as for every run that starts SDL's video: its D-Bus library keeps an
  // allocation for the life of the process.
  const testing::ProgramRun run = testing::runProgram(
      "--display=window --keys={Esc}",
      "DISPLAY=:987 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.standardError,
            "pellamorvint: cannot open display :987; run it on a desktop, or choose "
            "--display=terminal or --display=headless\n");
}
#endif

TEST(Program, HelpAndVersionExitZero) {
  const testing::ProgramRun help = testing::runProgram("--help");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.standardOutput.find("Usage: pellamorvint [options]"), std::string::npos);
  const testing::ProgramRun version = testing::runProgram("--version");
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.standardOutput.rfind("pellamorvint ", 0), 0u);
  EXPECT_NE(version.standardOutput.find("\nCopyright (c) 2026 Pellamorvint developers\n"),
            std::string::npos)
      << version.standardOutput;
  EXPECT_NE(version.standardOutput.find("\nLicense: MIT"), std::string::npos);
  EXPECT_EQ(testing::runProgram("-V").standardOutput, version.standardOutput);
}

TEST(Program, ADeviceNamedAloneIsAnsweredWithTheOptionThatTakesIt) {
  // Refused on the command line, before any port is touched.
  const testing::ProgramRun run = testing::runProgram("/dev/ttyUSB7");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError,
            "pellamorvint: \"/dev/ttyUSB7\" is no option; for the module on that device as COM1, "
            "give --com1=/dev/ttyUSB7 (see pellamorvint --help)\n");
}

#if PELLAMORVINT_WITH_SERIAL
// A pseudo-terminal has no modem lines: named as a COM port's device it is a bad option, before
// anything is shown, not a port that a run or a self-test keeps trying.
TEST(Program, APseudoTerminalAsAComPortIsRefusedBeforeAnythingRuns) {
  int controller = -1;
  int tty = -1;
  char ttyName[64] = {};
  ASSERT_EQ(openpty(&controller, &tty, ttyName, nullptr, nullptr), 0);
  for (const std::string arguments : {"--display=headless '--keys={idle 3}' --com2=",
                                      "--self-test --com1=", "--list-ports --com4="}) {
    const testing::ProgramRun run = testing::runProgram(arguments + ttyName);
    EXPECT_EQ(run.exitStatus, 2) << arguments;
    EXPECT_EQ(run.standardOutput, "") << arguments;
    const std::string option = arguments.substr(arguments.rfind("--com"));
    EXPECT_EQ(run.standardError,
              "pellamorvint: " + option + ttyName +
                  ": it is a pseudo-terminal, which has no modem lines (DTR, RTS, DCD, DSR, CTS) "
                  "to drive the module; the module needs a serial port or a USB serial adapter "
                  "(see pellamorvint --help)\n");
  }
  close(tty);
  close(controller);
}
#endif

}  // namespace
}  // namespace pellamorvint
