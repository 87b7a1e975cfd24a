#pragma once
// The program's modules: small shared objects of the program's own build, one per back-end that
// needs a library of the system (the window with SDL2 and Xlib, libpng for the screenshot,
// libserialport, libftdi1, libmosquitto), loaded with dlopen the first time the back-end is
// used and kept until the program ends. Each module is linked normally against its library, so
// that the linker binds the library's versioned symbols and dpkg-shlibdeps reads the
// dependency off the module; the program links none of them, so a run without the back-end
// maps none of them, nor what stands behind them (libusb, OpenSSL, zlib, X11, ...).
//
// Where a module is looked for, in this order, and nowhere else:
// - beside the program (the build tree builds them into one folder, so it runs uninstalled);
// - in the installed folder, relative to the program's own: <bin>/../lib/<triplet>/pellamorvint
//   for /usr as for `make install PREFIX=$HOME/.local`.
// The program's folder is the kernel's (/proc/self/exe), never argv[0]; no search path, no
// current folder and no environment variable can name another file, so no other user can plant
// a library where the program loads one. A module file or folder that another user could have
// written is refused, and so is a module of another build (module_entry.h).
//
// Supports: a missing module, a library missing behind it, a broken, foreign or unsafe module,
// each told in one line that names the file, why, and the Debian package that brings it.
// Does not support: unloading a module (SDL and libusb keep threads and handlers to the end).

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pellamorvint {

// What the program knows of one of its modules, from the build.
struct ModuleFacts {
  const char* name;            // "window": the "window module" in the messages
  const char* file;            // its file's name, "pellamorvint-window.so"
  const char* purpose;         // what is missing without it: "the window display"
  const char* package;         // the Debian package that installs the module
  const char* libraryPackage;  // the package of the library it links, or "" (the module's own)
  const char* interface;       // the fingerprint of the build (module_entry.h)
  const char* otherwise;       // what the user can do without it, or ""
};

// What the module offers (its pellamorvint_module()), or nullptr and the line that says why.
struct LoadedModule {
  const void* offered = nullptr;
  std::string problem;
};

// Finds, checks and loads the module; call it once and keep what it gives.
LoadedModule loadModule(const ModuleFacts& module);

// For --version: "loaded when used" where the module is found, else "not installed".
std::string moduleState(const ModuleFacts& module);

// The files looked at, in order, for the module file `file` of the program at `program` (an
// absolute path).
std::vector<std::filesystem::path> moduleCandidates(const std::filesystem::path& program,
                                                    const std::string& file);

// Empty when a module file may be loaded by `user` (whose own group is `group`); else why not,
// as "its folder can be written by other users (mode 0777)": it, or its folder, could have been
// written by someone else. A file belongs to root or to the user and is writable by nobody
// else; its folder likewise, unless it is sticky (as /tmp), where only a file's owner can
// replace it.
std::string whyModuleFileIsUnsafe(const struct stat& file, const struct stat& folder, uid_t user,
                                  gid_t group);

// The line for a module whose dlopen failed with `error` (dlerror's text): a library that the
// module needs and that is missing, or too old, is the library package's to bring; anything
// else wrong with the module file is its own package's.
std::string moduleLoadProblem(const ModuleFacts& module, const std::filesystem::path& file,
                              const std::string& error);

}  // namespace pellamorvint
