// The self-test's JSON report holds the fields that the README and the manual page name, no more
// and no fewer: the keys the program writes are read off its reports, the documented ones off
// the two documents' sentences about --report.

#include <gtest/gtest.h>

#include <cctype>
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

// The README's sentence "`--report=FILE.json` writes `result` (...), ... and `wrong_bits` (...)."
Names readmeKeys() {
  const std::string readme = testing::readFile(PELLAMORVINT_SOURCE_DIR "/README.md");
  const std::size_t start = readme.find("`--report=FILE.json` writes");
  if (start == std::string::npos) return {};
  std::size_t end = start;
  while (end < readme.size() &&
         !(readme[end] == '.' &&
           (end + 1 == readme.size() || std::isspace(static_cast<unsigned char>(readme[end + 1])))))
    ++end;
  const std::string sentence = readme.substr(start, end - start);
  Names names;
  const std::regex quoted("`([a-z_]+)`");
  for (std::sregex_iterator it(sentence.begin(), sentence.end(), quoted), stop; it != stop; ++it)
    names.insert((*it)[1]);
  return withoutValues(names);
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

TEST(DocumentedReport, TheJsonKeysAreThoseTheReadmeAndTheManualPageName) {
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
  EXPECT_EQ(readmeKeys(), written) << "the README's list of the report's fields";
  EXPECT_EQ(manualPageKeys(), written) << "the manual page's list of the report's fields";
}

}  // namespace
}  // namespace pellamorvint
