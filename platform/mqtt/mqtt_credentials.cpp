/*
 * Takes the broker's credentials from one source at a time: a named file decides alone, even when
 * it yields nothing, and the environment is read only without one. Both paths return nothing
 * unless they find a non-empty user.
 */
#include "platform/mqtt/mqtt_credentials.h"

#include "platform/private_file.h"

namespace pellamorvint {

namespace {

constexpr std::size_t longestFile = 4096;

std::string withoutLineEnd(std::string line) {
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::optional<MqttCredentials> fromFile(const std::string& path, std::string& error) {
  const std::optional<std::string> read =
      readPrivateFile(path, "--mqtt-credentials: ", longestFile, error);
  if (!read) return std::nullopt;
  const std::string& text = *read;
  const std::size_t firstEnd = text.find('\n');
  MqttCredentials credentials;
  // Without a line end firstEnd is npos, and substr() then takes the whole text as the user.
  credentials.user = withoutLineEnd(text.substr(0, firstEnd));
  // The npos test comes first because npos + 1 wraps to 0. "u\n" leaves the password unset, while
  // "u\n\n" sets it to an empty string.
  if (firstEnd != std::string::npos && firstEnd + 1 < text.size()) {
    const std::size_t secondEnd = text.find('\n', firstEnd + 1);
    credentials.password = withoutLineEnd(text.substr(firstEnd + 1, secondEnd - (firstEnd + 1)));
  }
  if (credentials.user.empty()) {
    error = "--mqtt-credentials: the first line of " + path + " (the user) is empty";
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
  // An empty variable counts as no user, which is an error only when a password is set as well.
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
