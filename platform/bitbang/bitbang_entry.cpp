// Bit-bang's entry (platform/back_end_entry.h): FTDI adapters in synchronous bit-bang mode, or
// their chip model before the simulated module; --list-ports with the bit-bang note on each port
// that can; and the guardian of an adapter, the program started again by itself.

#include <utility>

#include "platform/back_end_entry.h"
#include "platform/bitbang/bitbang_lines.h"
#include "platform/bitbang/bitbang_port_note.h"
#include "platform/bitbang/ftdi_descriptor.h"
#include "platform/bitbang/guardian_process.h"
#include "platform/serial/port_list.h"

namespace pellamorvint {

namespace {

bool servesBitBang(LineChoice choice) {
  return choice == LineChoice::chipModel || choice == LineChoice::bitBang;
}

// Every adapter in bit-bang mode has a guardian process, the chip model's too, so that the run
// without hardware goes the same way.
std::unique_ptr<LineBackEnd> bitBangLines(const LinePlan& plan, LineBackEndSetup setup) {
  if (plan.choice == LineChoice::chipModel)
    return makeChipModelLines(std::move(setup), guardianProcesses(GuardedChip::chipModel));
  return makeBitBangLines(plan.comDevices, std::move(setup),
                          guardianProcesses(GuardedChip::libftdi));
}

// Empty when every ftdi: device is well-formed; else why one is not.
std::string malformedAdapter(const RunPlan& plan) {
  for (const std::string& device : plan.lines.comDevices) {
    if (!namesFtdiAdapter(device)) continue;
    std::string error;
    if (!parseFtdiDevice(device, error)) return error;
  }
  return {};
}

}  // namespace

extern const BackEndEntry bitbangBackEnd;
const BackEndEntry bitbangBackEnd{
    .name = "bitbang",
    .lines = LineOffer{servesBitBang, bitBangLines},
    .ports = PortListOffer{[](std::ostream& out, const ComDevices& given) {
                             listSerialPorts(out, given, bitBangNote);
                           },
                           "serial"},
    .helper = HelperOffer{guardianCommand, runGuardianProcess},
    .check = malformedAdapter};

}  // namespace pellamorvint
