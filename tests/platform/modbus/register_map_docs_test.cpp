// The register map's table in docs/modbus.md and in the manual page is the one in the code
// (platform/modbus/register_map.h), row for row: a SCADA's tag list is typed from it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/modbus/register_map.h"

namespace pellamorvint {
namespace {

const char* tableName(ModbusTable table) {
  switch (table) {
    case ModbusTable::coils:
      return "coils";
    case ModbusTable::discreteInputs:
      return "discrete inputs";
    case ModbusTable::holdingRegisters:
      return "holding registers";
    case ModbusTable::inputRegisters:
      return "input registers";
  }
  return "?";
}

// "0-127", or "16" for a block of one address.
std::string range(int first, int count) {
  return count == 1 ? std::to_string(first)
                    : std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// The 1-based name of an address: the table's digit, then the address plus 1 in four digits.
std::string name(ModbusTable table, int address) {
  char text[24];
  std::snprintf(text, sizeof text, "%d%04d", nameDigitOf(table), address + 1);
  return text;
}

struct Row {
  std::string table, addresses, names, holds, values, access;
};

std::vector<Row> rowsOfTheCode() {
  std::vector<Row> rows;
  for (const MapBlock& block : registerMap) {
    std::string names = name(block.table, block.first);
    if (block.count > 1) names.append("-").append(name(block.table, block.first + block.count - 1));
    rows.push_back({tableName(block.table), range(block.first, block.count), names, block.holds,
                    block.values, block.writable ? "read, write" : "read"});
  }
  return rows;
}

std::string fileText(const char* relative) {
  std::ifstream file(std::string(PELLAMORVINT_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(RegisterMapDocs, TheMarkdownTableIsTheCodesRowForRow) {
  std::string expected =
      "| Table | Address | Name | Holds | Values | Access |\n"
      "|---|---|---|---|---|---|\n";
  for (const Row& row : rowsOfTheCode()) {
    expected += "| " + row.table + " | " + row.addresses + " | " + row.names + " | " + row.holds +
                " | " + row.values + " | " + row.access + " |\n";
  }
  const std::string doc = fileText("docs/modbus.md");
  EXPECT_NE(doc.find(expected), std::string::npos) << "docs/modbus.md should hold:\n" << expected;
}

// The manual page writes a hyphen as \-.
std::string roff(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// The manual page has a narrower table, for 80 columns: a heading for each table with what may be
// done with it (every block of a table allows the same), then its blocks.
TEST(RegisterMapDocs, TheManualPagesTableIsTheCodesRowForRow) {
  std::string expected = "Address\tName\tHolds\tValues\n_\n";
  std::string table;
  for (const Row& row : rowsOfTheCode()) {
    if (row.table != table) {
      table = row.table;
      expected += ".T&\nlb s s s.\n" + roff(row.table) + ": " + row.access + "\n.T&\nl l l l.\n";
    }
    expected += roff(row.addresses) + "\t" + roff(row.names) + "\t" + roff(row.holds) + "\t" +
                roff(row.values) + "\n";
  }
  const std::string page = fileText("docs/pellamorvint.1.in");
  EXPECT_NE(page.find(".TS\nl l l l.\n" + expected + ".TE\n"), std::string::npos)
      << "docs/pellamorvint.1.in should hold:\n"
      << expected;
}

// Every block of a table may be written, or none: the manual page says it once per table.
TEST(RegisterMapDocs, EachTableIsWritableWholeOrNotAtAll) {
  for (const MapBlock& block : registerMap) {
    for (const MapBlock& other : registerMap) {
      if (block.table == other.table) {
        EXPECT_EQ(block.writable, other.writable) << block.holds;
      }
    }
  }
}

}  // namespace
}  // namespace pellamorvint
