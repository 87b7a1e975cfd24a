// The register map against a snapshot of four words, without a socket: what every table reads,
// and, by a table of requests as their PDUs come, which are read, which write what, and which get
// which exception.

#include "platform/modbus/register_map.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

// Four words in use, each word and setting with a value of its own, so that a swap shows.
ModbusSnapshot fourWords() {
  ModbusSnapshot snapshot;
  // Two different halves, so the input registers show which comes first: 1234h at 19, 5678h at 20.
  snapshot.pass = 0x12345678;
  snapshot.comPort = 2;
  snapshot.delay = 133.1000061f;
  snapshot.words = 4;
  snapshot.selected = 3;
  snapshot.qw = {0x01, 0x80, 0x55, 0xAA};
  snapshot.iw = {0x02, 0x40, 0x33, 0xCC};
  snapshot.analogue = 51;
  snapshot.ttl = 1;
  return snapshot;
}

TEST(RegisterMap, EveryTableReadsTheSnapshotAtItsDocumentedAddresses) {
  // The tables have their full length with only four words in use: the unused words 4-15 are there
  // and read 0. Refusing those addresses is left to answerTo.
  const RegisterTables tables = tablesOf(fourWords());
  // Coil 8W+B is QW word W bit B; word 3 is AAh, its bit 0 clear and bit 1 set.
  EXPECT_EQ(tables.coils[0], 1);
  EXPECT_EQ(tables.coils[1], 0);
  EXPECT_EQ(tables.coils[15], 1);
  EXPECT_EQ(tables.coils[24], 0);
  EXPECT_EQ(tables.coils[25], 1);
  // The inputs are numbered as the coils are, but from IW: 02h sets input 1, 40h in word 1 sets 8
  // + 6 = 14, and CCh in word 3 sets 24 + 7 = 31.
  EXPECT_EQ(tables.discreteInputs[0], 0);
  EXPECT_EQ(tables.discreteInputs[1], 1);
  EXPECT_EQ(tables.discreteInputs[14], 1);
  EXPECT_EQ(tables.discreteInputs[31], 1);
  // Sixteen word registers come first, then the settings at 16-19: port 2, delay 133 with its
  // fraction dropped, four words, word 3 selected.
  const std::vector<std::uint16_t> holding(tables.holdingRegisters.begin(),
                                           tables.holdingRegisters.end());
  EXPECT_EQ(holding, (std::vector<std::uint16_t>{0x01, 0x80, 0x55, 0xAA, 0, 0, 0, 0,   0, 0,
                                                 0,    0,    0,    0,    0, 0, 2, 133, 4, 3}));
  // After the sixteen input words, 16-21 hold the analogue counts, the millivolts, the TTL input,
  // the pass number in two registers with the high half first, and the words in use.
  const std::vector<std::uint16_t> input(tables.inputRegisters.begin(),
                                         tables.inputRegisters.end());
  // 51 counts are 1.00 V on the screen: 1000 mV.
  EXPECT_EQ(input, (std::vector<std::uint16_t>{0x02, 0x40, 0x33, 0xCC,   0,      0, 0, 0,
                                               0,    0,    0,    0,      0,      0, 0, 0,
                                               51,   1000, 1,    0x1234, 0x5678, 4}));
}

TEST(RegisterMap, TheVoltsAreThoseTheScreenShows) {
  struct Case {
    int analogue;
    std::uint16_t millivolts;
  };
  // 0.51 counts per hundredth of a volt, the hundredths taken whole.
  const Case cases[] = {{0, 0}, {1, 10}, {19, 370}, {128, 2500}, {254, 4980}, {255, 5000}};
  for (const Case& c : cases) {
    ModbusSnapshot snapshot = fourWords();
    snapshot.analogue = c.analogue;
    // Two rows tell cutting from rounding: 1 / 0.51 = 1.96 gives one hundredth, 10 mV, and 128 /
    // 0.51 = 250.98 gives 2500 mV. Rounding would give 20 and 2510.
    EXPECT_EQ(tablesOf(snapshot).inputRegisters[17], c.millivolts) << c.analogue;
  }
}

