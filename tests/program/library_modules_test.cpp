// The program without the module of a library, with a module whose library is missing, and with
// the module in its installed folder. The screenshot stands for every library module;
// they share one loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program/program_in_a_prefix.h"
#include "program/program_runner.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

// The screenshot's module where the installed program finds it.
class PngModule : public testing::ProgramInAPrefix {
 protected:
  std::filesystem::path installed() const {
    // The base class name is required: this overload hides the inherited one, so an unqualified
    // call with an argument would not compile.
    return ProgramInAPrefix::installed("pellamorvint-png.so");
  }
  void install(const std::filesystem::path& module) { put(module, installed()); }
};

// Three runs with the same arguments differ only in what lies at the module's installed path:
// nothing, a module whose library is absent, then the real one. The first run must come before any
// install.
TEST_F(PngModule, AMissingModuleOrLibraryIsOneLineThatNamesThePackage) {
  const std::string screenshot = (prefix_ / "screen.png").string();
  const std::string arguments = "--display=headless '--keys={idle 2}' --screenshot=" + screenshot;
  const std::string start = "pellamorvint: Cannot write the screenshot " + screenshot + ": ";

  const testing::ProgramRun withoutModule = testing::runProgramAt(program(), arguments);
  EXPECT_EQ(withoutModule.exitStatus, 1);
  EXPECT_EQ(withoutModule.standardError,
            start + "the PNG screenshot is not installed: there is no png module " +
                installed().string() +
                " (the package pellamorvint brings it); nothing more is written to it.\n");

  install(PELLAMORVINT_MODULE_OF_ABSENT_LIBRARY);
  const testing::ProgramRun withoutLibrary = testing::runProgramAt(program(), arguments);
  EXPECT_EQ(withoutLibrary.exitStatus, 1);
  // Stops just before the package name, which is left unchecked; the text after it is matched
  // separately below.
  const std::string missing =
      start + "cannot load the png module " + installed().string() +
      ", as a library it needs is missing or too old (libpellamorvint-absent.so: "
      "cannot open shared object file: No such file or directory); the "
      "package ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(withoutLibrary.standardError.rfind(missing, 0), 0u) << withoutLibrary.standardError;
  EXPECT_NE(withoutLibrary.standardError.find(" brings it; nothing more is written to it.\n"),
            std::string::npos)
      << withoutLibrary.standardError;
  // The first newline is also the last character, so the message is exactly one line.
  EXPECT_EQ(withoutLibrary.standardError.find('\n'), withoutLibrary.standardError.size() - 1);

  install(PELLAMORVINT_PNG_MODULE);
  const testing::ProgramRun withModule = testing::runProgramAt(program(), arguments);
  EXPECT_EQ(withModule.exitStatus, 0) << withModule.standardError;
  EXPECT_EQ(withModule.standardError, "");
  // A clean exit and silent standard error do not show that an image was written, so the file
  // itself is read back.
  EXPECT_NE(testing::readScreenshot(screenshot), nullptr);
}

}  // namespace
}  // namespace pellamorvint
