/*
 * Picks the control socket's path and vets the folder for it; the choice and the making share one
 * check, whose empty string means yes.
 */
#include "app/control_socket_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pellamorvint {

std::string defaultControlSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && whyNoPrivateFolder(runtime).empty())
    return std::string(runtime) + "/" + controlSocketName;
  return "/tmp/pellamorvint-" + std::to_string(geteuid()) + "/" + controlSocketName;
}

std::string whyNoPrivateFolder(const std::string& folder) {
  struct stat facts {};
  // lstat does not follow a link, so even a link to a good folder fails the S_ISDIR test below.
  if (lstat(folder.c_str(), &facts) != 0) return folder + ": " + std::strerror(errno);
  if (!S_ISDIR(facts.st_mode)) return folder + " is no folder";
  if (facts.st_uid != geteuid()) return folder + " belongs to another user";
  // Mode 0750 leaves 0050 here and is refused; 0700 leaves 0 and passes.
  if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0) return folder + " is open to other users";
  return {};
}

std::string makePrivateFolder(const std::string& folder) {
  // mkdir applies the umask, which can only take permissions away from 0700.
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return "--control=unix: cannot make " + folder + ": " + std::strerror(errno) +
           "; give the socket a path with --control=unix:PATH";
  }
  // After EEXIST the folder may be anyone's, so it must pass the same check as a new one.
  if (std::string why = whyNoPrivateFolder(folder); !why.empty()) {
    return "--control=unix: " + why + ", so the socket does not go there; remove it, or give " +
           "the socket a path with --control=unix:PATH";
  }
  return {};
}

}  // namespace pellamorvint
