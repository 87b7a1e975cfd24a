#include "platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/module_entry.h"

namespace pellamorvint {

namespace {

// The installed folder relative to the program's, as the build installs the two.
constexpr const char* moduleFolderFromProgram = PELLAMORVINT_MODULE_FOLDER_FROM_PROGRAM;

using BuildEntry = const PellamorvintModuleBuild* (*)();
using ModuleEntry = const void* (*)();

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

std::string noun(const ModuleFacts& module) {
  return std::string(module.name) + " module";
}

// The line's end after a sentence that the user can act on: "; choose --display=terminal ...".
std::string orElse(const ModuleFacts& module, const char* joint) {
  return *module.otherwise ? joint + std::string(module.otherwise) : std::string();
}

std::string reinstall(const ModuleFacts& module) {
  return "; reinstall the package " + std::string(module.package) + orElse(module, ", or ");
}

// The program's own file as the kernel knows it: no argv[0], no PATH, no current folder.
std::optional<std::filesystem::path> programFile(const ModuleFacts& module, std::string& problem) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !path.is_absolute()) {
    problem = "cannot tell where the program is (/proc/self/exe: " + error.message() +
              "), so its " + noun(module) + " cannot be found" + orElse(module, "; ");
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

LoadedModule refuse(std::string problem) {
  return LoadedModule{nullptr, std::move(problem)};
}

// Reads the module's build before anything else; only a module of this build is used.
LoadedModule loadFrom(const ModuleFacts& module, const std::filesystem::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    return refuse(moduleLoadProblem(module, file, error != nullptr ? error : "unknown error"));
  }
  const auto buildEntry = reinterpret_cast<BuildEntry>(dlsym(handle, moduleBuildSymbol));
  const PellamorvintModuleBuild* build = buildEntry ? buildEntry() : nullptr;
  if (build == nullptr || build->version == nullptr || build->interface == nullptr) {
    dlclose(handle);
    return refuse("the file " + file.string() + " is no " + noun(module) +
                  " of pellamorvint (it has no " + moduleBuildSymbol + ")" + reinstall(module));
  }
  if (std::strcmp(build->version, PELLAMORVINT_VERSION) != 0 ||
      std::strcmp(build->interface, module.interface) != 0) {
    const std::string problem =
        "the " + noun(module) + " " + file.string() + " is of another build of pellamorvint (" +
        build->version + ", interface " + build->interface + "; this program is " +
        PELLAMORVINT_VERSION + ", interface " + module.interface + "): install the " +
        module.package + " of this pellamorvint" + orElse(module, ", or ");
    dlclose(handle);
    return refuse(problem);
  }
  const auto moduleEntry = reinterpret_cast<ModuleEntry>(dlsym(handle, moduleSymbol));
  const void* offered = moduleEntry ? moduleEntry() : nullptr;
  if (offered == nullptr) {
    dlclose(handle);
    return refuse("the " + noun(module) + " " + file.string() + " has no " + moduleSymbol +
                  reinstall(module));
  }
  // Never closed: the libraries behind it may keep threads and handlers until the program ends.
  return LoadedModule{offered, {}};
}

}  // namespace

std::vector<std::filesystem::path> moduleCandidates(const std::filesystem::path& program,
                                                    const std::string& file) {
  const std::filesystem::path folder = program.parent_path();
  return {folder / file, (folder / moduleFolderFromProgram / file).lexically_normal()};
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

std::string moduleLoadProblem(const ModuleFacts& module, const std::filesystem::path& file,
                              const std::string& error) {
  // dlerror's text starts with the name of the file that failed: the module's own, which the
  // line names already, or that of a library it needs. The module was linked with every symbol
  // defined, so one undefined now is missing from the library it found, an older one.
  const std::string prefix = file.string() + ": ";
  const bool moduleItself = error.starts_with(prefix);
  const std::string why = moduleItself ? error.substr(prefix.size()) : error;
  const bool libraryAtFault = !moduleItself || why.starts_with("undefined symbol: ");
  const std::string start = "cannot load the " + noun(module) + " " + file.string();
  if (!libraryAtFault || !*module.libraryPackage) return start + ": " + why + reinstall(module);
  return start + ", as a library it needs is missing or too old (" + why + "); the package " +
         module.libraryPackage + " brings it" + orElse(module, ", or ");
}

LoadedModule loadModule(const ModuleFacts& module) {
  std::string problem;
  const std::optional<std::filesystem::path> program = programFile(module, problem);
  if (!program) return refuse(problem);
  const std::vector<std::filesystem::path> candidates = moduleCandidates(*program, module.file);
  const std::optional<FoundModule> found = findModule(candidates);
  if (!found) {
    return refuse(std::string(module.purpose) + " is not installed: there is no " + noun(module) +
                  " " + candidates.back().string() + " (the package " + module.package +
                  " brings it)" + orElse(module, "; "));
  }
  if (!found->unsafe.empty()) {
    return refuse("the " + noun(module) + " " + found->file.string() + " is not loaded, as " +
                  found->unsafe + ": another user could have put it there" + orElse(module, "; "));
  }
  return loadFrom(module, found->file);
}

std::string moduleState(const ModuleFacts& module) {
  std::string problem;
  const std::optional<std::filesystem::path> program = programFile(module, problem);
  if (!program) return "not installed";
  const std::optional<FoundModule> found = findModule(moduleCandidates(*program, module.file));
  return found && found->unsafe.empty() ? "loaded when used" : "not installed";
}

}  // namespace pellamorvint
