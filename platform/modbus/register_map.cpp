/*
 * Decides what a Modbus request gets as its answer, judged against one snapshot, and lays that
 * snapshot out as register tables. answerTo picks a handler by function code; the handler checks
 * the request's length and quantity, then its addresses through inUse, then its values. The result
 * is an exception, a bare mark that the read is allowed, or a list of changes; nothing is applied
 * here, the caller hands the changes on. The values of a read come from tablesOf, which the caller
 * runs separately. The address check has to come before RegisterWrite::take, which relies on the
 * address being in the map.
 */
#include "platform/modbus/register_map.h"

#include <charconv>
#include <cmath>
#include <string>

#include "controller/key_commands.h"
#include "model/analogue_volts.h"

namespace pellamorvint {

namespace {

// The protocol's function codes that the map serves.
enum FunctionCode : std::uint8_t {
  readCoils = 1,
  readDiscreteInputs = 2,
  readHoldingRegisters = 3,
  readInputRegisters = 4,
  writeSingleCoil = 5,
  writeSingleRegister = 6,
  writeMultipleCoils = 15,
  writeMultipleRegisters = 16,
};

// The most a request may carry, as the protocol fixes them for a frame of 260 bytes.
constexpr int mostBitsRead = 2000;
// These limits also keep the byte count within its single byte: 125 registers are 250 bytes, as
// are 2000 bits, and 1968 bits or 123 registers written are 246.
constexpr int mostRegistersRead = 125;
constexpr int mostBitsWritten = 1968;
constexpr int mostRegistersWritten = 123;

// A single coil is written with FF00h (on) or 0000h (off), nothing else.
constexpr std::uint16_t coilOn = 0xFF00;
constexpr std::uint16_t coilOff = 0x0000;

// The block that holds the address, or nullptr for a gap in the map. The end is exclusive: a block
// with first 8 and count 8 holds 8 to 15. The pointer is into registerMap itself, so it stays
// valid after the call.
const MapBlock* blockAt(ModbusTable table, int address) {
  for (const MapBlock& block : registerMap) {
    if (block.table == table && address >= block.first && address < block.first + block.count)
      return &block;
  }
  return nullptr;
}

// Every address of the range is in the map, and those that follow the chain's words belong to a
// word in use.
bool inUse(ModbusTable table, int first, int quantity, const ModbusSnapshot& snapshot) {
  // Address by address, so a range may run across neighbouring blocks but fails at the first gap.
  // The callers have bounded the quantity already, which keeps both the loop and the sum small.
  for (int address = first; address < first + quantity; ++address) {
    const MapBlock* block = blockAt(table, address);
    if (block == nullptr) return false;
    // With perWord 8 and three words in use, offset 23 belongs to word 2 and passes, offset 24 to
    // word 3 and fails. A block with perWord 0 does not depend on the words in use.
    if (block->perWord > 0 && (address - block->first) / block->perWord >= snapshot.words)
      return false;
  }
  return true;
}

// The volts as the screen shows them ("1.00", ".500"), in millivolts.
int millivoltsShown(int analogue) {
  // Parsed back from the shown text rather than worked out from the count, so that the register
  // carries the same rounding as the screen: ".500" gives 500, "1.00" gives 1000.
  const std::string volts = voltsShown(analogue);
  double value = 0;
  std::from_chars(volts.data(), volts.data() + volts.size(), value);
  // Rounded, not cut: a decimal fraction times 1000 can come out just under the whole number.
  return static_cast<int>(std::lround(value * 1000.0));
}

// The register or coil value at an offset within its block. Bit fields split the offset into word
// and bit (with eight bits to a word, offset 11 is bit 3 of word 1), word fields use it as the
// word's index, and the remaining fields ignore it.
std::uint16_t valueOf(MapField field, int offset, const ModbusSnapshot& snapshot) {
  const auto word = static_cast<std::size_t>(offset / bitsPerWord);
  const int bit = offset % bitsPerWord;
  switch (field) {
    case MapField::qwBit:
      return static_cast<std::uint16_t>((snapshot.qw[word] >> bit) & 1);
    case MapField::iwBit:
      return static_cast<std::uint16_t>((snapshot.iw[word] >> bit) & 1);
    case MapField::qwWord:
      return static_cast<std::uint16_t>(snapshot.qw[static_cast<std::size_t>(offset)]);
    case MapField::iwWord:
      return static_cast<std::uint16_t>(snapshot.iw[static_cast<std::size_t>(offset)]);
    case MapField::comPort:
      return static_cast<std::uint16_t>(snapshot.comPort);
    case MapField::delay:
      // Shown as whole counts, as on the screen.
      return static_cast<std::uint16_t>(std::floor(snapshot.delay));
    case MapField::words:
    case MapField::wordsInUse:
      return static_cast<std::uint16_t>(snapshot.words);
    case MapField::selected:
      return static_cast<std::uint16_t>(snapshot.selected);
    case MapField::analogue:
      return static_cast<std::uint16_t>(snapshot.analogue);
    case MapField::millivolts:
      return static_cast<std::uint16_t>(millivoltsShown(snapshot.analogue));
    case MapField::ttl:
      return static_cast<std::uint16_t>(snapshot.ttl);
    // The pass number is spread over two registers: pass 70000 reads as high 1 and low 4464. Bits
    // above the lowest 32 are dropped.
    case MapField::passHigh:
      return static_cast<std::uint16_t>((snapshot.pass >> 16) & 0xFFFF);
    case MapField::passLow:
      return static_cast<std::uint16_t>(snapshot.pass & 0xFFFF);
  }
  return 0;
}

// The high byte comes first: 01h 02h is 258. There is no bounds check, so the caller must have
// made sure that at + 1 is inside the data.
std::uint16_t bigEndianAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

ModbusAnswer exception(ModbusException code) {
  return ModbusAnswer{ModbusAnswer::Kind::exception, code, {}};
}

// The exception code only fills the field; the server looks at it for Kind::exception alone.
ModbusAnswer readAnswer() {
  return ModbusAnswer{ModbusAnswer::Kind::read, ModbusException::illegalFunction, {}};
}

// The registers of one write, gathered and checked before anything is handed on.
class RegisterWrite {
 public:
  explicit RegisterWrite(const ModbusSnapshot& snapshot) : snapshot_(snapshot) {}

