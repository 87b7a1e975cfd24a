#include "run/main_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "run/key_script.h"
#include "support/frame_reading.h"
#include "support/recording_display.h"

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

}  // namespace
}  // namespace pellamorvint
