// The Modbus TCP server's entry (platform/back_end_entry.h): one more endpoint of the control hub.

#include "platform/back_end_entry.h"
#include "platform/modbus/modbus_server.h"

namespace pellamorvint {

namespace {

// Listening already (libmodbus loaded, the address bound), so that an address that cannot be
// used stops the program before anything runs.
OpenedEndpoint openServer(const RunPlan& plan, std::string& problem) {
  OpenedEndpoint opened;
  const ModbusChoice& choice = plan.modbus;
  if (!choice.address) return opened;
  ModbusSettings settings;
  settings.address = *choice.address;
  settings.unit = choice.unit;
  settings.readOnly = choice.readOnly;
  opened.endpoint = ModbusServer::open(settings, problem);
  return opened;
}

}  // namespace

extern const BackEndEntry modbusBackEnd;
const BackEndEntry modbusBackEnd{.name = "modbus", .endpoint = openServer};

}  // namespace pellamorvint
