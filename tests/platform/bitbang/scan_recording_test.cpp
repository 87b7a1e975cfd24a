// How a scan becomes bytes for the chip, and comes back from the samples it returns.

#include "platform/bitbang/scan_recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "iolink/scan_cycle.h"
#include "platform/bitbang/bitbang_pins.h"
#include "platform/bitbang/bitbang_rig.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using testing::Access;
using testing::RecordingPacer;
using testing::RecordingPort;

// One word at delay 2, written out byte by byte: strobe (held for the delay), eight bits of
// data / two status reads / clock pulse, strobe, and the TTL read after word 0.
TEST(ScanRecorder, OneWordAtDelayTwoByteByByte) {
  ControllerState state = testing::scanState(1, 2.0f);
  state.outputImage[0] = {1, 0, 1, 1, 0, 0, 1, 0};
  ScanRecorder recorder;
  recorder.begin(state.portBase, {});
  ScanCycle(state, recorder, recorder);
  // clang-format off
  const std::vector<std::uint8_t> expected = {
      0x11, 0x11, 0x11, 0x15,        // opening strobe, two bytes of delay, off
      0x15, 0x15, 0x15, 0x05, 0x15,  // bit 0 = 1: data, DCD read, DSR read, clock on, off
      0x14, 0x14, 0x14, 0x04, 0x14,  // bit 1 = 0: break
      0x15, 0x15, 0x15, 0x05, 0x15,
      0x15, 0x15, 0x15, 0x05, 0x15,
      0x14, 0x14, 0x14, 0x04, 0x14,
      0x14, 0x14, 0x14, 0x04, 0x14,
      0x15, 0x15, 0x15, 0x05, 0x15,
      0x14, 0x14, 0x14, 0x04, 0x14,  // bit 7 = 0: break stays on into the strobe
      0x10, 0x10, 0x10, 0x14,        // latching strobe
      0x14,                          // TTL read
  };
  // clang-format on
  EXPECT_EQ(recorder.bytes(), expected);
  EXPECT_EQ(recorder.lines(), (OutputRegisters{0x00, lcrBreak}));
}

// One byte per write, one per read and one per iteration of a wait, counted against the accesses
// and waits that the same scan makes on a logging port; with the totals written out for the
// sizes that matter: a 16-word scan is 692 bytes at delay 1 (6.9 ms on the wire) and 170 658
// bytes at delay 9999 (1.7 s).
TEST(ScanRecorder, OneBytePerAccessAndPerIterationWithRtsAndDtrNeverTogether) {
  struct Case {
    int words;
    float delay;
    std::size_t bytes;  // (words + 1) x (2 + delay) + 40 x words + 1
  };
  const Case cases[] = {
      {1, 2.0f, 49}, {8, 100.0f, 1239}, {16, 1.0f, 692}, {16, 9999.0f, 170658}, {16, 0.5f, 675}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.words << " words at delay " << c.delay);
    ControllerState state = testing::scanState(c.words, c.delay);
    testing::setOutputs(state, 3);
    ControllerState copy = state;
    ScanRecorder recorder;
    recorder.begin(state.portBase, {});
    ScanCycle(state, recorder, recorder);
    EXPECT_EQ(recorder.bytes().size(), c.bytes);

    RecordingPort port;
    RecordingPacer pacer(port.log);
    ScanCycle(copy, port, pacer);
    std::size_t accessesAndIterations = 0;
    for (const Access& access : port.log) {
      accessesAndIterations += access.kind == Access::Kind::delay ? access.value : 1;
    }
    EXPECT_EQ(recorder.bytes().size(), accessesAndIterations);

    for (std::size_t i = 0; i < recorder.bytes().size(); ++i) {
      const std::uint8_t pins = recorder.bytes()[i];
      ASSERT_NE(pins & (pinRts | pinDtr), 0) << "RTS and DTR both asserted at byte " << i;
      ASSERT_EQ(pins & ~outputPinMask, 0) << "an input pin written at byte " << i;
    }
  }
}

