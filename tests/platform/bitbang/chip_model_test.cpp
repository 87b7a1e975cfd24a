// The chip model on its own: what it gives the module when its pins are made outputs, and a
// write that its FIFOs cannot take.

#include "platform/bitbang/chip_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_pins.h"
#include "platform/simulator/simulated_module.h"

namespace pellamorvint {
namespace {

// What the careful entry avoids: pins made outputs over the power-up latch of 00h give the
// module break, strobe and clock at once, and it starts a frame.
TEST(ChipModel, PinsMadeOutputsBeforeTheRestingByteReachTheModuleAsAStrobe) {
  SimulatedModule module;
  ChipModel chip(module, PortBaseTable[0], ChipType::ft232r, SampleOrder::afterApplying);
  ASSERT_EQ(chip.open("s:0x0403:0x6001:X", ChipInterface::a), ChipOpenResult::opened);
  ASSERT_TRUE(chip.setBitMode(outputPinMask, BitMode::synchronousBitBang));
  EXPECT_EQ(module.framesStarted(), 1u);
  EXPECT_EQ(chip.linesSeen(), (OutputRegisters{mcrRts | mcrDtr, lcrBreak}));
}

TEST(ChipModel, AWriteThatCannotBeTakenWithoutReadingBackFails) {
  SimulatedModule module;
  ChipModel chip(module, PortBaseTable[0], ChipType::ft232r, SampleOrder::afterApplying);
  ASSERT_EQ(chip.open("s:0x0403:0x6001:X", ChipInterface::a), ChipOpenResult::opened);
  ASSERT_TRUE(chip.setBitMode(outputPinMask, BitMode::synchronousBitBang));
  const std::vector<std::uint8_t> fits(128 + 256, restingPins);
  EXPECT_EQ(chip.write(fits), 384);
  const std::uint8_t one[] = {restingPins};
  EXPECT_EQ(chip.write(one), -1);  // 256 samples wait to be read, 128 bytes wait to be applied
  EXPECT_EQ(chip.overflowingWrites(), 1u);
}

}  // namespace
}  // namespace pellamorvint
