// The program without the module of a library, with a module whose library is missing, and with
// the module in its installed folder: a copy of the built program in a prefix of its own, so
// that only what the test puts there is found. The screenshot stands for every library module;
// they share one loader.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "program/program_runner.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

class ProgramWithoutItsModules : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "pellamorvint-modules-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    std::filesystem::create_directories(prefix_ / "bin");
    std::filesystem::copy_file(PELLAMORVINT_PROGRAM, program());
  }
  void TearDown() override { std::filesystem::remove_all(prefix_); }

  std::filesystem::path program() const { return prefix_ / "bin" / "pellamorvint"; }
  std::filesystem::path installed() const {
    return prefix_ / PELLAMORVINT_MODULE_DIR / "pellamorvint-png.so";
  }
  void install(const std::filesystem::path& module) {
    std::filesystem::remove(installed());
    std::filesystem::create_directories(installed().parent_path());
    std::filesystem::copy_file(module, installed());
  }

  std::filesystem::path prefix_;
};

TEST_F(ProgramWithoutItsModules, AMissingModuleOrLibraryIsOneLineThatNamesThePackage) {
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
  const std::string missing =
      start + "cannot load the png module " + installed().string() +
      ", as a library it needs is missing or too old (libpellamorvint-absent.so: "
      "cannot open shared object file: No such file or directory); the "
      "package ";
  EXPECT_EQ(withoutLibrary.standardError.rfind(missing, 0), 0u) << withoutLibrary.standardError;
  EXPECT_NE(withoutLibrary.standardError.find(" brings it; nothing more is written to it.\n"),
            std::string::npos)
      << withoutLibrary.standardError;
  EXPECT_EQ(withoutLibrary.standardError.find('\n'), withoutLibrary.standardError.size() - 1);

  install(PELLAMORVINT_PNG_MODULE);
  const testing::ProgramRun withModule = testing::runProgramAt(program(), arguments);
  EXPECT_EQ(withModule.exitStatus, 0) << withModule.standardError;
  EXPECT_EQ(withModule.standardError, "");
  EXPECT_NE(testing::readScreenshot(screenshot), nullptr);
}

}  // namespace
}  // namespace pellamorvint
