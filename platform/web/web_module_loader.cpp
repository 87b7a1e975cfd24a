#include "platform/web/web_module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace pellamorvint {

namespace {

constexpr const char* moduleFileName = PELLAMORVINT_WEB_MODULE_FILE;
constexpr const char* moduleFolderFromProgram = PELLAMORVINT_WEB_MODULE_FOLDER_FROM_PROGRAM;
constexpr const char* modulePackage = PELLAMORVINT_WEB_PACKAGE;

using BuildEntry = const PellamorvintWebModuleBuild* (*)();
using ModuleEntry = const WebModule* (*)();

std::vector<std::filesystem::path> candidates() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  const std::filesystem::path folder = program.parent_path();
  return {folder / moduleFileName,
          (folder / moduleFolderFromProgram / moduleFileName).lexically_normal()};
}

// Written by nobody but root and this user: the file, and its folder unless that is sticky.
bool writableByOthers(const struct stat& entry, bool stickyFolder) {
  if (entry.st_uid != 0 && entry.st_uid != geteuid()) return true;
  if (stickyFolder && (entry.st_mode & S_ISVTX)) return false;
  return (entry.st_mode & S_IWOTH) || ((entry.st_mode & S_IWGRP) && entry.st_gid != getegid());
}

struct Found {
  std::filesystem::path file;
  bool safe = false;
};

std::optional<Found> find() {
  for (const std::filesystem::path& file : candidates()) {
    struct stat facts {};
    struct stat folder {};
    if (stat(file.c_str(), &facts) != 0 || stat(file.parent_path().c_str(), &folder) != 0) continue;
    return Found{file, S_ISREG(facts.st_mode) && !writableByOthers(facts, false) &&
                           !writableByOthers(folder, true)};
  }
  return std::nullopt;
}

const WebModule* load(std::string& problem) {
  const std::string instead =
      "; reinstall the package " + std::string(modulePackage) + ", or run without --web";
  const std::optional<Found> found = find();
  if (!found) {
    problem = std::string("the web page is not installed: there is no module ") + moduleFileName +
              " beside the program or in its library folder" + instead;
    return nullptr;
  }
  if (!found->safe) {
    problem = "the web module " + found->file.string() +
              " is not loaded, as another user could have written it or its folder" + instead;
    return nullptr;
  }
  void* handle = dlopen(found->file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    problem = "cannot load the web module " + found->file.string() + ": " +
              (why != nullptr ? why : "unknown error") + instead;
    return nullptr;
  }
  const auto buildEntry = reinterpret_cast<BuildEntry>(dlsym(handle, webModuleBuildSymbol));
  const PellamorvintWebModuleBuild* build = buildEntry ? buildEntry() : nullptr;
  const auto moduleEntry = reinterpret_cast<ModuleEntry>(dlsym(handle, webModuleSymbol));
  if (build == nullptr || build->version == nullptr || build->interface == nullptr ||
      std::strcmp(build->version, PELLAMORVINT_VERSION) != 0 ||
      std::strcmp(build->interface, PELLAMORVINT_WEB_INTERFACE) != 0 || moduleEntry == nullptr) {
    problem = "the file " + found->file.string() +
              " is no web module of this build of pellamorvint (" + PELLAMORVINT_VERSION +
              ", interface " + PELLAMORVINT_WEB_INTERFACE + ")" + instead;
    dlclose(handle);
    return nullptr;
  }
  // Never closed: the server's thread runs from its code until the run ends.
  return moduleEntry();
}

}  // namespace

const WebModule* loadWebModule(std::string& problem) {
  static std::string whyNot;
  static const WebModule* const module = load(whyNot);
  if (module == nullptr) problem = whyNot;
  return module;
}

std::string webModuleState() {
  const std::optional<Found> found = find();
  return found && found->safe ? "loaded when used" : "not installed";
}

}  // namespace pellamorvint
