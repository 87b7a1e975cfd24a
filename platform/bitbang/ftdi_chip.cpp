#include "platform/bitbang/ftdi_chip.h"

#include <algorithm>
#include <iterator>

namespace pellamorvint {

ChipFacts chipFacts(ChipType type) {
  switch (type) {
    case ChipType::ft232r:
      return {"FT232R", "FT232R", 128, 256, 0x6001, 0x0600, 1};
    case ChipType::ftX:
      return {"FT-X", "FT231X", 512, 512, 0x6015, 0x1000, 1};
    case ChipType::ft232h:
      return {"FT232H", "FT232H", 1024, 1024, 0x6014, 0x0900, 1};
    case ChipType::ft2232h:
      return {"FT2232H", "FT2232H", 4096, 4096, 0x6010, 0x0700, 2};
    case ChipType::ft4232h:
      return {"FT4232H", "FT4232H", 2048, 2048, 0x6011, 0x0800, 4};
    case ChipType::unsupported:
      break;
  }
  return {"unsupported FTDI chip", "", 0, 0, 0, 0, 0};
}

std::string bitBangPartList() {
  std::string list;
  for (std::size_t i = 0; i < std::size(bitBangChipTypes); ++i) {
    if (i > 0) list += i + 1 == std::size(bitBangChipTypes) ? " or " : ", ";
    list += chipFacts(bitBangChipTypes[i]).advisedPart;
  }
  return list;
}

std::string missingInterface(ChipType type, ChipInterface wanted) {
  const ChipFacts facts = chipFacts(type);
  const int count = facts.interfaces;
  if (static_cast<int>(wanted) < count || count == 0) return {};
  const char last = interfaceLetter(static_cast<ChipInterface>(count - 1));
  const std::string has = count == 1   ? std::string("one interface, A")
                          : count == 2 ? std::string("two interfaces, A and B")
                                       : std::to_string(count) + " interfaces, A to " + last;
  return "the " + std::string(facts.name) + " has " + has + ": there is no interface " +
         interfaceLetter(wanted);
}

int bytesInFlightLimit(ChipType type) {
  const ChipFacts facts = chipFacts(type);
  return std::min(facts.transmitFifoBytes, facts.receiveFifoBytes);
}

}  // namespace pellamorvint
