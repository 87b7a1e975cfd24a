// The program without its window module, with a broken one, with one of another build and with
// one that another user could have written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program/program_in_a_prefix.h"
#include "program/program_runner.h"
#include "support/fake_display_server.h"

namespace pellamorvint {
namespace {

const std::string fatalReportStart = "\r\nIllegal function call in module TARNEX   at address ";

// The window's module in the two places where the program looks for it.
class WindowModule : public testing::ProgramInAPrefix {
 protected:
  std::filesystem::path beside() const { return prefix_ / "bin" / "pellamorvint-window.so"; }
  std::filesystem::path installed() const {
    return ProgramInAPrefix::installed("pellamorvint-window.so");
  }
  std::string displayLine() {
    const testing::ProgramRun version = testing::runProgramAt(program(), "--version");
    const std::size_t start = version.standardOutput.find("display back-ends: ");
    return version.standardOutput.substr(start, version.standardOutput.find('\n', start) - start);
  }
};

TEST_F(WindowModule, WithoutTheModuleTheWindowSaysSoAndAutoGoesOnToTheTerminal) {
  EXPECT_EQ(displayLine().rfind("display back-ends: window (module, not installed), ", 0), 0u)
      << displayLine();
  const std::string missing = "the window display is not installed: there is no window module " +
                              installed().string() +
                              " (the package pellamorvint-window brings it); choose "
                              "--display=terminal or --display=headless";
  const testing::ProgramRun window = testing::runProgramAt(program(), "--display=window");
  EXPECT_EQ(window.exitStatus, 1);
  EXPECT_EQ(window.standardOutput.rfind(fatalReportStart, 0), 0u) << window.standardOutput;
  EXPECT_EQ(window.standardError, "pellamorvint: " + missing + "\n");

  // A display server answers, but without the module auto goes on to the terminal; there is
  // none here either, so both reasons are given.
  const testing::FakeXServerSocket server;
  ASSERT_TRUE(server.listening());
  const testing::ProgramRun automatic =
      testing::runProgramAt(program(), "'--keys={Esc}'", "DISPLAY=" + server.display());
  EXPECT_EQ(automatic.exitStatus, 1);
#if PELLAMORVINT_WITH_TERMINAL
  const std::string noTerminal = "neither standard input nor standard output is a terminal";
#else
  const std::string noTerminal = "the terminal display is not built into this program";
#endif
  EXPECT_EQ(automatic.standardError, "pellamorvint: no screen can be shown: no window, as " +
                                         missing + ", and no terminal, as " + noTerminal +
                                         "; --display=headless runs without a screen\n");

  // Runs without a window are not touched by any of it.
  EXPECT_EQ(testing::runProgramAt(program(), "--self-test=2").exitStatus, 0);
  EXPECT_EQ(testing::runProgramAt(program(), "--display=headless '--keys={idle 2}'").exitStatus, 0);
}

TEST_F(WindowModule, TheModuleIsFoundBesideTheProgramAndInTheInstalledFolder) {
  put(PELLAMORVINT_WINDOW_MODULE, installed());
  EXPECT_EQ(displayLine().rfind("display back-ends: window (module, loaded when used), ", 0), 0u)
      << displayLine();
  std::filesystem::remove(installed());
  put(PELLAMORVINT_WINDOW_MODULE, beside());
  EXPECT_EQ(displayLine().rfind("display back-ends: window (module, loaded when used), ", 0), 0u)
      << displayLine();
}

// Each refused in one line that names the file and why, with exit status 1 as a display that
// cannot start; the program calls nothing in a module of another build (that one would abort).
TEST_F(WindowModule, ABrokenForeignOrUnsafeModuleIsRefusedInOneLine) {
  struct Case {
    const char* what;
    std::filesystem::path module;  // empty: a file that is no shared object
    std::filesystem::perms permissions;
    std::string expectedStart;  // of the line, after "pellamorvint: "
  };
  using std::filesystem::perms;
  const perms usual =
      perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  const Case cases[] = {
      {"not a shared object", "", usual,
       "cannot load the window module " + beside().string() + ": "},
      {"of another build", PELLAMORVINT_FOREIGN_WINDOW_MODULE, usual,
       "the window module " + beside().string() +
           " is of another build of pellamorvint (0.0.0, interface 0000000000000000; this "
           "program is " PELLAMORVINT_VERSION ", interface "},
      {"writable by others", PELLAMORVINT_WINDOW_MODULE, usual | perms::others_write,
       "the window module " + beside().string() +
           " is not loaded, as it can be written by other users (mode 0646): another user could "
           "have put it there; choose --display=terminal or --display=headless"},
  };
  const testing::FakeXServerSocket server;
  ASSERT_TRUE(server.listening());
  for (const Case& c : cases) {
    std::filesystem::remove(beside());
    if (c.module.empty()) {
      std::ofstream(beside()) << "not a shared object\n";
    } else {
      put(c.module, beside());
    }
    std::filesystem::permissions(beside(), c.permissions);
    const testing::ProgramRun window = testing::runProgramAt(program(), "--display=window");
    EXPECT_EQ(window.exitStatus, 1) << c.what;
    EXPECT_EQ(window.standardOutput.rfind(fatalReportStart, 0), 0u) << c.what;
    EXPECT_EQ(window.standardError.rfind("pellamorvint: " + c.expectedStart, 0), 0u)
        << c.what << ": " << window.standardError;
    EXPECT_EQ(window.standardError.find('\n'), window.standardError.size() - 1) << c.what;
    // auto takes the same reason and goes on to the terminal.
    const testing::ProgramRun automatic =
        testing::runProgramAt(program(), "'--keys={Esc}'", "DISPLAY=" + server.display());
    EXPECT_EQ(automatic.exitStatus, 1) << c.what;
    EXPECT_NE(automatic.standardError.find("no window, as " + c.expectedStart), std::string::npos)
        << c.what << ": " << automatic.standardError;
  }
}

}  // namespace
}  // namespace pellamorvint