TEST(RegisterMap, TheTablesAreAsLongAsTheirLastBlockAndTheBlocksDoNotOverlap) {
  EXPECT_EQ(addressesIn(ModbusTable::coils), 128);
  EXPECT_EQ(addressesIn(ModbusTable::discreteInputs), 128);
  EXPECT_EQ(addressesIn(ModbusTable::holdingRegisters), 20);
  EXPECT_EQ(addressesIn(ModbusTable::inputRegisters), 22);
  for (const MapBlock& block : registerMap) {
    for (const MapBlock& other : registerMap) {
      // A block would overlap itself, and each table counts its addresses from 0, so the same
      // number in two tables is no clash.
      if (&block == &other || block.table != other.table) continue;
      // The sum first + count is the first address after the block, so <= lets one block end where
      // the next one starts.
      EXPECT_TRUE(block.first + block.count <= other.first ||
                  other.first + other.count <= block.first)
          << block.holds << " and " << other.holds;
    }
  }
}

// What a test expects of an answer, in one line for the failure message.
std::string described(const ModbusAnswer& answer) {
  std::ostringstream text;
  // Only a write goes on past the switch. The values of a read are not shown, so a read case
  // checks no more than that the request is accepted.
  switch (answer.kind) {
    case ModbusAnswer::Kind::read:
      return "read";
    case ModbusAnswer::Kind::exception:
      text << "exception " << static_cast<int>(answer.exception);
      return text.str();
    case ModbusAnswer::Kind::write:
      break;
  }
  text << "write";
  // Changes are printed in the order answerTo lists them, so an expected string fixes their order
  // as well as their values.
  for (const ModuleChange& change : answer.changes) {
    if (const auto* word = std::get_if<WordWrite>(&change)) {
      text << " qw" << word->word << "=" << word->value;
    } else if (const auto* bit = std::get_if<BitWrite>(&change)) {
      text << " qw" << bit->word << "." << bit->bit << "=" << bit->value;
    } else {
      // A change that is neither a word nor a bit must be a settings change; with a further kind
      // in the variant, std::get would throw here rather than let it pass unnoticed.
      const auto& settings = std::get<SettingsChange>(change);
      text << " settings";
      if (settings.comPort) text << " port=" << *settings.comPort;
      if (settings.delay) text << " delay=" << *settings.delay;
      if (settings.words) text << " words=" << *settings.words;
      if (settings.selected) text << " selected=" << *settings.selected;
    }
  }
  return text.str();
}

