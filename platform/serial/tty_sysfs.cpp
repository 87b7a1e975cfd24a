#include "platform/serial/tty_sysfs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "iolink/uart_lines.h"

namespace pellamorvint {

std::vector<std::string> SystemSysfs::list(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SystemSysfs::read(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::string> SystemSysfs::linkTarget(const std::string& link) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  if (error) return std::nullopt;
  return target.string();
}

namespace {

std::optional<unsigned long> parseNumber(const std::optional<std::string>& text, int base) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text->c_str(), &end, base);
  if (end == text->c_str()) return std::nullopt;
  return value;
}

}  // namespace

TtyFacts readTtyFacts(SysfsTree& sysfs, const std::string& ttyName) {
  const std::string directory = ttyClassDirectory + ttyName + "/";
  TtyFacts facts;
  facts.name = ttyName;
  facts.hasDevice = sysfs.linkTarget(directory + "device").has_value();
  // Only serial-core ports have a UART type; sysfs shows the I/O address as "0x3F8".
  if (const auto type = parseNumber(sysfs.read(directory + "type"), 10)) {
    facts.isUart = true;
    facts.uartType = static_cast<int>(*type);
  }
  facts.ioPort = static_cast<unsigned>(parseNumber(sysfs.read(directory + "port"), 16).value_or(0));
  facts.isConsole = sysfs.read(directory + "console").value_or("") == "Y";
  if (const auto driver = sysfs.linkTarget(directory + "device/driver")) {
    facts.driver = std::filesystem::path(*driver).filename().string();
  }
  return facts;
}

std::vector<TtyFacts> serialTtys(SysfsTree& sysfs) {
  std::vector<TtyFacts> found;
  for (const std::string& name : sysfs.list(ttyClassDirectory)) {
    TtyFacts facts = readTtyFacts(sysfs, name);
    if (!facts.hasDevice) continue;
    if (facts.isUart && facts.uartType == 0) continue;
    found.push_back(std::move(facts));
  }
  return found;
}

std::array<std::string, 4> comDeviceNames(const std::array<std::string, 4>& given,
                                          SysfsTree& sysfs) {
  std::array<std::string, 4> found;
  for (const std::string& tty : sysfs.list(ttyClassDirectory)) {
    const auto port = parseNumber(sysfs.read(ttyClassDirectory + tty + "/port"), 16);
    if (!port) continue;
    for (std::size_t comIndex = 0; comIndex < found.size(); ++comIndex) {
      if (*port == static_cast<unsigned long>(PortBaseTable[comIndex]) && found[comIndex].empty()) {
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
