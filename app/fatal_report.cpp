#include "app/fatal_report.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pellamorvint {

namespace {

// FNV-1a folded to 16 bits, of the file's name without its folders, so that the address
// stays the same wherever the source was built.
std::uint16_t fileNameHash(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

std::string fatalReportText(const std::source_location& where) {
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", fileNameHash(where.file_name()),
                static_cast<unsigned>(where.line() & 0xFFFF));
  return std::string("\r\nIllegal function call in module TARNEX   at address ") + address + "\r\n";
}

}  // namespace pellamorvint
