// The pin map: the UART register bits as the chip's pins carry them, and back.

#include "platform/bitbang/bitbang_pins.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pellamorvint {
namespace {

TEST(BitBangPins, OutputsAreActiveLowAndRestAt15h) {
  struct Case {
    std::uint8_t modemControl, lineControl, pins;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x15},                      // at rest: TXD mark, RTS and DTR off
      {mcrRts, 0x00, 0x11},                    // strobe: D2 low
      {mcrDtr, 0x00, 0x05},                    // clock: D4 low
      {0x00, lcrBreak, 0x14},                  // data 0: D0 low
      {mcrDtr, lcrBreak, 0x04},                // clock while data 0
      {mcrRts | 0x08 /* OUT2 */, 0x03, 0x11},  // other register bits move no pin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mcr " << int{c.modemControl} << " lcr " << int{c.lineControl});
    EXPECT_EQ(outputPins(c.modemControl, c.lineControl), c.pins);
    EXPECT_EQ(modemControlFromPins(c.pins), c.modemControl & (mcrRts | mcrDtr));
    EXPECT_EQ(lineControlFromPins(c.pins), c.lineControl & lcrBreak);
  }
  EXPECT_EQ(outputPinMask, 0x15);
  EXPECT_EQ(restingPins, 0x15);
}

TEST(BitBangPins, LowInputsAreAssertedStatusLines) {
  struct Case {
    std::uint8_t pins, status;
  };
  const Case cases[] = {
      {0xFF, 0x00},  // every line off: what a pin sample of FFh means
      {0xEA, 0x00},  // output pins driven low change no status bit
      {0xF7, 0x10},  // D3 CTS
      {0xDF, 0x20},  // D5 DSR
      {0xBF, 0x80},  // D6 DCD
      {0x7F, 0x40},  // D7 RI
      {0x00, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pins " << int{c.pins});
    EXPECT_EQ(modemStatusFromPins(c.pins), c.status);
    EXPECT_EQ(inputPinsFromModemStatus(c.status) | 0x17, c.pins | 0x17);
  }
}

}  // namespace
}  // namespace pellamorvint
