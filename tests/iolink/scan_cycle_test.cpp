/*
 * Runs one scan at a time against a recording port and checks either the exact order of port
 * accesses or the state the scan leaves behind. The fixture's port and pacer share one log, so
 * waits appear between the accesses they separate. The order tests build the expected log from
 * strobes and bit exchanges. The state tests instead let the port answer from a ModuleLines, which
 * ties each value to the read it must come from.
 */
#include "iolink/scan_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "iolink/uart_lines.h"
#include "support/recording_port.h"

namespace pellamorvint {
namespace {

using testing::Access;
using testing::Delay;
using testing::Read;
using testing::RecordingPacer;
using testing::RecordingPort;
using testing::Write;

constexpr int com3 = 0x3E8;

// Bit 0 of the value goes to index 0 of the word, the bit that is exchanged first.
void SetWord(BitImage& image, int word, int value) {
  for (int bit = 0; bit < bitsPerWord; ++bit) image[word][bit] = (value >> bit) & 1;
}

// One word's eight bit exchanges as the access table lists them; the reads answer 0.
void AppendBitExchanges(std::vector<Access>& log, int base, const std::array<int, 8>& lineControl) {
  for (int value : lineControl) {
    // One bit takes five accesses: the output level through the line control register, two reads
    // of the modem status register, then a DTR pulse through the modem control register.
    log.insert(log.end(), {Write(base + 3, value), Read(base + 6, 0), Read(base + 6, 0),
                           Write(base + 4, 0x01), Write(base + 4, 0x00)});
  }
}

// A strobe raises RTS, holds it for the delay and drops it again, which makes three log entries.
void AppendStrobe(std::vector<Access>& log, int base, int iterations) {
  log.insert(log.end(), {Write(base + 4, 0x02), Delay(iterations), Write(base + 4, 0x00)});
}

struct ScanFixture : ::testing::Test {
  ControllerState state;
  RecordingPort port;
  // Declared after port because members are initialised in order and this one is given port's log.
  RecordingPacer pacer{port.log};

