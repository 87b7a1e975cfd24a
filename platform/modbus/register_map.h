#pragma once
// The module as a Modbus device: the one register map, and what a request means against it.
//
// A SCADA's tag list stores these addresses, so the layout is a file format: blocks are only ever
// added after the last address of a table, never moved. Addresses count from 0, as the protocol
// sends them; the 1-based names that tag lists use ("40001") are the table's digit and the
// address plus 1.
//
//   coils              0-127  QW word W bit B at 8W+B             read, write
//   discrete inputs    0-127  IW word W bit B at 8W+B             read
//   holding registers  0-15   QW word W, 0-255                    read, write
//                      16-19  COM port, delay, words, selected    read, write (the keys' rules)
//   input registers    0-15   IW word W
//                      16-21  analogue counts, volts in mV, TTL, pass (high, low), words in use
//
// Everything here is plain functions over a snapshot of the last whole scan, so that the map and
// its checks are tested by tables without a socket: reads are answered from the snapshot, and a
// write is checked whole against it and becomes changes for the next pass, or an exception.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "model/controller_state.h"

namespace pellamorvint {

// The values of the last whole scan that the map shows, with the settings as they were then.
struct ModbusSnapshot {
  std::uint64_t pass = 0;  // the pass whose scan this is, counted from 1
  int comPort = 1;
  float delay = 100;
  int words = 1;  // in use, highestWord + 1
  int selected = 0;
  std::array<int, wordCount> qw{};
  std::array<int, wordCount> iw{};
  int analogue = 0;
  int ttl = 0;
};

enum class ModbusTable { coils, discreteInputs, holdingRegisters, inputRegisters };

// What one block of addresses holds.
enum class MapField {
  qwBit,
  iwBit,
  qwWord,
  comPort,
  delay,
  words,
  selected,
  iwWord,
  analogue,
  millivolts,
  ttl,
  passHigh,
  passLow,
  wordsInUse
};

struct MapBlock {
  ModbusTable table;
  int first;    // address, from 0
  int count;    // addresses in the block
  int perWord;  // addresses for each word of the chain (8, 1), or 0: always there
  MapField field;
  const char* holds;  // for the documentation's table
  const char* values;
  bool writable;
};

// The register map, in the order of the tables and addresses.
inline constexpr MapBlock registerMap[] = {
    {ModbusTable::coils, 0, 128, 8, MapField::qwBit, "QW word W bit B at 8W+B", "0, 1", true},
    {ModbusTable::discreteInputs, 0, 128, 8, MapField::iwBit, "IW word W bit B at 8W+B", "0, 1",
     false},
    {ModbusTable::holdingRegisters, 0, 16, 1, MapField::qwWord, "QW word W at W", "0-255", true},
    {ModbusTable::holdingRegisters, 16, 1, 0, MapField::comPort, "COM port", "1-4", true},
    {ModbusTable::holdingRegisters, 17, 1, 0, MapField::delay, "delay, in whole counts", "1-9999",
     true},
    {ModbusTable::holdingRegisters, 18, 1, 0, MapField::words, "words in use", "1-16", true},
    {ModbusTable::holdingRegisters, 19, 1, 0, MapField::selected, "selected word", "0 to words - 1",
     true},
    {ModbusTable::inputRegisters, 0, 16, 1, MapField::iwWord, "IW word W at W", "0-255", false},
    {ModbusTable::inputRegisters, 16, 1, 0, MapField::analogue, "analogue input, counts", "0-255",
     false},
    {ModbusTable::inputRegisters, 17, 1, 0, MapField::millivolts, "analogue input, mV as shown",
     "0-5000", false},
    {ModbusTable::inputRegisters, 18, 1, 0, MapField::ttl, "TTL input", "0, 1", false},
    {ModbusTable::inputRegisters, 19, 1, 0, MapField::passHigh, "pass number, high 16 bits",
     "0-65535", false},
    {ModbusTable::inputRegisters, 20, 1, 0, MapField::passLow, "pass number, low 16 bits",
     "0-65535", false},
    {ModbusTable::inputRegisters, 21, 1, 0, MapField::wordsInUse, "words in use", "1-16", false},
};

// Addresses in each table: one past its last block.
constexpr int addressesIn(ModbusTable table) {
  int end = 0;
  for (const MapBlock& block : registerMap) {
    if (block.table == table && block.first + block.count > end) end = block.first + block.count;
  }
  return end;
}

// The first digit of the 1-based names that tag lists use: 0xxxx coils, 1xxxx discrete inputs,
// 3xxxx input registers, 4xxxx holding registers.
int nameDigitOf(ModbusTable table);

// Every table filled from a snapshot, as a read answers: words beyond those in use read 0.
struct RegisterTables {
  std::array<std::uint8_t, addressesIn(ModbusTable::coils)> coils{};
  std::array<std::uint8_t, addressesIn(ModbusTable::discreteInputs)> discreteInputs{};
  std::array<std::uint16_t, addressesIn(ModbusTable::holdingRegisters)> holdingRegisters{};
  std::array<std::uint16_t, addressesIn(ModbusTable::inputRegisters)> inputRegisters{};
};
RegisterTables tablesOf(const ModbusSnapshot& snapshot);

// The changes a write makes, for step 1 of the next pass, in the order of its addresses.
struct WordWrite {
  int word;
  int value;  // 0-255
  bool operator==(const WordWrite&) const = default;
};
struct BitWrite {
  int word;
  int bit;
  int value;  // 0 or 1
  bool operator==(const BitWrite&) const = default;
};
struct SettingsChange {
  std::optional<int> comPort;
  std::optional<int> delay;
  std::optional<int> words;
  std::optional<int> selected;
  bool operator==(const SettingsChange&) const = default;
};
using ModuleChange = std::variant<WordWrite, BitWrite, SettingsChange>;

// The protocol's exception codes that the map gives.
enum class ModbusException : std::uint8_t {
  illegalFunction = 1,     // a function the map does not serve; every write when read-only
  illegalDataAddress = 2,  // an address past the words in use or past the map
  illegalDataValue = 3,    // a value out of range, a quantity the protocol does not allow
};

// What a request gets: a read answered from the tables, a write acknowledged with the changes it
// makes, or an exception and no change at all.
struct ModbusAnswer {
  enum class Kind { read, write, exception };
  Kind kind = Kind::exception;
  ModbusException exception = ModbusException::illegalFunction;
  std::vector<ModuleChange> changes;  // a write's
};

// The request's PDU as it came, from its function code on (the frame's header already taken off
// by the protocol library), against the snapshot of the last whole scan.
ModbusAnswer answerTo(std::span<const std::uint8_t> pdu, const ModbusSnapshot& snapshot,
                      bool readOnly);

}  // namespace pellamorvint
