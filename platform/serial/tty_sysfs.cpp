/*
 * Turns the attribute files and links of a sysfs tree into facts about each tty and into a device
 * path for each of four COM ports. sysfsNumber gives nothing for absent or malformed text, so a
 * missing attribute becomes a default instead of an error. readTtyFacts collects one tty and
 * serialTtys filters the results, while comDeviceNames reads the port addresses by itself. No
 * state is kept between calls.
 */
#include "platform/serial/tty_sysfs.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "iolink/uart_lines.h"

namespace pellamorvint {

std::vector<std::string> SystemSysfs::list(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // When the directory cannot be opened, the error_code overload gives the end iterator, so the
  // loop is skipped.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SystemSysfs::read(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  // An empty file fails in getline and gives nothing, while an empty first line gives an empty
  // string.
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::string> SystemSysfs::linkTarget(const std::string& link) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  if (error) return std::nullopt;
  return target.string();
}

std::string SystemSysfs::resolve(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  // The fallback works on the text alone and follows no links.
  if (error) return std::filesystem::path(path).lexically_normal().string();
  return resolved.string();
}

std::optional<int> sysfsNumber(const std::optional<std::string>& text, int base) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes no 0x prefix: unstripped, "0x3F8" would stop at the x; stripped, it gives
  // 1016.
  if (base == 16 && digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  }
  int value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  // stop != end refuses trailing text, such as "12a" in base 10. from_chars accepts a minus sign,
  // so negative values are refused here.
  if (digits.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

TtyFacts readTtyFacts(SysfsTree& sysfs, const std::string& ttyName) {
  const std::string directory = ttyClassDirectory + ttyName + "/";
  TtyFacts facts;
  facts.name = ttyName;
  facts.hasDevice = sysfs.linkTarget(directory + "device").has_value();
  // Only serial-core ports have a UART type; sysfs shows the I/O address as "0x3F8".
  if (const auto type = sysfsNumber(sysfs.read(directory + "type"), 10)) {
    facts.isUart = true;
    facts.uartType = *type;
  }
  facts.ioPort = static_cast<unsigned>(sysfsNumber(sysfs.read(directory + "port"), 16).value_or(0));
  facts.isConsole = sysfs.read(directory + "console").value_or("") == "Y";
  if (const auto driver = sysfs.linkTarget(directory + "device/driver")) {
    // The link's last component is the driver's name: ".../drivers/pl2303" gives "pl2303".
    facts.driver = std::filesystem::path(*driver).filename().string();
  }
  return facts;
}

std::vector<TtyFacts> serialTtys(SysfsTree& sysfs) {
  std::vector<TtyFacts> found;
  for (const std::string& name : sysfs.list(ttyClassDirectory)) {
    TtyFacts facts = readTtyFacts(sysfs, name);
    if (!facts.hasDevice) continue;
    // uartType is also 0 for a tty that is no UART, so without the isUart test USB adapters would
    // be dropped too.
    if (facts.isUart && facts.uartType == 0) continue;
    found.push_back(std::move(facts));
  }
  return found;
}

std::array<std::string, 4> comDeviceNames(const std::array<std::string, 4>& given,
                                          SysfsTree& sysfs) {
  std::array<std::string, 4> found;
  for (const std::string& tty : sysfs.list(ttyClassDirectory)) {
    const auto port = sysfsNumber(sysfs.read(ttyClassDirectory + tty + "/port"), 16);
    if (!port) continue;
    for (std::size_t comIndex = 0; comIndex < found.size(); ++comIndex) {
      // The names come sorted, so where two ttys share an address, the first in text order keeps
      // the COM port.
      if (*port == PortBaseTable[comIndex] && found[comIndex].empty()) {
        found[comIndex] = "/dev/" + tty;
      }
    }
  }
  std::array<std::string, 4> devices;
  for (std::size_t comIndex = 0; comIndex < devices.size(); ++comIndex) {
    if (!given[comIndex].empty()) {
      devices[comIndex] = given[comIndex];
    } else if (!found[comIndex].empty()) {
      devices[comIndex] = found[comIndex];
    } else {
      devices[comIndex] = "/dev/ttyS" + std::to_string(comIndex);
    }
  }
  return devices;
}

}  // namespace pellamorvint
