// Where the program looks for its window module, and which module files it refuses to load.

#include "platform/window/window_module_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

// Beside the program, then in the installed folder of whatever prefix the program is in: the
// two places and no other, whatever the current folder or the environment say.
TEST(WindowModuleLoader, LooksBesideTheProgramThenInTheInstalledFolderOfItsPrefix) {
  const std::string installed = std::string(PELLAMORVINT_MODULE_DIR) + "/pellamorvint-window.so";
  struct Case {
    const char* program;
    std::vector<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/usr/bin/pellamorvint", {"/usr/bin/pellamorvint-window.so", "/usr/" + installed}},
      {"/home/u/.local/bin/pellamorvint",
       {"/home/u/.local/bin/pellamorvint-window.so", "/home/u/.local/" + installed}},
      {"/work/build/release/app/pellamorvint",
       {"/work/build/release/app/pellamorvint-window.so", "/work/build/release/" + installed}},
  };
  for (const Case& c : cases) EXPECT_EQ(windowModuleCandidates(c.program), c.expected) << c.program;
}

struct stat withOwner(uid_t owner, gid_t group, mode_t mode) {
  struct stat facts {};
  facts.st_uid = owner;
  facts.st_gid = group;
  facts.st_mode = mode;
  return facts;
}

TEST(WindowModuleLoader, RefusesAModuleThatAnotherUserCouldHaveWritten) {
  constexpr uid_t user = 1000;
  constexpr gid_t group = 1000;  // the user's own group
  constexpr uid_t other = 1001;
  constexpr gid_t staff = 50;
  const struct stat installedFolder = withOwner(0, 0, S_IFDIR | 0755);
  const struct stat tmp = withOwner(0, 0, S_IFDIR | S_ISVTX | 0777);
  struct Case {
    struct stat file;
    struct stat folder;
    const char* expected;
  };
  const Case cases[] = {
      // Installed by root, or built by the user: loaded.
      {withOwner(0, 0, S_IFREG | 0644), installedFolder, ""},
      {withOwner(user, group, S_IFREG | 0755), withOwner(user, group, S_IFDIR | 0755), ""},
      // The user's own group may write (a user-private group, umask 002).
      {withOwner(user, group, S_IFREG | 0775), withOwner(user, group, S_IFDIR | 0775), ""},
      // The user's own file in a sticky folder as /tmp: nobody else can replace it.
      {withOwner(user, group, S_IFREG | 0644), tmp, ""},
      // Someone else's file, wherever it is.
      {withOwner(other, other, S_IFREG | 0644), tmp, "it belongs to user 1001"},
      {withOwner(other, other, S_IFREG | 0644), installedFolder, "it belongs to user 1001"},
      // Writable by others or by another group.
      {withOwner(0, 0, S_IFREG | 0646), installedFolder,
       "it can be written by other users (mode 0646)"},
      {withOwner(user, staff, S_IFREG | 0664), installedFolder,
       "it can be written by other users (mode 0664)"},
      // A folder in which others can put or replace files.
      {withOwner(user, group, S_IFREG | 0644), withOwner(user, group, S_IFDIR | 0777),
       "its folder can be written by other users (mode 0777)"},
      {withOwner(user, group, S_IFREG | 0644), withOwner(user, staff, S_IFDIR | 0775),
       "its folder can be written by other users (mode 0775)"},
      {withOwner(user, group, S_IFREG | 0644), withOwner(other, other, S_IFDIR | 0755),
       "its folder belongs to user 1001"},
      // Not a file.
      {withOwner(0, 0, S_IFDIR | 0755), installedFolder, "it is no regular file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whyModuleFileIsUnsafe(c.file, c.folder, user, group), c.expected)
        << "file " << c.file.st_uid << ":" << c.file.st_gid << " " << std::oct << c.file.st_mode
        << ", folder " << std::dec << c.folder.st_uid << ":" << c.folder.st_gid << " " << std::oct
        << c.folder.st_mode;
  }
}

}  // namespace
}  // namespace pellamorvint