TEST(ScanRecorder, StartsFromTheLinesTheLastScanLeftAndTouchesOnlyItsPort) {
  ControllerState state = testing::scanState(1, 1.0f);
  ScanRecorder recorder;
  recorder.begin(state.portBase, {0x00, lcrBreak});  // break held since the last scan
  recorder.portWrite(0x2FC, mcrRts);                 // COM2: no byte
  EXPECT_EQ(recorder.portRead(0x2FE), absentUartValue);
  recorder.portWrite(0x3F9, 0x0F);  // COM1's interrupt enable register: no byte
  recorder.portWrite(0x3FC, mcrRts);
  EXPECT_EQ(recorder.portRead(0x3FE), 0);  // the placeholder
  recorder.wait(0);
  EXPECT_EQ(recorder.bytes(), (std::vector<std::uint8_t>{0x10, 0x10}));
}

// The replay answers each read from its byte's sample; a scan that would write otherwise than
// recorded is a programming error and stops the program.
TEST(ScanReplayer, AnswersFromTheSamplesAndRefusesAnotherScan) {
  ControllerState state = testing::scanState(2, 3.0f);
  testing::setOutputs(state, 1);
  ScanRecorder recorder;
  recorder.begin(state.portBase, {});
  ControllerState recordCopy = state;
  ScanCycle(recordCopy, recorder, recorder);
  const std::vector<std::uint8_t> recorded = recorder.bytes();

  // Word 0's bit 2 is the 7th read (DCD, DSR per bit); make its DCD sample low (asserted), and
  // the DSR sample of word 0's bit 0 low: analogue bit 7.
  std::vector<std::uint8_t> samples(recorded.size(), 0xFF);
  std::vector<std::size_t> readBytes;
  {
    RecordingPort port;
    RecordingPacer pacer(port.log);
    ControllerState copy = state;
    ScanCycle(copy, port, pacer);
    std::size_t byte = 0;
    for (const Access& access : port.log) {
      if (access.kind == Access::Kind::read) readBytes.push_back(byte);
      byte += access.kind == Access::Kind::delay ? access.value : 1;
    }
  }
  ASSERT_EQ(readBytes.size(), 2u * 16 + 1);
  samples[readBytes[4]] &= static_cast<std::uint8_t>(~pinDcd);   // word 0 bit 2, DCD
  samples[readBytes[1]] &= static_cast<std::uint8_t>(~pinDsr);   // word 0 bit 0, DSR
  samples[readBytes[16]] &= static_cast<std::uint8_t>(~pinCts);  // the TTL read after word 0

  ScanReplayer replayer;
  replayer.begin(state.portBase, {}, recorded, samples);
  ScanCycle(state, replayer, replayer);
  replayer.finish();
  EXPECT_EQ(state.inputImage[0], (std::array<std::uint8_t, 8>{0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(state.inputImage[1], (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(state.analogueValue, 128);
  EXPECT_EQ(state.ttlInput, 1);

  // No samples: every read is an absent UART's FFh.
  replayer.begin(state.portBase, {}, recorded, {});
  ScanCycle(state, replayer, replayer);
  EXPECT_TRUE(testing::readsAsAbsentUart(state));

  struct Case {
    const char* change;
    void (*apply)(ControllerState&);
  };
  const Case cases[] = {
      {"another output bit", [](ControllerState& s) { s.outputImage[1][5] ^= 1; }},
      {"another delay", [](ControllerState& s) { s.cpuDelay = 4.0f; }},
      {"one word more", [](ControllerState& s) { s.highestWord = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ControllerState other = recordCopy;
    c.apply(other);
    replayer.begin(other.portBase, {}, recorded, samples);
    EXPECT_THROW(ScanCycle(other, replayer, replayer), ReplayMismatch);
  }
  ControllerState fewer = recordCopy;
  fewer.highestWord = 0;
  replayer.begin(fewer.portBase, {}, recorded, samples);
  ScanCycle(fewer, replayer, replayer);
  EXPECT_THROW(replayer.finish(), ReplayMismatch);
}

}  // namespace
}  // namespace pellamorvint
