#include "app/control_socket_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pellamorvint {
namespace {

// A folder of this test's own, made private as a login's runtime folder is.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = ::testing::TempDir() + "socket-folder-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// XDG_RUNTIME_DIR as the case has it, and as it was again at the end.
class RuntimeFolderVariable {
 public:
  explicit RuntimeFolderVariable(const std::optional<std::string>& value) {
    if (const char* was = std::getenv("XDG_RUNTIME_DIR")) was_ = was;
    if (value) {
      setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~RuntimeFolderVariable() {
    if (was_) {
      setenv("XDG_RUNTIME_DIR", was_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> was_;
};

// The runtime folder where it is this user's alone; the folder in /tmp wherever it is missing,
// empty, relative or fit for nobody's socket.
TEST(ControlSocketPath, TheRuntimeFolderWhereItIsPrivateElseAFolderInTmp) {
  const ScratchFolder runtime;
  const ScratchFolder shared;
  chmod(shared.path().c_str(), 0755);
  const std::string inTmp = "/tmp/pellamorvint-" + std::to_string(geteuid()) + "/pellamorvint.sock";
  struct Case {
    const char* what;
    std::optional<std::string> variable;
    std::string expected;
  };
  const Case cases[] = {
      {"a login's runtime folder", runtime.path(), runtime.path() + "/pellamorvint.sock"},
      {"no variable (root on a console, cron)", std::nullopt, inTmp},
      {"an empty variable", "", inTmp},
      {"a relative path", "run/user/1000", inTmp},
      {"a folder that is not there (another user's, after su)", runtime.path() + "/gone", inTmp},
      {"a folder open to others", shared.path(), inTmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RuntimeFolderVariable variable(c.variable);
    EXPECT_EQ(defaultControlSocketPath(), c.expected);
  }
}

// The folder is made private, and kept where it is private already; anything else at its path
// (someone else's folder, one open to others, a link, a file) is refused and left as it is.
TEST(ControlSocketPath, APrivateFolderIsMadeOrTakenAndAnythingElseRefused) {
  const ScratchFolder scratch;
  const std::string made = scratch.path() + "/made";
  ASSERT_EQ(makePrivateFolder(made), "");
  struct stat facts {};
  ASSERT_EQ(lstat(made.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISDIR(facts.st_mode));
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_EQ(makePrivateFolder(made), "") << "a second run takes the folder as it is";

  const std::string open = scratch.path() + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string link = scratch.path() + "/link";
  ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
  const std::string file = scratch.path() + "/file";
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    std::string why;
  };
  for (const Case& c : {Case{open, open + " is open to other users"},
                        Case{link, link + " is no folder"}, Case{file, file + " is no folder"}}) {
    EXPECT_EQ(makePrivateFolder(c.path),
              "--control=unix: " + c.why +
                  ", so the socket does not go there; remove it, or give the socket a path with "
                  "--control=unix:PATH");
  }
  ASSERT_EQ(lstat(open.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0777u) << "a refused folder is left as it was";
  if (geteuid() == 0) {
    // Root can hand a folder to another user, as another user could have made it first in /tmp.
    const std::string others = scratch.path() + "/others";
    ASSERT_EQ(mkdir(others.c_str(), 0700), 0);
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    EXPECT_EQ(whyNoPrivateFolder(others), others + " belongs to another user");
  }
}

}  // namespace
}  // namespace pellamorvint
