/*
 * Answers questions about a device node from stat, access and /proc. find follows the links and
 * gives the path that the other two methods expect; holder looks for a lock first and then for an
 * open descriptor, both by way of processName. Nothing is kept between calls, so an answer holds
 * only for the moment it was taken.
 */
#include "platform/serial/device_nodes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace pellamorvint {
namespace {

std::string processName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  // The name is empty when the process has ended meanwhile or its entry cannot be read; the number
  // alone is then returned.
  return name.empty() ? pid : pid + " (" + name + ")";
}

// A flock on the node, from /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:85 0 EOF", the
// file named by its file system's device (major and minor in hex) and its inode.
std::string lockHolder(const struct stat& facts) {
  std::ifstream locks("/proc/locks");
  const std::string own = std::to_string(getpid());
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // The file's field is found by its shape, two hex numbers and a decimal one joined by colons,
    // and the word before it is the process number. Starting at 1 keeps words[i - 1] valid.
    for (std::size_t i = 1; i < words.size(); ++i) {
      unsigned fileMajor = 0;
      unsigned fileMinor = 0;
      unsigned long inode = 0;
      char separator1 = 0;
      char separator2 = 0;
      std::istringstream parts(words[i]);
      parts >> std::hex >> fileMajor >> separator1 >> fileMinor >> separator2 >> std::dec >> inode;
      if (!parts || separator1 != ':' || separator2 != ':') continue;
      // st_dev, the file system that holds the node, is what the lock table names; the device's
      // own number is st_rdev, which find uses.
      if (fileMajor == major(facts.st_dev) && fileMinor == minor(facts.st_dev) &&
          inode == facts.st_ino && words[i - 1] != own) {
        return processName(words[i - 1]);
      }
    }
  }
  return {};
}

// A process with the node open, among those whose open files this user may see.
std::string openedBy(const std::string& path) {
  std::error_code error;
  const std::string own = std::to_string(getpid());
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    // Entries of /proc that are not all digits are no processes. This program is passed over, as
    // it is in lockHolder, so that its own open port does not count as another's.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == own) continue;
    std::error_code unseen;
    // A process whose fd directory may not be read, or that has just ended, sets unseen and gives
    // an empty loop, so the search goes on with the next one.
    for (const auto& descriptor :
         std::filesystem::directory_iterator(process.path() / "fd", unseen)) {
      std::error_code gone;
      // The link's target is compared as text, so path must be the resolved node: a by-id name
      // would not match.
      if (std::filesystem::read_symlink(descriptor.path(), gone) == path) return processName(pid);
    }
  }
  return {};
}

}  // namespace

DeviceNodes::Node SystemDeviceNodes::find(const std::string& device) {
  Node node;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::canonical(device, error);
  struct stat facts {};
  if (error) {
    node.error = error.value();
    return node;
  }
  if (stat(path.c_str(), &facts) != 0) {
    node.error = errno;
    return node;
  }
  node.path = path.string();
  node.characterDevice = S_ISCHR(facts.st_mode);
  node.major = major(facts.st_rdev);
  node.minor = minor(facts.st_rdev);
  return node;
}

bool SystemDeviceNodes::mayReadAndWrite(const std::string& path) {
  return access(path.c_str(), R_OK | W_OK) == 0;
}

std::string SystemDeviceNodes::holder(const std::string& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return {};
  // The lock table can name a process whose open files this user may not see, and it is one file
  // to read instead of a walk over all processes.
  if (std::string locked = lockHolder(facts); !locked.empty()) return locked;
  return openedBy(path);
}

bool isPseudoTerminal(const DeviceNodes::Node& node) {
  if (!node.characterDevice) return false;
  return (node.major >= 136 && node.major <= 143) || node.major == 3 ||
         (node.major == 5 && node.minor == 2);
}

}  // namespace pellamorvint
