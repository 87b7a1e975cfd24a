#include "platform/mqtt/mqtt_credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pellamorvint {

namespace {

constexpr std::size_t longestFile = 4096;

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why the opened file may not hold a password; empty when it may.
std::string unsafeBecause(const struct stat& facts, const std::string& path) {
  if (!S_ISREG(facts.st_mode)) return path + " is not a regular file";
  if (facts.st_uid != geteuid()) return path + " belongs to another user";
  if ((facts.st_mode & 077) != 0) {
    return path + " can be read or written by others than its owner (mode " +
           modeText(facts.st_mode) + "): make it private with chmod 600 " + path;
  }
  return {};
}

std::string withoutLineEnd(std::string line) {
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::optional<MqttCredentials> fromFile(const std::string& path, std::string& error) {
  const std::string option = "--mqtt-credentials: ";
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
    char buffer[longestFile + 1];
    ssize_t got = 0;
    while (text.size() <= longestFile && (got = read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    if (got < 0) error = option + "cannot read " + path + ": " + std::strerror(errno);
    if (text.size() > longestFile)
      error = option + path + " is longer than " + std::to_string(longestFile) + " bytes";
  }
  close(fd);
  if (!error.empty()) return std::nullopt;

  const std::size_t firstEnd = text.find('\n');
  MqttCredentials credentials;
  credentials.user = withoutLineEnd(text.substr(0, firstEnd));
  if (firstEnd != std::string::npos && firstEnd + 1 < text.size()) {
    const std::size_t secondEnd = text.find('\n', firstEnd + 1);
    credentials.password = withoutLineEnd(text.substr(firstEnd + 1, secondEnd - (firstEnd + 1)));
  }
  if (credentials.user.empty()) {
    error = option + "the first line of " + path + " (the user) is empty";
    return std::nullopt;
  }
  return credentials;
}

}  // namespace

std::optional<MqttCredentials> readMqttCredentials(const std::optional<std::string>& file,
                                                   const Environment& environment,
                                                   std::string& error) {
  if (file) return fromFile(*file, error);
  const char* user = environment("PELLAMORVINT_MQTT_USER");
  const char* password = environment("PELLAMORVINT_MQTT_PASSWORD");
  if (user == nullptr || *user == '\0') {
    if (password != nullptr)
      error = "PELLAMORVINT_MQTT_PASSWORD goes with PELLAMORVINT_MQTT_USER, which is not set";
    return std::nullopt;
  }
  MqttCredentials credentials{user, std::nullopt};
  if (password != nullptr) credentials.password = password;
  return credentials;
}

}  // namespace pellamorvint
