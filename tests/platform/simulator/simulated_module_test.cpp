/*
 * Runs ScanCycle against one SimulatedModule and checks what arrives in the ControllerState.
 * Output words come back as inputs one scan later, while the analogue value and TTL input follow
 * from the number of frames alone. The fixture's module and state live through a whole test, so
 * each expected value depends on the scans made before it.
 */
#include "platform/simulator/simulated_module.h"

#include <gtest/gtest.h>

#include "iolink/scan_cycle.h"
#include "support/no_wait_pacer.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

// Bit 0 of the value goes to index 0 of the word; bits from bitsPerWord upwards are dropped.
void SetWord(BitImage& image, int word, int value) {
  for (int bit = 0; bit < bitsPerWord; ++bit) image[word][bit] = (value >> bit) & 1;
}

struct SimulatorFixture : ::testing::Test {
  SimulatedModule module;
  testing::NoWaitPacer pacer;
  ControllerState state;

  SimulatorFixture() { state.portBase = 0x3F8; }
  void Scan() { ScanCycle(state, module, pacer); }
};

TEST_F(SimulatorFixture, InputsReadBackWhatThePreviousScanSent) {
  state.highestWord = 15;
  for (int word = 0; word < wordCount; ++word) SetWord(state.outputImage, word, 16 * word + 3);
  Scan();
  for (int word = 0; word < wordCount; ++word) {
    EXPECT_EQ(wordValue(state.inputImage, word), 0) << "power-on latches, word " << word;
  }

  for (int word = 0; word < wordCount; ++word) SetWord(state.outputImage, word, 255 - word);
  Scan();
  for (int word = 0; word < wordCount; ++word) {
    EXPECT_EQ(wordValue(state.inputImage, word), 16 * word + 3) << "word " << word;
  }

  // Fewer words: the latches above keep what the last long scan sent.
  state.highestWord = 1;
  // The output image has not changed since the second scan, so words 0 and 1 are sent again with
  // the same values and one formula fits all words below.
  Scan();
  Scan();
  state.highestWord = 15;
  Scan();
  for (int word = 0; word < wordCount; ++word) {
    EXPECT_EQ(wordValue(state.inputImage, word), 255 - word) << "word " << word;
  }
}

TEST_F(SimulatorFixture, AnalogueTriangleAndTtlPatternStepOncePerFrame) {
  struct Sample {
    int frame;
    int analogue;
    int ttl;
  };
  // The analogue value climbs to 255 and falls back with a period of 510 frames: frame 256 gives
  // 510 - 256 = 254. TTL is the parity of frame / 16: 255 / 16 = 15 gives 1, 256 / 16 = 16 gives
  // 0.
  const Sample samples[] = {{0, 0, 0},   {1, 1, 0},   {15, 15, 0},   {16, 16, 1},
                            {31, 31, 1}, {32, 32, 0}, {255, 255, 1}, {256, 254, 0},
                            {509, 1, 1}, {510, 0, 1}, {511, 1, 1},   {1020, 0, 1}};
  int frame = 0;
  for (const Sample& s : samples) {
    // The frame counter carries on between samples, so their frames must ascend; the last scan
    // made is frame s.frame itself.
    for (; frame <= s.frame; ++frame) Scan();
    EXPECT_EQ(state.analogueValue, s.analogue) << "frame " << s.frame;
    EXPECT_EQ(state.ttlInput, s.ttl) << "frame " << s.frame;
  }
  EXPECT_EQ(module.framesStarted(), 1021u);
}

TEST_F(SimulatorFixture, EmptyPortsReadZeros) {
  // Let COM1 show something first, so zeros on the other ports are not left-overs.
  for (int frame = 0; frame < 20; ++frame) {
    SetWord(state.outputImage, 0, 0xFF);
    Scan();
  }
  // The twentieth scan is frame 19, and 19 / 16 = 1 is odd.
  ASSERT_EQ(state.ttlInput, 1);
  for (int base : {0x2F8, 0x3E8, 0x2E8}) {
    SCOPED_TRACE(::testing::Message() << std::hex << base);
    // The copy starts with TTL 1 and a nonzero analogue value, so the zeros below must come from
    // its own scan.
    ControllerState other = state;
    other.portBase = base;
    other.highestWord = 3;
    for (int word = 0; word < wordCount; ++word) SetWord(other.inputImage, word, 0xFF);
    ScanCycle(other, module, pacer);
    for (int word = 0; word <= 3; ++word) EXPECT_EQ(wordValue(other.inputImage, word), 0);
    // Word 4 lies above highestWord, so the scan leaves its preset value alone.
    EXPECT_EQ(wordValue(other.inputImage, 4), 0xFF);
    EXPECT_EQ(other.analogueValue, 0);
    EXPECT_EQ(other.ttlInput, 0);
  }
  EXPECT_EQ(module.framesStarted(), 20u) << "strobes on other ports reach no module";
}

TEST(SimulatedModule, RegistersOutsideTheLinesReadFFh) {
  SimulatedModule module;
  for (int address : {0x3F8, 0x3F9, 0x3FA, 0x3FB, 0x3FC, 0x3FD, 0x3FF, 0x2FD, 0x2F0, 0x100}) {
    EXPECT_EQ(module.portRead(static_cast<std::uint16_t>(address)), 0xFF) << std::hex << address;
  }
  EXPECT_EQ(module.portRead(0x3FE), 0x00);  // power-on: nothing clocked, all inputs 0
}

}  // namespace
}  // namespace pellamorvint