TEST(RegisterMap, EachRequestIsAReadAWriteOfWhatItSaysOrOneException) {
  // Two-byte fields come high byte first: {1, 0, 0, 0x07, 0xD1} asks for 7D1h = 2001 coils from
  // address 0, one more than the 2000 Modbus allows in a read.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> pdu;  // function code, then its data
    std::string answer;
  };
  // Fourteen registers from 3 end at 16: word 3, the unused words 4-15 and the port. The six bytes
  // are function, address, quantity and byte count, 2 x 14 = 28.
  std::vector<std::uint8_t> fourteenRegistersFrom3{16, 0, 3, 0, 14, 28};
  fourteenRegistersFrom3.resize(6 + 28, 0);
  // Byte 33 is the low half of the fourteenth value. A port of 1 is valid, so the exception 2
  // expected below comes from the gap in the addresses, not from a value.
  fourteenRegistersFrom3[6 + 2 * 13 + 1] = 1;  // the port, at 16
  // Exception 1 is for a function not served, 2 for an address out of use, 3 for a wrong quantity,
  // length or value. Function 15 sends the first coil as the lowest bit: 12 coils from 0 with FFh,
  // 05h fill word 0, one write of 255, then give word 1 the bits 1, 0, 1, 0. A selected word is
  // checked against the number of words in the same request: 16 with 10 passes, 2 with 3 does not.
  const Case cases[] = {
      // Reads: within the words in use, and the settings and measured values after the words.
      {"coils of four words", {1, 0, 0, 0, 32}, "read"},
      {"one coil past them", {1, 0, 0, 0, 33}, "exception 2"},
      {"no coil", {1, 0, 0, 0, 0}, "exception 3"},
      {"more coils than a frame holds", {1, 0, 0, 0x07, 0xD1}, "exception 3"},
      {"the last discrete input in use", {2, 0, 31, 0, 1}, "read"},
      {"the first discrete input past them", {2, 0, 32, 0, 1}, "exception 2"},
      {"holding registers of the words", {3, 0, 0, 0, 4}, "read"},
      {"holding registers into a word not in use", {3, 0, 0, 0, 5}, "exception 2"},
      {"the settings", {3, 0, 16, 0, 4}, "read"},
      {"past the settings", {3, 0, 16, 0, 5}, "exception 2"},
      {"words and settings with unused words between", {3, 0, 3, 0, 14}, "exception 2"},
      {"more registers than a frame holds", {3, 0, 0, 0, 126}, "exception 3"},
      {"the quantity is checked before the address", {3, 0x10, 0, 0, 0}, "exception 3"},
      {"every measured value", {4, 0, 16, 0, 6}, "read"},
      {"past the measured values", {4, 0, 21, 0, 2}, "exception 2"},
      {"far past the map", {4, 0xFF, 0xFF, 0, 1}, "exception 2"},
      {"a read one byte short", {3, 0, 0, 0}, "exception 3"},
      // Single coil: FF00h on, 0000h off, nothing else.
      {"coil 9 on", {5, 0, 9, 0xFF, 0}, "write qw1.1=1"},
      {"coil 31 off", {5, 0, 31, 0, 0}, "write qw3.7=0"},
      {"a coil set to 1", {5, 0, 9, 0, 1}, "exception 3"},
      {"a coil of a word not in use", {5, 0, 32, 0xFF, 0}, "exception 2"},
      // Single register: the words 0-255, the settings within the keys' ranges.
      {"word 3 to 55h", {6, 0, 3, 0, 0x55}, "write qw3=85"},
      {"a word to 256", {6, 0, 3, 1, 0}, "exception 3"},
      {"a word not in use", {6, 0, 4, 0, 1}, "exception 2"},
      {"the port to 4", {6, 0, 16, 0, 4}, "write settings port=4"},
      {"the port to 5", {6, 0, 16, 0, 5}, "exception 3"},
      {"the delay to 0", {6, 0, 17, 0, 0}, "exception 3"},
      {"the delay to 9999", {6, 0, 17, 0x27, 0x0F}, "write settings delay=9999"},
      {"the delay to 10000", {6, 0, 17, 0x27, 0x10}, "exception 3"},
      {"the words to 16", {6, 0, 18, 0, 16}, "write settings words=16"},
      {"the words to 0", {6, 0, 18, 0, 0}, "exception 3"},
      {"the words to 17", {6, 0, 18, 0, 17}, "exception 3"},
      {"the last word in use selected", {6, 0, 19, 0, 3}, "write settings selected=3"},
      {"a word not in use selected", {6, 0, 19, 0, 4}, "exception 3"},
      {"past the settings", {6, 0, 20, 0, 0}, "exception 2"},
      // Several coils: a word written whole is one write, the rest bit by bit.
      {"word 0 whole and four bits of word 1",
       {15, 0, 0, 0, 12, 2, 0xFF, 0x05},
       "write qw0=255 qw1.0=1 qw1.1=0 qw1.2=1 qw1.3=0"},
      {"coils from the middle of a word",
       {15, 0, 6, 0, 3, 1, 0x05},
       "write qw0.6=1 qw0.7=0 qw1.0=1"},
      {"a byte count that does not fit the quantity", {15, 0, 0, 0, 12, 1, 0xFF}, "exception 3"},
      {"fewer bytes than the count", {15, 0, 0, 0, 12, 2, 0xFF}, "exception 3"},
      {"coils into a word not in use", {15, 0, 30, 0, 3, 1, 7}, "exception 2"},
      // Several registers: checked whole, so that one bad value changes nothing.
      {"words 2 and 3", {16, 0, 2, 0, 2, 4, 0, 0x12, 0, 0x34}, "write qw2=18 qw3=52"},
      {"one word of two out of range", {16, 0, 2, 0, 2, 4, 0, 0x12, 1, 0x34}, "exception 3"},
      {"every setting at once",
       {16, 0, 16, 0, 4, 8, 0, 1, 0, 200, 0, 8, 0, 7},
       "write settings port=1 delay=200 words=8 selected=7"},
      {"the selected word checked against the words written with it",
       {16, 0, 18, 0, 2, 4, 0, 2, 0, 3},
       "exception 3"},
      {"the words in use and a word selected from the new ones",
       {16, 0, 18, 0, 2, 4, 0, 16, 0, 10},
       "write settings words=16 selected=10"},
      {"the last word and the port", {16, 0, 3, 0, 14, 28}, "exception 3"},
      {"a word and the settings with unused words between", fourteenRegistersFrom3, "exception 2"},
      {"a byte count that does not fit the quantity", {16, 0, 2, 0, 1, 1, 0}, "exception 3"},
      {"more registers than a frame holds", {16, 0, 0, 0, 124, 248}, "exception 3"},
      // Functions the map does not serve.
      {"read exception status", {7}, "exception 1"},
      {"diagnostics", {8, 0, 0, 0x12, 0x34}, "exception 1"},
      {"report server id", {17}, "exception 1"},
      {"mask write register", {22, 0, 3, 0, 0xFF, 0, 0}, "exception 1"},
      {"read and write registers", {23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1}, "exception 1"},
      {"device identification", {43, 14, 1, 0}, "exception 1"},
      {"an exception code as a function", {0x83, 2}, "exception 1"},
      {"nothing at all", {}, "exception 1"},
  };
  // One snapshot serves all cases: answerTo only describes a write, so four words stay in use from
  // case to case.
  const ModbusSnapshot snapshot = fourWords();
  for (const Case& c : cases)
    EXPECT_EQ(described(answerTo(c.pdu, snapshot, false)), c.answer) << c.what;
}

