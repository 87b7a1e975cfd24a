#pragma once
// The functions of libmodbus (libmodbus_functions.h), bound to pointers of the types <modbus.h>
// gives them. The library is opened the first time --modbus needs it (platform/system_library.h),
// so that a run without the server never maps it.

#include <modbus.h>

#include <string>

#include "platform/modbus/libmodbus_functions.h"

namespace pellamorvint {

struct Libmodbus {
#define PELLAMORVINT_LIBMODBUS_POINTER(name) decltype(&::modbus_##name) name = nullptr;
  PELLAMORVINT_LIBMODBUS_FUNCTIONS(PELLAMORVINT_LIBMODBUS_POINTER)
#undef PELLAMORVINT_LIBMODBUS_POINTER
};

// The one table, bound on the first call; nullptr, and problem saying why, when libmodbus
// cannot be loaded.
const Libmodbus* libmodbus(std::string& problem);

}  // namespace pellamorvint
