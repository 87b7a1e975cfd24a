#pragma once
// The broker's user and password, from where `ps` cannot show them: a file that only its owner
// can read (--mqtt-credentials=FILE: the user on the first line, the password on the second), or
// the environment (PELLAMORVINT_MQTT_USER, PELLAMORVINT_MQTT_PASSWORD), which the kernel shows
// only to the process's own user. No message ever holds the password, nor the file's text.

#include <functional>
#include <optional>
#include <string>

namespace pellamorvint {

struct MqttCredentials {
  std::string user;
  std::optional<std::string> password;  // none: the user alone
};

// getenv(3), or the tests' own.
using Environment = std::function<const char*(const char* name)>;

// From the file when one is named, else from the environment; nothing, with error empty, when
// neither gives a user. A file is refused (error says why) unless it is a regular file of the
// user's own that nobody else can read or write, as ssh does with its keys.
std::optional<MqttCredentials> readMqttCredentials(const std::optional<std::string>& file,
                                                   const Environment& environment,
                                                   std::string& error);

}  // namespace pellamorvint