  // False when the value is out of the register's range.
  bool take(int address, std::uint16_t value) {
    // blockAt cannot give nullptr here, because both callers have passed the address through inUse
    // first.
    const MapBlock* block = blockAt(ModbusTable::holdingRegisters, address);
    const int offset = address - block->first;
    switch (block->field) {
      case MapField::qwWord:
        if (value > 255) return false;
        changes_.push_back(WordWrite{offset, value});
        return true;
      case MapField::comPort:
        // Settings are stored before they are checked. That does no harm, since on false the
        // caller drops the whole object and returns an exception.
        settings_.comPort = value;
        return value >= comPortLowest && value <= comPortHighest;
      case MapField::delay:
        settings_.delay = value;
        return value >= delayLowest && value <= delayHighest;
      case MapField::words:
        settings_.words = value;
        return value >= 1 && value <= wordCount;
      case MapField::selected:
        settings_.selected = value;
        return true;  // against the words, once they are all known
      default:
        return false;
    }
  }

  // The changes, or an exception when the selected word would lie beyond the words in use.
  ModbusAnswer answer() {
    // The selected word counts from 0 and is held against the words this same request sets, if it
    // does: words 2 with selected 2 is refused, with selected 1 accepted. Otherwise the snapshot's
    // words count.
    if (settings_.selected && *settings_.selected >= settings_.words.value_or(snapshot_.words))
      return exception(ModbusException::illegalDataValue);
    // All settings of one request travel as a single change, after the word writes; a request that
    // sets none adds no empty change.
    if (settings_ != SettingsChange{}) changes_.push_back(settings_);
    // This moves the gathered changes out, so answer() is to be called once, as the last step.
    return ModbusAnswer{ModbusAnswer::Kind::write, ModbusException::illegalFunction,
                        std::move(changes_)};
  }