TEST(RegisterMap, ReadOnlyRefusesEveryWriteAndStillAnswersReads) {
  const ModbusSnapshot snapshot = fourWords();
  const std::vector<std::vector<std::uint8_t>> writes = {
      {5, 0, 9, 0xFF, 0},
      {6, 0, 3, 0, 0x55},
      {15, 0, 0, 0, 8, 1, 0xFF},
      {16, 0, 2, 0, 1, 2, 0, 1},
      // even a write that would be refused for its value or its address
      {6, 0, 3, 1, 0},
      {6, 0, 99, 0, 0}};
  // With true, the refusal comes before the checks of address and value: 256 for word 3 gets
  // exception 1 here but 3 in the table of requests above.
  for (const std::vector<std::uint8_t>& pdu : writes)
    EXPECT_EQ(described(answerTo(pdu, snapshot, true)), "exception 1") << int(pdu[0]);
  EXPECT_EQ(described(answerTo(std::vector<std::uint8_t>{3, 0, 16, 0, 4}, snapshot, true)), "read");
}

TEST(RegisterMap, AllSixteenWordsAreInUseWhenTheChainIsFull) {
  ModbusSnapshot snapshot = fourWords();
  // No unused words now lie between the words and the settings, so a single read may span both.
  snapshot.words = 16;
  EXPECT_EQ(described(answerTo(std::vector<std::uint8_t>{1, 0, 0, 0, 128}, snapshot, false)),
            "read");
  EXPECT_EQ(described(answerTo(std::vector<std::uint8_t>{3, 0, 0, 0, 20}, snapshot, false)),
            "read");
  EXPECT_EQ(described(answerTo(std::vector<std::uint8_t>{4, 0, 0, 0, 22}, snapshot, false)),
            "read");
  EXPECT_EQ(described(answerTo(std::vector<std::uint8_t>{6, 0, 15, 0, 0xFF}, snapshot, false)),
            "write qw15=255");
  // 16 x 8 = 128 coils, so the 129th lies past the table itself.
  EXPECT_EQ(described(answerTo(std::vector<std::uint8_t>{1, 0, 0, 0, 129}, snapshot, false)),
            "exception 2");
}

}  // namespace
}  // namespace pellamorvint
