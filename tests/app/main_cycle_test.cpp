#include "app/main_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "app/key_script.h"
#include "support/frame_reading.h"
#include "support/program_runner.h"
#include "support/screen_test_support.h"

namespace pellamorvint {
namespace {

class RecordingPacer : public Pacer {
 public:
  void wait(std::uint64_t iterations) override { waits.push_back(iterations); }
  std::vector<std::uint64_t> waits;
};

class SilentPorts : public PortAccess {
 public:
  void portWrite(std::uint16_t, std::uint8_t) override {}
  std::uint8_t portRead(std::uint16_t) override { return 0; }
};

struct HeadlessRun {
  testing::RecordingDisplay display;
  ScreenDevice screen{display};
  SilentPorts ports;
  RecordingPacer pacer;
  ControllerState state;
  std::uint64_t passes = 0;

  explicit HeadlessRun(const std::string& script) {
    ScriptedKeyboard keys(parseKeyScript(script).script, nullptr);
    DirectScanRunner scan(ports, pacer);
    passes = MainCycle(state, Devices{screen, keys, scan, pacer});
  }
  long passDelays(std::uint64_t iterations) const {
    return std::count(pacer.waits.begin(), pacer.waits.end(), iterations);
  }
};

TEST(MainCycle, EscBeforeTheFirstPassRunsNoPassAndGivesTheDisplayBack) {
  HeadlessRun run("{Esc}");
  EXPECT_EQ(run.passes, 0u);
  EXPECT_TRUE(run.pacer.waits.empty());
  EXPECT_EQ(run.state.portBase, 0);  // no key commands ran
  EXPECT_EQ(run.display.entered, 1);
  EXPECT_EQ(run.display.restored, 1);
  EXPECT_FALSE(run.screen.inGraphicsMode());
  const auto& pixels = run.screen.frame().pixels;
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; }));
}

TEST(MainCycle, EachPassDelaysTenTimesCpuDelayAndAKeyActsInTheNextPass) {
  HeadlessRun run("{idle 3}");
  EXPECT_EQ(run.passes, 3u);
  EXPECT_EQ(run.passDelays(1000), 3);
  EXPECT_EQ(run.state.portBase, 0x3F8);  // set by the first pass although no key was pressed
  EXPECT_EQ(run.display.presented, 4);   // after the start-up frame and after each pass

  HeadlessRun functionKey("{F1}{Ctrl-C}");  // keys without a command: the passes run as with none
  EXPECT_EQ(functionKey.passes, 2u);
}

// Whatever an earlier run left in the state, start-up sets the start values it is handed, with
// the spinner at its first phase, word 0 selected and marked, and every output 0.
TEST(MainCycle, StartUpSetsTheStartValuesItIsHanded) {
  testing::RecordingDisplay display;
  ScreenDevice screen{display};
  SilentPorts ports;
  RecordingPacer pacer;
  ScriptedKeyboard keys(KeyScript{}, nullptr);
  DirectScanRunner scan(ports, pacer);
  ControllerState state;
  state.spinnerPhase = 3;
  state.selectedWord = 5;
  for (auto& word : state.outputImage) word.fill(1);
  StartUp(state, Devices{screen, keys, scan, pacer}, StartValues{3, 9999.0f, 15});
  EXPECT_EQ(state.comPort, 3);
  EXPECT_EQ(state.cpuDelay, 9999.0f);
  EXPECT_EQ(state.spinnerPhase, 0);
  EXPECT_EQ(state.highestWord, 15);
  EXPECT_EQ(state.selectedWord, 0);
  EXPECT_EQ(state.outputImage, BitImage{});
  EXPECT_EQ(testing::textAt(screen.frame(), 5, 78, 1), "\x11");
  EXPECT_EQ(testing::textAt(screen.frame(), 10, 78, 1), " ");
  EXPECT_EQ(state.portBase, 0);  // set by the first pass's key commands
}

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

}  // namespace
}  // namespace pellamorvint
