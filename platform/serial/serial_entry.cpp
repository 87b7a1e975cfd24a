// The serial lines' entry (platform/back_end_entry.h): the real ports' handshake lines, and
// --list-ports.

#include <utility>

#include "output/visible_text.h"
#include "platform/back_end_entry.h"
#include "platform/serial/device_nodes.h"
#include "platform/serial/port_check.h"
#include "platform/serial/port_list.h"
#include "platform/serial/serial_lines.h"

namespace pellamorvint {

namespace {

// A tty that can never drive the module is refused before anything is shown, rather than tried
// every second in a run that cannot work.
std::string deviceThatIsNoPort(const RunPlan& plan) {
  SystemDeviceNodes nodes;
  for (std::size_t comIndex = 0; comIndex < plan.lines.comDevices.size(); ++comIndex) {
    const std::string& device = plan.lines.comDevices[comIndex];
    if (device.empty()) continue;
    if (std::string problem = neverTheModulesPort(device, nodes); !problem.empty()) {
      return comOptionName(static_cast<int>(comIndex)) + "=" + visibleText(device) + ": " +
             problem + "; the module needs a serial port or a USB serial adapter";
    }
  }
  return {};
}

}  // namespace

extern const BackEndEntry serialBackEnd;
const BackEndEntry serialBackEnd{
    .name = "serial",
    .lines = LineOffer{[](LineChoice choice) { return choice == LineChoice::serial; },
                       [](const LinePlan& plan, LineBackEndSetup setup) {
                         return makeSerialLines(plan.comDevices, std::move(setup));
                       }},
    .ports = PortListOffer{[](std::ostream& out, const ComDevices& given) {
      listSerialPorts(out, given);
    }},
    .check = deviceThatIsNoPort};

}  // namespace pellamorvint
