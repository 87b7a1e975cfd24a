// The program's exit status and what it says on the way out: headless runs, bad options, no
// screen to show, --help and --version, a device named without its option, a COM port's device
// that can never be the module's, a standard output that cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program/program_runner.h"
#include "support/child_process.h"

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

TEST(Program, TheMqttBridgeRefusesABadUrlOrSaysItIsNotBuiltIn) {
  const testing::ProgramRun run =
      testing::runProgram("--display=headless --keys={Esc} --mqtt=mqtt://plant:pw@broker");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardOutput, "");
#if PELLAMORVINT_WITH_MQTT
  EXPECT_EQ(run.standardError,
            "pellamorvint: --mqtt: a user or password never goes in the URL, where ps shows it to "
            "every user of the machine; give them with --mqtt-credentials=FILE or "
            "PELLAMORVINT_MQTT_USER and PELLAMORVINT_MQTT_PASSWORD (see pellamorvint --help)\n");
#else
  EXPECT_EQ(run.standardError,
            "pellamorvint: the MQTT bridge is not built into this program (built with "
            "PELLAMORVINT_WITH_MQTT=OFF); without --mqtt, other programs drive the run through "
            "--control (see pellamorvint --help)\n");
#endif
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
// Runs the program with standard output on `output` (-1: closed) and returns its exit status
// and standard error.
testing::ProgramRun runWithOutput(const std::vector<std::string>& arguments, int output) {
  std::vector<std::string> words{PELLAMORVINT_PROGRAM};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = testing::pointersTo(words);
  int errors[2];
  testing::ProgramRun run;
  if (pipe(errors) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    dup2(errors[1], STDERR_FILENO);
    const int input = open("/dev/null", O_RDONLY);
    dup2(input, STDIN_FILENO);
    if (output < 0) {
      close(STDOUT_FILENO);
    } else {
      dup2(output, STDOUT_FILENO);
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(PELLAMORVINT_PROGRAM, argv.data());
    _exit(127);
  }
  close(errors[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;)
    run.standardError.append(buffer, static_cast<std::size_t>(got));
  close(errors[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Every mode that writes on standard output fails when that writing fails, and says why.
TEST(Program, AStandardOutputThatCannotBeWrittenFailsTheRun) {
  const std::vector<std::vector<std::string>> modes = {
    {"--help"},
    {"--version"},
#if PELLAMORVINT_WITH_SERIAL
    // Every port named, so that none of this machine's is looked for.
    {"--list-ports", "--com1=/dev/null", "--com2=/dev/null", "--com3=/dev/null",
     "--com4=/dev/null"},
#else
    {"--list-ports"},
#endif
    {"--self-test=2"},
  };
  enum class Kind { full, pipeWithoutReader, closed };
  struct Sink {
    const char* what;
    Kind kind;
    const char* said;
  };
  const Sink sinks[] = {
      {"/dev/full", Kind::full, "No space left on device (free some space)"},
      {"a pipe whose reader has gone", Kind::pipeWithoutReader,
       "Broken pipe (the program reading it has stopped)"},
      {"closed", Kind::closed, "Bad file descriptor"},
  };
  for (const std::vector<std::string>& mode : modes) {
    for (const Sink& sink : sinks) {
      SCOPED_TRACE(mode.front() + " to " + sink.what);
      int output = -1;
      if (sink.kind == Kind::full) output = open("/dev/full", O_WRONLY);
      if (sink.kind == Kind::pipeWithoutReader) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        output = ends[1];
      }
      const testing::ProgramRun run = runWithOutput(mode, output);
      if (output >= 0) close(output);
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.standardError,
                std::string("pellamorvint: cannot write standard output: ") + sink.said + "\n");
    }
  }
}

}  // namespace
}  // namespace pellamorvint
