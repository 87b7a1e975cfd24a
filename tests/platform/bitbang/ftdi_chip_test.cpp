// The FIFO table of the chips and the bit-bang byte rate.

#include "platform/bitbang/ftdi_chip.h"

#include <gtest/gtest.h>

namespace pellamorvint {
namespace {

TEST(FtdiChip, FifoSizesPerChipAndTheRateForTenMicrosecondsPerByte) {
  struct Case {
    ChipType type;
    const char* name;
    int transmit, receive, inFlight;
  };
  const Case cases[] = {
      {ChipType::ft232r, "FT232R", 128, 256, 128},
      {ChipType::ftX, "FT-X", 512, 512, 512},
      {ChipType::ft232h, "FT232H", 1024, 1024, 1024},
      {ChipType::ft2232h, "FT2232H", 4096, 4096, 4096},
      {ChipType::ft4232h, "FT4232H", 2048, 2048, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChipFacts facts = chipFacts(c.type);
    EXPECT_EQ(facts.name, c.name);
    EXPECT_EQ(facts.transmitFifoBytes, c.transmit);
    EXPECT_EQ(facts.receiveFifoBytes, c.receive);
    // The limit matches the transmit FIFO, not the receive one: the FT232R row, 128 against 256,
    // is the only one where the two differ and so the only one that can tell them apart.
    EXPECT_EQ(bytesInFlightLimit(c.type), c.inFlight);
  }
  // One second over 100000 bytes is 10 microseconds a byte, so 692 bytes take 6.92 ms.
  EXPECT_EQ(bitBangBytesPerSecond, 100000);
}

}  // namespace
}  // namespace pellamorvint