 private:
  // Held by reference: the snapshot must outlive this object, which lives only within one
  // handler's call.
  const ModbusSnapshot& snapshot_;
  std::vector<ModuleChange> changes_;
  SettingsChange settings_;
};

// Coils from `first` on, level i at address first + i: a word whose eight bits are all written
// becomes one word write, the bits of the others one write each.
std::vector<ModuleChange> coilChanges(int first, const std::vector<int>& levels) {
  std::vector<ModuleChange> changes;
  // Twelve levels from address 6 end before 18: bits 6 and 7 of word 0 become two bit writes, word
  // 1 one word write, bits 0 and 1 of word 2 two more bit writes, five changes in all.
  const int end = first + static_cast<int>(levels.size());
  for (int word = first / bitsPerWord; word * bitsPerWord < end; ++word) {
    const int wordStart = word * bitsPerWord;
    if (wordStart >= first && wordStart + bitsPerWord <= end) {
      int value = 0;
      // The lowest address becomes the lowest bit. Levels must be 0 or 1, as they are shifted in
      // without a mask.
      for (int bit = 0; bit < bitsPerWord; ++bit)
        value |= levels[static_cast<std::size_t>(wordStart + bit - first)] << bit;
      changes.push_back(WordWrite{word, value});
      continue;
    }
    for (int bit = 0; bit < bitsPerWord; ++bit) {
      const int address = wordStart + bit;
      if (address < first || address >= end) continue;
      changes.push_back(BitWrite{word, bit, levels[static_cast<std::size_t>(address - first)]});
    }
  }
  return changes;
}

ModbusAnswer answerRead(ModbusTable table, int mostRead, std::span<const std::uint8_t> data,
                        const ModbusSnapshot& snapshot) {
  if (data.size() != 4) return exception(ModbusException::illegalDataValue);
  const int first = bigEndianAt(data, 0);
  const int quantity = bigEndianAt(data, 2);
  if (quantity < 1 || quantity > mostRead) return exception(ModbusException::illegalDataValue);
  // Checked after the quantity, so a request wrong in both is answered with illegalDataValue.
  if (!inUse(table, first, quantity, snapshot))
    return exception(ModbusException::illegalDataAddress);
  return readAnswer();
}

ModbusAnswer answerSingleCoil(std::span<const std::uint8_t> data, const ModbusSnapshot& snapshot) {
  if (data.size() != 4) return exception(ModbusException::illegalDataValue);
  const int address = bigEndianAt(data, 0);
  const std::uint16_t level = bigEndianAt(data, 2);
  // The address goes before the level: a bad level sent to an unmapped coil is answered with
  // illegalDataAddress.
  if (!inUse(ModbusTable::coils, address, 1, snapshot))
    return exception(ModbusException::illegalDataAddress);
  if (level != coilOn && level != coilOff) return exception(ModbusException::illegalDataValue);
  return ModbusAnswer{ModbusAnswer::Kind::write, ModbusException::illegalFunction,
                      coilChanges(address, {level == coilOn ? 1 : 0})};
}

ModbusAnswer answerMultipleCoils(std::span<const std::uint8_t> data,
                                 const ModbusSnapshot& snapshot) {
  // The length must be known before data[4] is read.
  if (data.size() < 5) return exception(ModbusException::illegalDataValue);
  const int first = bigEndianAt(data, 0);
  const int quantity = bigEndianAt(data, 2);
  const std::size_t byteCount = data[4];
  // Ten coils need (10 + 7) / 8 = 2 bytes, so the data must be exactly 7 bytes long. A count that
  // disagrees with the quantity or with the bytes present is refused.
  if (quantity < 1 || quantity > mostBitsWritten ||
      byteCount != static_cast<std::size_t>((quantity + 7) / 8) || data.size() != 5 + byteCount)
    return exception(ModbusException::illegalDataValue);
  if (!inUse(ModbusTable::coils, first, quantity, snapshot))
    return exception(ModbusException::illegalDataAddress);
  // The first coil is the lowest bit of the first byte.
  std::vector<int> levels;
  // Coil 9 is bit 1 of data[6]. Spare high bits in the last byte are ignored.
  for (int i = 0; i < quantity; ++i)
    levels.push_back((data[5 + static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1);
  return ModbusAnswer{ModbusAnswer::Kind::write, ModbusException::illegalFunction,
                      coilChanges(first, levels)};
}

ModbusAnswer answerSingleRegister(std::span<const std::uint8_t> data,
                                  const ModbusSnapshot& snapshot) {
  if (data.size() != 4) return exception(ModbusException::illegalDataValue);
  const int address = bigEndianAt(data, 0);
  if (!inUse(ModbusTable::holdingRegisters, address, 1, snapshot))
    return exception(ModbusException::illegalDataAddress);
  RegisterWrite write(snapshot);
  if (!write.take(address, bigEndianAt(data, 2)))
    return exception(ModbusException::illegalDataValue);
  return write.answer();
}

ModbusAnswer answerMultipleRegisters(std::span<const std::uint8_t> data,
                                     const ModbusSnapshot& snapshot) {
  if (data.size() < 5) return exception(ModbusException::illegalDataValue);
  const int first = bigEndianAt(data, 0);
  const int quantity = bigEndianAt(data, 2);
  const std::size_t byteCount = data[4];
  // Three registers need a byte count of 6 and 11 bytes of data.
  if (quantity < 1 || quantity > mostRegistersWritten ||
      byteCount != 2 * static_cast<std::size_t>(quantity) || data.size() != 5 + byteCount)
    return exception(ModbusException::illegalDataValue);
  if (!inUse(ModbusTable::holdingRegisters, first, quantity, snapshot))
    return exception(ModbusException::illegalDataAddress);
  RegisterWrite write(snapshot);
  // One bad value refuses the whole request, the registers already taken included. Words and
  // selected may come in either order, since they are compared only in answer().
  for (int i = 0; i < quantity; ++i) {
    if (!write.take(first + i, bigEndianAt(data, 5 + 2 * static_cast<std::size_t>(i))))
      return exception(ModbusException::illegalDataValue);
  }
  return write.answer();
}

}  // namespace

// The leading digits customary in Modbus register names, where 2 is not used and holding registers
// are 4, input registers 3.
int nameDigitOf(ModbusTable table) {
  switch (table) {
    case ModbusTable::coils:
      return 0;
    case ModbusTable::discreteInputs:
      return 1;
    case ModbusTable::inputRegisters:
      return 3;
    case ModbusTable::holdingRegisters:
      return 4;
  }
  return 0;
}

// Fills in every block of the map, words beyond those in use included; answerRead is what keeps
// these from a client. An address on the wire is directly the index into its table.
RegisterTables tablesOf(const ModbusSnapshot& snapshot) {
  RegisterTables tables;
  for (const MapBlock& block : registerMap) {
    for (int offset = 0; offset < block.count; ++offset) {
      const std::uint16_t value = valueOf(block.field, offset, snapshot);
      const auto address = static_cast<std::size_t>(block.first + offset);
      switch (block.table) {
        case ModbusTable::coils:
          tables.coils[address] = static_cast<std::uint8_t>(value);
          break;
        case ModbusTable::discreteInputs:
          tables.discreteInputs[address] = static_cast<std::uint8_t>(value);
          break;
        case ModbusTable::holdingRegisters:
          tables.holdingRegisters[address] = value;
          break;
        case ModbusTable::inputRegisters:
          tables.inputRegisters[address] = value;
          break;
      }
    }
  }
  return tables;
}

// The protocol's order of checks: the function, then the quantity, then the addresses, then
// the values.
ModbusAnswer answerTo(std::span<const std::uint8_t> pdu, const ModbusSnapshot& snapshot,
                      bool readOnly) {
  if (pdu.empty()) return exception(ModbusException::illegalFunction);
  // A request of the function code alone leaves this empty, which the handlers' length checks
  // refuse.
  const std::span<const std::uint8_t> data = pdu.subspan(1);
  switch (pdu[0]) {
    case readCoils:
      return answerRead(ModbusTable::coils, mostBitsRead, data, snapshot);
    case readDiscreteInputs:
      return answerRead(ModbusTable::discreteInputs, mostBitsRead, data, snapshot);
    case readHoldingRegisters:
      return answerRead(ModbusTable::holdingRegisters, mostRegistersRead, data, snapshot);
    case readInputRegisters:
      return answerRead(ModbusTable::inputRegisters, mostRegistersRead, data, snapshot);
    case writeSingleCoil:
    case writeSingleRegister:
    case writeMultipleCoils:
    case writeMultipleRegisters:
      break;
    default:
      return exception(ModbusException::illegalFunction);
  }
  // Tested only once the code is known to be a write, so reads go on working, and before the data
  // is looked at, so even a malformed write gets illegalFunction.
  if (readOnly) return exception(ModbusException::illegalFunction);
  switch (pdu[0]) {
    case writeSingleCoil:
      return answerSingleCoil(data, snapshot);
    case writeSingleRegister:
      return answerSingleRegister(data, snapshot);
    case writeMultipleCoils:
      return answerMultipleCoils(data, snapshot);
    // Only writeMultipleRegisters can arrive here, as the first switch has turned away all other
    // codes. A new write function needs a case in both switches, or it would be handled as a
    // register write.
    default:
      return answerMultipleRegisters(data, snapshot);
  }
}

}  // namespace pellamorvint
