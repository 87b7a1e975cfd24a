// Where the program looks for its modules, which module files it refuses to load, and what it
// says when one cannot be loaded.

#include "platform/module_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pellamorvint {
namespace {

// Beside the program, then in the installed folder of whatever prefix the program is in: the
// two places and no other, whatever the current folder or the environment say.
TEST(ModuleLoader, LooksBesideTheProgramThenInTheInstalledFolderOfItsPrefix) {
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
  for (const Case& c : cases)
    EXPECT_EQ(moduleCandidates(c.program, "pellamorvint-window.so"), c.expected) << c.program;
}

struct stat withOwner(uid_t owner, gid_t group, mode_t mode) {
  struct stat facts {};
  facts.st_uid = owner;
  facts.st_gid = group;
  facts.st_mode = mode;
  return facts;
}

TEST(ModuleLoader, RefusesAModuleThatAnotherUserCouldHaveWritten) {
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

// dlerror's text as glibc words it: a library that the module needs is missing or too old (the
// library's package brings the one it needs: a file not found, a symbol version or a symbol
// missing), or the module file itself is wrong (its own package's). The window's package
// brings SDL2 and Xlib with it, so it names that one.
TEST(ModuleLoader, AModuleThatCannotBeLoadedNamesThePackageThatMendsIt) {
  constexpr ModuleFacts png{"png",
                            "pellamorvint-png.so",
                            "the PNG screenshot",
                            "pellamorvint",
                            "libpng16-16",
                            "0123456789abcdef",
                            ""};
  constexpr ModuleFacts unknownLibrary{
      "png", "pellamorvint-png.so", "the PNG screenshot", "pellamorvint", "", "0123456789abcdef",
      ""};
  constexpr ModuleFacts window{"window",
                               "pellamorvint-window.so",
                               "the window display",
                               "pellamorvint-window",
                               "",
                               "0123456789abcdef",
                               "choose --display=terminal or --display=headless"};
  const std::string pngFile = "/usr/lib/x86_64-linux-gnu/pellamorvint/pellamorvint-png.so";
  const std::string windowFile = "/usr/lib/x86_64-linux-gnu/pellamorvint/pellamorvint-window.so";
  struct Case {
    const ModuleFacts& module;
    std::string file;
    std::string error;
    std::string expected;
  };
  const Case cases[] = {
      {png, pngFile, "libpng16.so.16: cannot open shared object file: No such file or directory",
       "cannot load the png module " + pngFile +
           ", as a library it needs is missing or too old (libpng16.so.16: cannot open shared "
           "object file: No such file or directory); the package libpng16-16 brings it"},
      {png, pngFile,
       "/lib/x86_64-linux-gnu/libpng16.so.16: version `PNG16_9' not found (required by " + pngFile +
           ")",
       "cannot load the png module " + pngFile +
           ", as a library it needs is missing or too old (/lib/x86_64-linux-gnu/libpng16.so.16: "
           "version `PNG16_9' not found (required by " +
           pngFile + ")); the package libpng16-16 brings it"},
      // An unversioned library older than the one the module was built against.
      {png, pngFile, pngFile + ": undefined symbol: png_set_longjmp_fn",
       "cannot load the png module " + pngFile +
           ", as a library it needs is missing or too old (undefined symbol: png_set_longjmp_fn); "
           "the package libpng16-16 brings it"},
      {png, pngFile, pngFile + ": invalid ELF header",
       "cannot load the png module " + pngFile +
           ": invalid ELF header; reinstall the package pellamorvint"},
      {unknownLibrary, pngFile, "libpng16.so.16: cannot open shared object file: No such file",
       "cannot load the png module " + pngFile +
           ": libpng16.so.16: cannot open shared object file: No such file; reinstall the "
           "package pellamorvint"},
      {window, windowFile, "libSDL2-2.0.so.0: cannot open shared object file: No such file",
       "cannot load the window module " + windowFile +
           ": libSDL2-2.0.so.0: cannot open shared object file: No such file; reinstall the "
           "package pellamorvint-window, or choose --display=terminal or --display=headless"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(moduleLoadProblem(c.module, c.file, c.error), c.expected) << c.error;
}

}  // namespace
}  // namespace pellamorvint
