#include "app/fatal_report.h"

#include <gtest/gtest.h>

#include <regex>

namespace pellamorvint {
namespace {

TEST(FatalReport, HasTheRuntimesWordsAndLayout) {
  const std::string report = fatalReportText(std::source_location::current());
  EXPECT_TRUE(std::regex_match(
      report,
      std::regex(
          "\r\nIllegal function call in module TARNEX   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << report;
  // The offset is the line of the failing call, in hexadecimal.
  char line[8];
  std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(__LINE__ + 1));
  EXPECT_NE(fatalReportText(std::source_location::current()).find(std::string(":") + line),
            std::string::npos);
}

}  // namespace
}  // namespace pellamorvint
