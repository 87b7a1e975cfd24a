#pragma once
// The window back-end as the program reaches it: from its module (window_module.h), loaded the
// first time a window is asked for, or when --display=auto has found a display server, and kept
// until the program ends. The program links neither SDL nor Xlib.
//
// Where the module is looked for, in this order, and nowhere else:
// - beside the program (the build tree builds the two into one folder, so it runs uninstalled);
// - in the installed folder, relative to the program's own: <bin>/../lib/<triplet>/pellamorvint
//   for /usr as for `make install PREFIX=$HOME/.local`.
// The program's folder is the kernel's (/proc/self/exe), never argv[0]; no search path, no
// current folder and no environment variable can name another file, so no other user can plant
// a library where the program loads one. A module file or folder that another user could have
// written is refused, and so is a module of another build.
//
// Supports: a missing or broken module told apart in one line that names the file, why, and the
// package that brings it; --display=window then fails as a display that cannot start does, and
// --display=auto goes on to the terminal.
// Does not support: unloading the module (SDL keeps threads and handlers to the end), or a
// module anywhere but the two places above.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controller/keyboard.h"
#include "screen/display.h"

namespace pellamorvint {

// Whether a window can be shown here, for --display=auto: a display server named and answering
// on its socket (found without loading anything), then the module loaded and SDL's own probe.
// If not, and `whyNot` is given, why not, in words for the user.
bool windowCanBeShown(std::string* whyNot = nullptr);

// The window display with its keyboard (one object); no display, and `problem` set, when the
// module cannot be loaded.
struct WindowScreen {
  std::unique_ptr<Display> display;
  Keyboard* keyboard = nullptr;
};
WindowScreen openWindow(std::string& problem);

// For --version: "loaded when used" where the module is found, else "not installed".
std::string windowModuleState();

// The files looked at, in order, for the program at `program` (an absolute path).
std::vector<std::filesystem::path> windowModuleCandidates(const std::filesystem::path& program);

// Empty when a module file may be loaded by `user` (whose own group is `group`); else why not,
// as "its folder can be written by other users (mode 0777)": it, or its folder, could have been
// written by someone else. A file belongs to root or to the
// user and is writable by nobody else; its folder likewise, unless it is sticky (as /tmp),
// where only a file's owner can replace it.
std::string whyModuleFileIsUnsafe(const struct stat& file, const struct stat& folder, uid_t user,
                                  gid_t group);

}  // namespace pellamorvint
