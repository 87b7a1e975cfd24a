/*
 * Turns the device text of one COM port into a plan: bit-bang, system calls, refused or absent. An
 * ftdi: descriptor may go ahead without sysfs knowing the adapter, while a tty must be found there
 * and carry FTDI's vendor id. Either way, a chip found in sysfs must pass judgeFtdiChip before the
 * plan becomes bitBang.
 */
#include "platform/bitbang/com_port_plan.h"

#include <optional>

#include "iolink/uart_lines.h"
#include "output/visible_text.h"
#include "platform/bitbang/chip_verdict.h"
#include "platform/bitbang/usb_lookup.h"

namespace pellamorvint {

namespace {

// The sentence about the inputs is appended here, so why comes without a closing full stop.
void refuse(ComPortPlan& plan, const std::string& why) {
  plan.kind = ComPortPlan::Kind::refused;
  plan.message = why + ". Inputs read FFh";
}

}  // namespace

// descriptor is a copy, so resetting its interface for shown() does not reach the caller. The real
// interface has to be stored in target before that reset.
void aimAt(AdapterTarget& target, FtdiDescriptor descriptor) {
  target.openString = descriptor.openString();
  target.chipInterface = descriptor.chipInterface;
  descriptor.chipInterface = ChipInterface::a;  // named apart in the messages
  target.shownDescriptor = descriptor.shown();
}

ComPortPlan planComPort(SysfsTree& sysfs, int comIndex, const std::string& device) {
  ComPortPlan plan;
  plan.target.comName = comPortName(comIndex);
  plan.target.deviceName = device;
  const std::string named = plan.target.comName + " (" + visibleText(device) + ")";

  if (namesFtdiAdapter(device)) {
    std::string error;
    const std::optional<FtdiDescriptor> descriptor = parseFtdiDevice(device, error);
    if (!descriptor) {
      refuse(plan, plan.target.comName + ": " + error);
      return plan;
    }
    aimAt(plan.target, *descriptor);
    // Where it is plugged in, a chip that cannot do it is refused before it is opened.
    if (const auto usb = findUsbDevice(sysfs, *descriptor)) {
      const ChipVerdict verdict = judgeFtdiChip(*usb);
      if (!verdict.canBitBang) {
        refuse(plan, named + ": cannot bit-bang: " + verdict.reason);
        return plan;
      }
      // The interface letter is checked once the chip is known.
      if (const std::string missing = missingInterface(verdict.type, descriptor->chipInterface);
          !missing.empty()) {
        refuse(plan, named + ": " + missing);
        return plan;
      }
    }
    // Also reached when findUsbDevice finds nothing: an adapter that is not plugged in yet is
    // still planned as bit-bang.
    plan.kind = ComPortPlan::Kind::bitBang;
    return plan;
  }

  const TtyLookup lookup = lookUpTty(sysfs, device);
  if (!lookup.ttyExists) {
    plan.kind = ComPortPlan::Kind::absent;
    return plan;
  }
  if (!lookup.usb || lookup.usb->vendor != ftdiVendorId) {
    plan.kind = ComPortPlan::Kind::systemCalls;
    plan.message = named +
                   ": not an FTDI adapter, so no bit-bang: its lines are driven by the serial "
                   "system calls, one per line change";
    return plan;
  }
  const ChipVerdict verdict = judgeFtdiChip(*lookup.usb);
  if (!verdict.canBitBang) {
    refuse(plan, named + ": cannot bit-bang: " + verdict.reason);
    return plan;
  }
  aimAt(plan.target, descriptorOf(*lookup.usb));
  plan.kind = ComPortPlan::Kind::bitBang;
  return plan;
}

}  // namespace pellamorvint
