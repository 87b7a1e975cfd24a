// The screen device's operations in any order with any arguments, against the plain model:
// writeText, setTextCursor, setForeground and plotPixel above all, with drawPath, clearScreen,
// present and the mode changes mixed in so that text, lines and the cell cache meet.
//
// Input: a stream of operations, each one byte (low four bits the operation, bit 7 a flag, bit 6
// a long text) followed by its arguments as little-endian numbers or a length byte and text.

#include <cstdint>
#include <optional>

#include "fuzz/screen_pair.h"

using pellamorvint::LineBreak;
using pellamorvint::fuzzing::ByteReader;
using pellamorvint::fuzzing::ScreenPair;

namespace {

// The low four bits of an operation byte (taken modulo count); the seeds are written in them.
enum class Operation : std::uint8_t {
  setTextCursor = 0,  // row, column: 32-bit each
  setForeground = 1,  // colour: 32-bit
  writeText = 2,      // length byte, text; the flag asks for a line break
  plotPixel = 3,      // x, y: 16-bit each; colour: 32-bit
  drawPath = 4,       // length byte, path
  clearScreen = 5,
  present = 6,
  setGraphicsMode = 7,  // the flag stands for a display that cannot give the mode
  restoreStartMode = 8,
  count = 9
};

// Runs one operation; false when the input ran out in its arguments.
bool runOne(ScreenPair& pair, ByteReader& input) {
  std::uint8_t code = 0;
  if (!input.byte(code)) return false;
  const bool flag = code & 0x80;
  const bool longText = code & 0x40;
  switch (static_cast<Operation>((code & 0x0F) % static_cast<int>(Operation::count))) {
    case Operation::setTextCursor: {
      std::int32_t row = 0, column = 0;
      if (!input.number(row) || !input.number(column)) return false;
      pair.expect(pair.model.setTextCursor(row, column),
                  [&] { pair.device.setTextCursor(row, column); });
      break;
    }
    case Operation::setForeground: {
      std::int32_t colour = 0;
      if (!input.number(colour)) return false;
      pair.expect(pair.model.setForeground(colour), [&] { pair.device.setForeground(colour); });
      break;
    }
    case Operation::writeText: {
      std::uint8_t length = 0;
      if (!input.byte(length)) return false;
      const std::string_view text = input.text(longText ? length * 16u : length);
      pair.model.writeText(text, flag);
      pair.expect(true,
                  [&] { pair.device.writeText(text, flag ? LineBreak::yes : LineBreak::no); });
      break;
    }
    case Operation::plotPixel: {
      std::int16_t x = 0, y = 0;
      std::int32_t colour = 0;
      if (!input.number(x) || !input.number(y) || !input.number(colour)) return false;
      pair.expect(pair.model.plotPixel(x, y, colour), [&] { pair.device.plotPixel(x, y, colour); });
      break;
    }
    case Operation::drawPath: {
      std::uint8_t length = 0;
      if (!input.byte(length)) return false;
      const std::string_view path = input.text(length);
      pair.expect(pair.model.drawPath(path), [&] { pair.device.drawPath(path); });
      break;
    }
    case Operation::clearScreen:
      pair.model.clearScreen();
      pair.expect(true, [&] { pair.device.clearScreen(); });
      break;
    case Operation::present:
      pair.present();
      break;
    case Operation::setGraphicsMode:
      // The flag stands for a display that cannot give the mode.
      pair.display.offersMode = !flag;
      pair.expect(pair.model.setGraphicsMode(!flag), [&] { pair.device.setGraphicsMode(); });
      break;
    case Operation::restoreStartMode:
      pair.model.restoreStartMode();
      pair.expect(true, [&] { pair.device.restoreStartMode(); });
      break;
    case Operation::count:
      break;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three frames, too big for the stack; kept in one place so that each input costs no
  // allocation, and made afresh for each input.
  static std::optional<ScreenPair> pairs;
  ScreenPair* const pair = &pairs.emplace();
  // As the main cycle leaves it: in the graphics mode and cleared.
  pair->model.setGraphicsMode(true);
  pair->device.setGraphicsMode();
  pair->model.clearScreen();
  pair->device.clearScreen();
  ByteReader input(data, size);
  while (runOne(*pair, input)) {
  }
  pair->present();
  return 0;
}
