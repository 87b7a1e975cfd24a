// The self-test's JSON report holds the fields that the manual page names, no more and no fewer:
// the keys the program writes are read off its reports, the documented ones off the manual page's
// paragraph about --report, the one place that lists them (the README points there).

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "program/program_runner.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using Names = std::set<std::string>;

// The words of a documented list that are values, not keys.
const Names valuesNamed{"pass", "fail", "interrupted", "null", "true", "false"};

Names keysWritten(const std::string& json) {
  Names keys;
  const std::regex key("\"([a-z_]+)\":");
  for (std::sregex_iterator it(json.begin(), json.end(), key), end; it != end; ++it)
    keys.insert((*it)[1]);
  return keys;
}

Names withoutValues(Names names) {
  for (const std::string& value : valuesNamed) names.erase(value);
  return names;
}

// The bold words of the manual page's --report paragraph: each argument of .B, and the first,
// third, ... of .BR, which alternates bold and roman.
Names manualPageKeys() {
  std::istringstream page(testing::readFile(PELLAMORVINT_SOURCE_DIR "/docs/pellamorvint.1.in"));
  bool inParagraph = false;
  Names names;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".BI \\-\\-report=", 0) == 0) {
      inParagraph = true;
      continue;
    }
    if (!inParagraph) continue;
    if (line.rfind(".TP", 0) == 0) break;
    const bool alternating = line.rfind(".BR ", 0) == 0;
    if (!alternating && line.rfind(".B ", 0) != 0) continue;
    const std::regex argument("\"([^\"]*)\"|(\\S+)");
    const std::string arguments = line.substr(line.find(' ') + 1);
    int index = 0;
    for (std::sregex_iterator it(arguments.begin(), arguments.end(), argument), stop; it != stop;
         ++it, ++index) {
      if (alternating && index % 2 == 1) continue;
      const std::string word = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      if (std::regex_match(word, std::regex("[a-z_]+"))) names.insert(word);
    }
  }
  return withoutValues(names);
}

TEST(DocumentedReport, TheJsonKeysAreThoseTheManualPageNames) {
  const std::string report = ::testing::TempDir() + "documented_report.json";
  std::remove(report.c_str());
  ASSERT_EQ(testing::runProgram("--self-test=2 --report=" + report).exitStatus, 0);
  Names written = keysWritten(testing::readFile(report));
#if PELLAMORVINT_WITH_SERIAL
  // Some keys are there only when the test could not run: `error` on a device that is no serial
  // port.
  std::remove(report.c_str());
  ASSERT_EQ(testing::runProgram("--self-test=1 --com1=/dev/null --report=" + report).exitStatus, 1);
  const Names noPort = keysWritten(testing::readFile(report));
  written.insert(noPort.begin(), noPort.end());
  EXPECT_EQ(written.count("error"), 1u);
#else
  written.insert("error");
#endif
  // And `no_module_answers` only on real lines with nothing on them, which no test here has.
  written.insert("no_module_answers");
  ASSERT_GT(written.size(), 10u);
  EXPECT_EQ(manualPageKeys(), written) << "the manual page's list of the report's fields";
}

}  // namespace
}  // namespace pellamorvint