  void Scan() { ScanCycle(state, port, pacer); }
};

TEST_F(ScanFixture, OneWordFollowsTheAccessTableStepForStep) {
  state.portBase = com3;
  state.cpuDelay = 2.5f;
  SetWord(state.outputImage, 0, 0b01011001);
  Scan();

  std::vector<Access> expected;
  // The delay count is the whole part of cpuDelay, so 2.5 waits 2 iterations.
  AppendStrobe(expected, com3, 2);
  // Output bit 1 releases the break (00h), bit 0 holds it (40h); bit 0 goes first.
  AppendBitExchanges(expected, com3, {0x00, 0x40, 0x40, 0x00, 0x00, 0x40, 0x00, 0x40});
  AppendStrobe(expected, com3, 2);
  expected.push_back(Read(com3 + 6, 0));  // CTS
  EXPECT_EQ(port.log, expected);
}

// Word 0's closing strobe also stands before word 1, so two words need three strobes, not four.
// The CTS read comes once, between that strobe and word 1's first bit.
TEST_F(ScanFixture, SecondWordFollowsTheTtlReadAndEndsWithItsOwnStrobe) {
  state.portBase = 0x3F8;
  state.cpuDelay = 1.0f;
  state.highestWord = 1;
  SetWord(state.outputImage, 0, 0xFF);
  // Only bit 2 is clear, so only the third exchange of word 1 holds the break (40h).
  SetWord(state.outputImage, 1, 0b11111011);
  SetWord(state.outputImage, 2, 0x00);  // above highestWord: never sent
  Scan();

  std::vector<Access> expected;
  AppendStrobe(expected, 0x3F8, 1);
  AppendBitExchanges(expected, 0x3F8, {0, 0, 0, 0, 0, 0, 0, 0});
  AppendStrobe(expected, 0x3F8, 1);
  expected.push_back(Read(0x3F8 + 6, 0));
  AppendBitExchanges(expected, 0x3F8, {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00});
  AppendStrobe(expected, 0x3F8, 1);
  EXPECT_EQ(port.log, expected);
}

TEST_F(ScanFixture, SixteenWordsCountTheirAccessesAndSampleCtsAfterWordZero) {
  state.portBase = 0x2E8;
  state.cpuDelay = 3.0f;
  state.highestWord = 15;
  Scan();

  auto count = [&](Access::Kind kind, int address) {
    return std::count_if(port.log.begin(), port.log.end(),
                         [&](const Access& a) { return a.kind == kind && a.address == address; });
  };
  // 17 strobes and 16 x 8 = 128 bit clocks write this register twice each: 34 + 256 = 290.
  EXPECT_EQ(count(Access::Kind::write, 0x2E8 + 4), 290);
  EXPECT_EQ(count(Access::Kind::write, 0x2E8 + 3), 128);
  // Two reads for each of the 128 bits, and the single CTS read.
  EXPECT_EQ(count(Access::Kind::read, 0x2E8 + 6), 257);
  // One opening strobe and one after each of the 16 words.
  EXPECT_EQ(count(Access::Kind::delay, 0), 17);
  EXPECT_EQ(port.log.size(), 290u + 128 + 257 + 17);

  // Opening strobe (3), word 0 (8 x 5), its strobe (3): then the CTS read, then word 1 begins.
  ASSERT_GT(port.log.size(), 47u);
  EXPECT_EQ(port.log[44], Delay(3));
  EXPECT_EQ(port.log[45], Write(0x2E8 + 4, 0x00));
  EXPECT_EQ(port.log[46], Read(0x2E8 + 6, 0));
  EXPECT_EQ(port.log[47].kind, Access::Kind::write);
  EXPECT_EQ(port.log[47].address, 0x2E8 + 3);
}

// What the module shows on its lines, word by word. The read that should not be used for a
// line shows that line at the opposite level, so a scan that takes a bit from the wrong read
// of the pair, or CTS from any read but the one after word 0, gets it wrong.
struct ModuleLines {
  std::array<int, wordCount> dcdWords{};
  std::array<int, wordCount> dsrWords{};
  bool cts = false;
};

std::function<std::uint8_t(int)> AnswerFor(const ModuleLines& lines) {
  // The lines are captured by value, so the answer does not depend on the caller's struct staying
  // alive or unchanged.
  return [lines](int readIndex) -> std::uint8_t {
    constexpr int ctsRead = 16;  // after word 0's sixteen reads
    auto bits = [](bool dcd, bool dsr, bool cts) {
      return static_cast<std::uint8_t>((dcd ? msrDcd : 0) | (dsr ? msrDsr : 0) |
                                       (cts ? msrCts : 0));
    };
    if (readIndex == ctsRead) return bits(false, false, lines.cts);
    const int afterCts = readIndex > ctsRead ? 1 : 0;
    // Taking out the CTS read makes the slots run 16 to a word. Read 21 becomes slot 20: word 1,
    // bit 2, first of its pair, so it shows the true DCD and the inverted DSR.
    const int slot = readIndex - afterCts;
    const int word = slot / 16, bit = slot % 16 / 2;
    // Keeps reads beyond the last word from indexing past the arrays.
    if (word >= wordCount) return 0;
    const bool dcd = (lines.dcdWords[word] >> bit) & 1;
    const bool dsr = (lines.dsrWords[word] >> bit) & 1;
    const bool firstOfPair = slot % 2 == 0;
    return firstOfPair ? bits(dcd, !dsr, !lines.cts) : bits(!dcd, dsr, !lines.cts);
  };
}

TEST_F(ScanFixture, AnalogueValueComesFromDsrDuringWordZeroOnly) {
  struct Case {
    const char* name;
    int dsrWord0;
    int dsrWord1;
    int expected;
  };
  // The first bit clocked weighs most: bit 0 counts 128 and bit 7 counts 1, so bits 1 and 2 give
  // 64 + 32 = 96.
  const Case cases[] = {
      {"all eight bits", 0xFF, 0x00, 255},    {"bit 0 only weighs 128", 0x01, 0x00, 128},
      {"bit 7 only weighs 1", 0x80, 0x00, 1}, {"bits 1 and 2", 0x06, 0x00, 96},
      {"during word 1 only", 0x00, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerState scanned;
    scanned.portBase = 0x3F8;
    scanned.highestWord = 1;
    // A scan that added to the old value would show up in every case, even where 0 is expected.
    scanned.analogueValue = 77;  // left from an earlier scan
    ModuleLines lines;
    lines.dsrWords[0] = c.dsrWord0;
    lines.dsrWords[1] = c.dsrWord1;
    RecordingPort module;
    module.answer = AnswerFor(lines);
    ScanCycle(scanned, module, pacer);
    EXPECT_EQ(scanned.analogueValue, c.expected);
  }
}

TEST_F(ScanFixture, DcdFillsTheScannedWordsAndLeavesTheWordsAbove) {
  state.portBase = 0x3F8;
  state.highestWord = 2;
  // Each word starts with its own value, so an untouched word can be told from its neighbours:
  // word 3 must still be 5Ah + 3 = 5Dh.
  for (int word = 0; word < wordCount; ++word) SetWord(state.inputImage, word, 0x5A + word);
  ModuleLines lines;
  lines.dcdWords = {0xFF, 0xA5, 0x00, 0xFF, 0xFF};  // words 3 and 4 are never clocked
  port.answer = AnswerFor(lines);
  Scan();

  const int expected[wordCount] = {0xFF, 0xA5, 0x00, 0x5D, 0x5E, 0x5F, 0x60, 0x61,
                                   0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
  for (int word = 0; word < wordCount; ++word) {
    EXPECT_EQ(wordValue(state.inputImage, word), expected[word]) << "word " << word;
  }
}

TEST_F(ScanFixture, TtlInputIsCtsAfterWordZerosStrobe) {
  struct Case {
    int highestWord;
    bool cts;
    int ttlBefore;
    int expected;
  };
  // ttlBefore is the opposite of the expected value, so the scan has to set or clear it. With
  // highestWord 0 the CTS read is the last one; with 15, another 240 reads follow showing CTS
  // inverted, which would expose a late sample.
  const Case cases[] = {{0, true, 0, 1}, {0, false, 1, 0}, {15, true, 0, 1}, {15, false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "highestWord " << c.highestWord << " cts " << c.cts);
    ControllerState scanned;
    scanned.portBase = 0x3F8;
    scanned.highestWord = c.highestWord;
    scanned.ttlInput = c.ttlBefore;
    ModuleLines lines;
    lines.cts = c.cts;
    RecordingPort module;
    module.answer = AnswerFor(lines);
    ScanCycle(scanned, module, pacer);
    EXPECT_EQ(scanned.ttlInput, c.expected);
  }
}

}  // namespace
}  // namespace pellamorvint
