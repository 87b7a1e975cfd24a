#pragma once
// Whether the FTDI chip of a USB device can drive the module, told from its ids alone, so that
// a chip that cannot is refused before it is opened.
//
// Supports:
//  - The chips of bitBangChipTypes, by product id and bcdDevice (chipFacts).
//  - FT230X and FT234XD refused: FT-X parts whose package lacks DTR, DSR and DCD. They are told
//    apart by the product string, as bcdDevice is the same for the whole family.
//  - Older chips without synchronous bit-bang refused, named by their ids.

#include <string>

#include "platform/bitbang/ftdi_chip.h"
#include "platform/bitbang/usb_lookup.h"

namespace pellamorvint {

struct ChipVerdict {
  bool canBitBang = false;
  ChipType type = ChipType::unsupported;
  std::string chipName;  // "FT232R", "FT2232H", "FT-X", "FT230X", ...
  std::string reason;    // why not, for a refused chip
};

// For a USB device of FTDI's vendor id.
ChipVerdict judgeFtdiChip(const UsbDeviceFacts& usb);

}  // namespace pellamorvint
