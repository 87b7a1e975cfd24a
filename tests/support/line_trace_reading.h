#pragma once
// The line trace as its readers see it: what a viewer needs from every trace, a replay of the
// scans in it as a logic analyser's SPI decoder takes them, and what a run that ended in order
// leaves.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "support/vcd_reader.h"

namespace pellamorvint::testing {

// A pass over one word: 20 modem control writes, 8 line control writes and 17 status reads,
// each an instant of its own.
inline constexpr std::size_t accessesPerOneWordPass = 45;

// What PulseView, GTKWave and sigrok-cli need: a dump without problems, 1 us per time unit
// (sigrok's importer takes one sample per unit), the six lines as one-bit wires, and at #0 a
// value for each, as a UART leaves them after reset: DTR and RTS off, no break (TXD at 1), the
// inputs not asserted.
inline void expectReadableLineTrace(const VcdTrace& trace) {
  EXPECT_EQ(trace.problems, std::vector<std::string>{});
  EXPECT_EQ(trace.timescale, "1 us");
  bool polaritySaid = false;
  for (const std::string& comment : trace.comments)
    polaritySaid = polaritySaid || comment.find("1 = line asserted") != std::string::npos;
  EXPECT_TRUE(polaritySaid) << "no comment says which level is 1";

  std::vector<std::string> wires;
  for (const VcdVariable& variable : trace.variables) {
    EXPECT_EQ(variable.type, "wire") << variable.reference;
    EXPECT_EQ(variable.width, 1) << variable.reference;
    wires.push_back(variable.reference);
  }
  EXPECT_EQ(wires, (std::vector<std::string>{"RTS", "DTR", "TXD", "DCD", "DSR", "CTS"}));

  ASSERT_FALSE(trace.instants.empty());
  const VcdInstant& start = trace.instants.front();
  EXPECT_EQ(start.time, 0u);
  std::map<std::string, char> levels;
  for (const VcdChange& change : start.changes) levels[change.reference] = change.value;
  EXPECT_EQ(start.changes.size(), levels.size()) << "a line given twice at #0";
  EXPECT_EQ(
      levels,
      (std::map<std::string, char>{
          {"RTS", '0'}, {"DTR", '0'}, {"TXD", '1'}, {"DCD", '0'}, {"DSR", '0'}, {"CTS", '0'}}));
}

// The scans in a trace, replayed as a logic analyser's SPI decoder takes them: at each rising
// DTR edge TXD is the bit sent and DCD the bit read, and each RTS pulse closes a word.
struct ScanReplay {
  int strobes = 0;
  std::vector<int> sent, read;  // per word: the bits of each clocked byte, bit 0 first
};

inline ScanReplay replayScans(const VcdTrace& trace) {
  ScanReplay replay;
  std::map<std::string, int> level;
  int bitsInWord = 0, sentByte = 0, readByte = 0;
  for (const VcdInstant& instant : trace.instants) {
    for (const VcdChange& change : instant.changes) {
      const int value = change.value == '1' ? 1 : 0;
      if (change.reference == "DTR" && value == 1 && level["DTR"] == 0) {
        sentByte |= level["TXD"] << bitsInWord;
        readByte |= level["DCD"] << bitsInWord;
        ++bitsInWord;
      }
      if (change.reference == "RTS" && value == 1 && level["RTS"] == 0) {
        ++replay.strobes;
        if (bitsInWord == 8) {
          replay.sent.push_back(sentByte);
          replay.read.push_back(readByte);
        }
        bitsInWord = sentByte = readByte = 0;
      }
      level[change.reference] = value;
    }
  }
  return replay;
}

// The trace of a run over one word that ended in order, however it was ended: readable, ending
// on a whole line, and holding every access of every pass up to the last.
inline void expectWholeOneWordPasses(const std::string& vcd) {
  ASSERT_FALSE(vcd.empty());
  EXPECT_EQ(vcd.back(), '\n');
  const VcdTrace trace = readVcd(vcd);
  expectReadableLineTrace(trace);
  const std::size_t instants = trace.instants.size();
  EXPECT_GE(instants, 1 + accessesPerOneWordPass);
  EXPECT_EQ((instants - 1) % accessesPerOneWordPass, 0u) << instants << " instants";
}

}  // namespace pellamorvint::testing
