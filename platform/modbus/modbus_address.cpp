/*
 * Splits the --modbus text into host and port and checks each as numbers only, so that no name is
 * ever looked up. Each refusal puts the same usage text in error and returns nothing; on success
 * error is left as it was.
 */
#include "platform/modbus/modbus_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace pellamorvint {

namespace {

bool isPort(const std::string& text) {
  int port = -1;
  // Parsing must reach end, or "80x" would pass as 80.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, port);
  return !text.empty() && text.size() <= 5 && error == std::errc() && stop == end && port >= 0 &&
         port <= 65535;
}

bool isNumericHost(const std::string& host, int family) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(family, host.c_str(), address) == 1;
}

}  // namespace

std::optional<ModbusAddress> parseModbusAddress(const std::string& text, std::string& error) {
  const std::string usage =
      "--modbus takes [HOST:]PORT, a port 0-65535 after a numeric IPv4 "
      "address or an IPv6 address in brackets, not \"" +
      text + "\"";
  ModbusAddress address{defaultModbusHost, text};
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) return error = usage, std::nullopt;
    // For "[::1]:1502" close is 4: the host is "::1" and the port starts at 6.
    address.host = text.substr(1, close - 1);
    address.port = text.substr(close + 2);
    if (!isNumericHost(address.host, AF_INET6)) return error = usage, std::nullopt;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    // An IPv6 address without brackets, "::1:1502", splits at its last colon and then fails as
    // IPv4.
    address.host = text.substr(0, colon);
    address.port = text.substr(colon + 1);
    if (!isNumericHost(address.host, AF_INET)) return error = usage, std::nullopt;
  }
  if (!isPort(address.port)) return error = usage, std::nullopt;
  return address;
}

}  // namespace pellamorvint
