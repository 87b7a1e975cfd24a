/*
 * Binds the libmodbus functions into one static table and hands out its address.
 */
#include "platform/modbus/libmodbus.h"

#include "platform/system_library.h"

namespace pellamorvint {

const Libmodbus* libmodbus(std::string& problem) {
  static SystemLibrary library("libmodbus.so.5", "libmodbus5");
  static Libmodbus calls;
#define PELLAMORVINT_LIBMODBUS_BIND(name) &&library.bind(calls.name, "modbus_" #name)
  // The && chain stops at the first failure. The result is kept, so later calls do not retry but
  // set problem again.
  static const bool bound =
      library.open() PELLAMORVINT_LIBMODBUS_FUNCTIONS(PELLAMORVINT_LIBMODBUS_BIND);
#undef PELLAMORVINT_LIBMODBUS_BIND
  if (!bound) problem = library.problem();
  return bound ? &calls : nullptr;
}

}  // namespace pellamorvint
