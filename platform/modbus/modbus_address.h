#pragma once
// --modbus=[HOST:]PORT: where the server listens. HOST is a numeric IPv4 address, or an IPv6
// address in brackets ([::1]:1502); without it the server listens on loopback only, 127.0.0.1,
// so that reaching it from the network is always a choice made on the command line. PORT 0
// lets the system pick a free port, which the run then names.

#include <optional>
#include <string>

namespace pellamorvint {

struct ModbusAddress {
  std::string host;  // numeric, without brackets: "127.0.0.1", "::1"
  std::string port;  // decimal, 0-65535
};

inline constexpr const char* defaultModbusHost = "127.0.0.1";

// The address, or nothing with error saying what is wrong.
std::optional<ModbusAddress> parseModbusAddress(const std::string& text, std::string& error);

}  // namespace pellamorvint
