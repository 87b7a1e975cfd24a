#include "platform/window/window_module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/window/display_server.h"
#include "platform/window/window_module.h"

namespace pellamorvint {

namespace {

constexpr const char* moduleFileName = PELLAMORVINT_WINDOW_MODULE_FILE;
// The installed folder relative to the program's, as the build installs the two.
constexpr const char* moduleFolderFromProgram = PELLAMORVINT_WINDOW_MODULE_FOLDER_FROM_PROGRAM;
constexpr const char* modulePackage = PELLAMORVINT_WINDOW_PACKAGE;
constexpr const char* withoutWindow = "choose --display=terminal or --display=headless";

using BuildEntry = const PellamorvintWindowModuleBuild* (*)();
using ModuleEntry = const WindowModule* (*)();

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Written by someone other than `user` (or root): by its owner, a group not the user's own, or
// anyone.
std::string whyWritableByOthers(const struct stat& entry, uid_t user, gid_t group,
                                bool stickyFolder) {
  if (entry.st_uid != 0 && entry.st_uid != user)
    return "belongs to user " + std::to_string(entry.st_uid);
  if (stickyFolder && (entry.st_mode & S_ISVTX)) return {};
  if ((entry.st_mode & S_IWOTH) || ((entry.st_mode & S_IWGRP) && entry.st_gid != group))
    return "can be written by other users (mode " + octal(entry.st_mode) + ")";
  return {};
}

// The program's own file as the kernel knows it: no argv[0], no PATH, no current folder.
std::optional<std::filesystem::path> programFile(std::string& problem) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) {
    problem = "cannot tell where the program is (/proc/self/exe: " + error.message() +
              "), so its window module cannot be found; " + withoutWindow;
    return std::nullopt;
  }
  return path;
}

// The first candidate that is there, and why it may not be loaded (empty: it may).
struct FoundModule {
  std::filesystem::path file;
  std::string unsafe;
};

std::optional<FoundModule> findModule(const std::vector<std::filesystem::path>& candidates) {
  for (const std::filesystem::path& file : candidates) {
    struct stat fileFacts {};
    struct stat folderFacts {};
    if (stat(file.c_str(), &fileFacts) != 0) continue;
    if (stat(file.parent_path().c_str(), &folderFacts) != 0) continue;
    return FoundModule{file, whyModuleFileIsUnsafe(fileFacts, folderFacts, geteuid(), getegid())};
  }
  return std::nullopt;
}

// dlerror's text mostly starts with the file's name, which the line names already.
std::string loadError(const std::filesystem::path& file) {
  const char* error = dlerror();
  std::string text = error != nullptr ? error : "unknown error";
  const std::string prefix = file.string() + ": ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

struct LoadedModule {
  const WindowModule* module = nullptr;
  std::string problem;  // why there is none
};

LoadedModule refuse(std::string problem) {
  return LoadedModule{nullptr, std::move(problem)};
}

// Reads the module's build before anything else; only a module of this build is used.
LoadedModule loadFrom(const std::filesystem::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return refuse("cannot load the window module " + file.string() + ": " + loadError(file) +
                  "; reinstall the package " + modulePackage + ", or " + withoutWindow);
  }
  const auto buildEntry = reinterpret_cast<BuildEntry>(dlsym(handle, windowModuleBuildSymbol));
  const PellamorvintWindowModuleBuild* build = buildEntry ? buildEntry() : nullptr;
  if (build == nullptr || build->version == nullptr || build->interface == nullptr) {
    dlclose(handle);
    return refuse("the file " + file.string() + " is no window module of pellamorvint (it has no " +
                  windowModuleBuildSymbol + "); reinstall the package " + modulePackage + ", or " +
                  withoutWindow);
  }
  if (std::strcmp(build->version, PELLAMORVINT_VERSION) != 0 ||
      std::strcmp(build->interface, PELLAMORVINT_WINDOW_INTERFACE) != 0) {
    const std::string problem =
        "the window module " + file.string() + " is of another build of pellamorvint (" +
        build->version + ", interface " + build->interface + "; this program is " +
        PELLAMORVINT_VERSION + ", interface " + PELLAMORVINT_WINDOW_INTERFACE + "): install the " +
        modulePackage + " of this pellamorvint, or " + withoutWindow;
    dlclose(handle);
    return refuse(problem);
  }
  const auto moduleEntry = reinterpret_cast<ModuleEntry>(dlsym(handle, windowModuleSymbol));
  const WindowModule* module = moduleEntry ? moduleEntry() : nullptr;
  if (module == nullptr) {
    dlclose(handle);
    return refuse("the window module " + file.string() + " has no " + windowModuleSymbol +
                  "; reinstall the package " + modulePackage + ", or " + withoutWindow);
  }
  // Never closed: SDL keeps threads and handlers until the program ends.
  return LoadedModule{module, {}};
}

LoadedModule load() {
  std::string problem;
  const std::optional<std::filesystem::path> program = programFile(problem);
  if (!program) return refuse(problem);
  const std::vector<std::filesystem::path> candidates = windowModuleCandidates(*program);
  const std::optional<FoundModule> found = findModule(candidates);
  if (!found) {
    return refuse("the window display is not installed: there is no window module " +
                  candidates.back().string() + " (the package " + modulePackage + " brings it); " +
                  withoutWindow);
  }
  if (!found->unsafe.empty()) {
    return refuse("the window module " + found->file.string() + " is not loaded, as " +
                  found->unsafe + ": another user could have put it there; " + withoutWindow);
  }
  return loadFrom(found->file);
}

// Loaded once, at the first need; a module that failed to load is not tried again.
const LoadedModule& loadedModule() {
  static const LoadedModule loaded = load();
  return loaded;
}

}  // namespace

std::vector<std::filesystem::path> windowModuleCandidates(const std::filesystem::path& program) {
  const std::filesystem::path folder = program.parent_path();
  return {folder / moduleFileName,
          (folder / moduleFolderFromProgram / moduleFileName).lexically_normal()};
}

std::string whyModuleFileIsUnsafe(const struct stat& file, const struct stat& folder, uid_t user,
                                  gid_t group) {
  if (!S_ISREG(file.st_mode)) return "it is no regular file";
  if (std::string why = whyWritableByOthers(file, user, group, false); !why.empty())
    return "it " + why;
  if (std::string why = whyWritableByOthers(folder, user, group, true); !why.empty())
    return "its folder " + why;
  return {};
}

std::string windowModuleState() {
  std::string problem;
  const std::optional<std::filesystem::path> program = programFile(problem);
  if (!program) return "not installed";
  const std::optional<FoundModule> found = findModule(windowModuleCandidates(*program));
  return found && found->unsafe.empty() ? "loaded when used" : "not installed";
}

bool windowCanBeShown(std::string* whyNot) {
  std::string why = whyNoDisplayServerAnswers();
  if (why.empty()) {
    const LoadedModule& loaded = loadedModule();
    if (loaded.module != nullptr && loaded.module->displayAnswers(&why)) return true;
    if (loaded.module == nullptr) why = loaded.problem;
  }
  if (whyNot != nullptr) *whyNot = why;
  return false;
}

WindowScreen openWindow(std::string& problem) {
  const LoadedModule& loaded = loadedModule();
  if (loaded.module == nullptr) {
    problem = loaded.problem;
    return {};
  }
  const WindowModuleScreen screen = loaded.module->open();
  return WindowScreen{std::unique_ptr<Display>(screen.display), screen.keyboard};
}

}  // namespace pellamorvint
