#include "platform/bitbang/ftdi_chip.h"

#include <algorithm>

namespace pellamorvint {

ChipFacts chipFacts(ChipType type) {
  switch (type) {
    case ChipType::ft232r:
      return {"FT232R", 128, 256};
    case ChipType::ftX:
      return {"FT-X", 512, 512};
    case ChipType::ft232h:
      return {"FT232H", 1024, 1024};
    case ChipType::ft2232h:
      return {"FT2232H", 4096, 4096};
    case ChipType::ft4232h:
      return {"FT4232H", 2048, 2048};
    case ChipType::unsupported:
      break;
  }
  return {"unsupported FTDI chip", 0, 0};
}

int bytesInFlightLimit(ChipType type) {
  const ChipFacts facts = chipFacts(type);
  return std::min(facts.transmitFifoBytes, facts.receiveFifoBytes);
}

}  // namespace pellamorvint
