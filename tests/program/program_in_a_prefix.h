#pragma once
// A copy of the built program in a prefix of its own, <prefix>/bin/pellamorvint, so that only the
// modules that a test puts into the prefix are found: the program looks for them beside itself
// and in the module folder under its prefix, as an installed one does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace pellamorvint::testing {

class ProgramInAPrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "pellamorvint-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    prefix_ = pattern;
    std::filesystem::create_directories(prefix_ / "bin");
    std::filesystem::copy_file(PELLAMORVINT_PROGRAM, program());
  }
  void TearDown() override { std::filesystem::remove_all(prefix_); }

  std::filesystem::path program() const { return prefix_ / "bin" / "pellamorvint"; }
  // Where the installed program finds the module of that file name.
  std::filesystem::path installed(const std::string& moduleName) const {
    return prefix_ / PELLAMORVINT_MODULE_DIR / moduleName;
  }
  // The module copied to where, in place of what was there.
  static void put(const std::filesystem::path& module, const std::filesystem::path& where) {
    std::filesystem::remove(where);
    std::filesystem::create_directories(where.parent_path());
    std::filesystem::copy_file(module, where);
  }

  std::filesystem::path prefix_;
};

}  // namespace pellamorvint::testing
