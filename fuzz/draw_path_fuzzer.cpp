// drawPath with any path text from any pen: the pen is placed by plotPixel first (any position,
// on or off the screen, any colour byte), then each line of the input is one drawPath call. The
// device must draw exactly what the rules give or refuse with its one failure, and never touch
// a pixel outside the frame (the library's assertions guard every index).
//
// Input: x and y as signed 16-bit little-endian numbers, one colour byte, then path texts
// separated by line feeds.

#include <cstdint>
#include <optional>

#include "fuzz/screen_pair.h"

using pellamorvint::fuzzing::ByteReader;
using pellamorvint::fuzzing::ScreenPair;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  std::int16_t x = 0, y = 0;
  std::uint8_t colour = 0;
  if (!input.number(x) || !input.number(y) || !input.byte(colour)) return 0;

  // Three frames, too big for the stack; kept in one place so that each input costs no
  // allocation, and made afresh for each input.
  static std::optional<ScreenPair> pairs;
  ScreenPair* const pair = &pairs.emplace();
  pair->expect(pair->model.setGraphicsMode(true), [&] { pair->device.setGraphicsMode(); });
  pair->model.clearScreen();
  pair->device.clearScreen();
  pair->expect(pair->model.plotPixel(x, y, colour), [&] { pair->device.plotPixel(x, y, colour); });
  while (!input.atEnd()) {
    const std::string_view path = input.textUntil('\n');
    pair->expect(pair->model.drawPath(path), [&] { pair->device.drawPath(path); });
    pair->present();
  }
  pair->present();
  return 0;
}
