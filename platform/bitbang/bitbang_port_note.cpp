/*
 * Builds the port list's remark on a tty: a sysfs lookup finds the adapter, a vendor check drops
 * other makes with an empty string, and the chip verdict supplies either the reason or the name.
 */
#include "platform/bitbang/bitbang_port_note.h"

#include "platform/bitbang/chip_verdict.h"
#include "platform/bitbang/usb_lookup.h"

namespace pellamorvint {

std::string bitBangNote(SysfsTree& sysfs, const std::string& ttyName) {
  const TtyLookup lookup = lookUpTty(sysfs, "/dev/" + ttyName);
  if (!lookup.usb || lookup.usb->vendor != ftdiVendorId) return "";
  const ChipVerdict verdict = judgeFtdiChip(*lookup.usb);
  if (!verdict.canBitBang) return "cannot bit-bang: " + verdict.reason;
  std::string chip = verdict.chipName;
  // Each interface here has its own tty, so the letter tells them apart.
  if (verdict.type == ChipType::ft2232h || verdict.type == ChipType::ft4232h) {
    chip += std::string(" interface ") + interfaceLetter(descriptorOf(*lookup.usb).chipInterface);
  }
  return "can bit-bang: " + chip + ", run with --bitbang";
}

}  // namespace pellamorvint
