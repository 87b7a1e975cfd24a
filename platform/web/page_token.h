#pragma once
// The page's access token: what every request must carry where the page can be reached from
// other machines (any address but the loopback or a Unix socket), and, with --web-token=FILE,
// everywhere. The page asks for it once (the browser's own prompt for a password: any user
// name, the token as the password) and keeps it in a cookie that no script can read; it is
// never part of a URL, which proxies and browsers write into logs and histories.
//
// - --web-token=FILE: the first line of a file that only its owner can read, at least
//   minimumTokenLength characters, all printable ASCII but blanks.
// - Otherwise, where a token is needed, one is made at the start from 128 random bits and
//   written to $XDG_RUNTIME_DIR/pellamorvint-web-token (mode 0600, replaced at every start);
//   the program prints it once.

#include <cstddef>
#include <optional>
#include <string>

namespace pellamorvint {

inline constexpr std::size_t minimumTokenLength = 16;
inline constexpr const char* generatedTokenFileName = "pellamorvint-web-token";

// The token of --web-token=FILE, or nothing and `error` saying why.
std::optional<std::string> readPageToken(const std::string& path, std::string& error);

struct GeneratedToken {
  std::string token;
  std::string file;  // where it was written
};
// A new token written into `runtimeFolder` (XDG_RUNTIME_DIR; empty when it is not set), or
// nothing and `error` saying why: the folder must be the user's own and private.
std::optional<GeneratedToken> generatePageToken(const std::string& runtimeFolder,
                                                std::string& error);

}  // namespace pellamorvint
