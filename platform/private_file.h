#pragma once
// A secret kept in a file that only its owner can read: the MQTT broker's password, the web
// page's access token. The file is refused, and never read, unless it is a regular file of this
// user that nobody else can read or write; so a secret left readable is found, not used.

#include <cstddef>
#include <optional>
#include <string>

namespace pellamorvint {

// The file's text, at most `longest` bytes; nothing, and `error` (starting with `option`, as
// "--mqtt-credentials: ") saying why, when it cannot be read or is not private.
std::optional<std::string> readPrivateFile(const std::string& path, const std::string& option,
                                           std::size_t longest, std::string& error);

}  // namespace pellamorvint
