/*
 * Opens the file first and then judges it by its descriptor, so that the file checked is the very
 * one read, even if the path is changed meanwhile. After a successful open, each outcome runs
 * through the one close at the end, and error alone decides there between text and nothing; it
 * must therefore be empty when readPrivateFile is called.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pellamorvint {

namespace {

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the opened file may not hold a secret; empty when it may.
std::string unsafeBecause(const struct stat& facts, const std::string& path) {
  if (!S_ISREG(facts.st_mode)) return path + " is not a regular file";
  if (facts.st_uid != geteuid()) return path + " belongs to another user";
  // Any bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600 and 0400 leave
  // 0.
  if ((facts.st_mode & 077) != 0) {
    return path + " can be read or written by others than its owner (mode " +
           modeText(facts.st_mode) + "): make it private with chmod 600 " + path;
  }
  return {};
}

}  // namespace

std::optional<std::string> readPrivateFile(const std::string& path, const std::string& option,
                                           std::size_t longest, std::string& error) {
  // O_NONBLOCK: a FIFO at the path is refused below instead of waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = option + "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat facts {};
  std::string text;
  if (fstat(fd, &facts) != 0) {
    error = option + "cannot look at " + path + ": " + std::strerror(errno);
  } else if (std::string why = unsafeBecause(facts, path); !why.empty()) {
    error = option + why;
  } else {
    // The extra byte tells a file of exactly the longest size from a longer one without reading
    // the rest: with longest 4, a fifth byte ends the loop and sets the error. An empty file gives
    // an empty text, not a failure.
    std::vector<char> buffer(longest + 1);
    ssize_t got = 0;
    while (text.size() <= longest && (got = read(fd, buffer.data(), buffer.size())) > 0)
      text.append(buffer.data(), static_cast<std::size_t>(got));
    if (got < 0) error = option + "cannot read " + path + ": " + std::strerror(errno);
    if (text.size() > longest)
      error = option + path + " is longer than " + std::to_string(longest) + " bytes";
  }
  close(fd);
  if (!error.empty()) return std::nullopt;
  return text;
}

}  // namespace pellamorvint
