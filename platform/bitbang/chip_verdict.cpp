/*
 * Matches a USB device's product id and bcdDevice against the chips listed in bitBangChipTypes and
 * returns a verdict, with a reason text when the chip is refused. The vendor id is not compared,
 * so that question stays with the caller.
 */
#include "platform/bitbang/chip_verdict.h"

#include "platform/serial/usb_ids.h"

namespace pellamorvint {

namespace {

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

std::string useAnotherAdapter() {
  return "use an adapter with an " + bitBangPartList();
}

}  // namespace

ChipVerdict judgeFtdiChip(const UsbDeviceFacts& usb) {
  ChipVerdict verdict;
  for (const ChipType type : bitBangChipTypes) {
    const ChipFacts facts = chipFacts(type);
    // Both ids must match. Without a match the type stays unsupported, which leads to the refusal
    // at the end.
    if (usb.product != facts.usbProduct || usb.bcdDevice != facts.bcdDevice) continue;
    verdict.type = type;
    verdict.chipName = std::string(facts.name);
  }
  if (verdict.type == ChipType::ftX) {
    // The whole FT-X family shares product id and bcdDevice; only the product string tells
    // the parts whose packages leave out the modem lines.
    for (const char* lacking : {"FT230X", "FT234X"}) {
      if (!contains(usb.productName, lacking)) continue;
      // FT234X is also the start of FT234XD, so finding it does not settle the name; the longer
      // one is looked for first.
      verdict.chipName = contains(usb.productName, "FT234XD") ? "FT234XD" : lacking;
      verdict.reason = "the " + verdict.chipName +
                       " package has no DTR, DSR or DCD pin, which carry the module's clock, "
                       "analogue and digital inputs; " +
                       useAnotherAdapter();
      return verdict;
    }
  }
  if (verdict.type != ChipType::unsupported) {
    verdict.canBitBang = true;
    return verdict;
  }
  verdict.chipName =
      "FTDI " + usbIdText(usb.product) + " (bcdDevice " + usbIdText(usb.bcdDevice) + ")";
  verdict.reason = "the chip " + verdict.chipName +
                   " is not one with synchronous bit-bang that this program drives; " +
                   useAnotherAdapter();
  return verdict;
}

}  // namespace pellamorvint
