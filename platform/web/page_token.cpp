/*
 * Gets the page's access token in one of two ways: from the first line of a private file, or from
 * fresh random bytes that are then written to a file in the runtime folder. Both ways return
 * nothing on failure and leave the reason in `error`. Nothing is printed here, so showing the
 * token or the message is up to the caller.
 */
#include "platform/web/page_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/private_file.h"

namespace pellamorvint {

namespace {

constexpr std::size_t longestTokenFile = 4096;
constexpr std::size_t randomBytes = 16;

// Bytes outside ASCII fail on either kind of char: they are negative where it is signed, and above
// 126 where it is not.
bool isTokenCharacter(char character) {
  return character > ' ' && character < 127;
}

// Loops because getrandom can be interrupted by a signal or return fewer bytes than asked. `bytes`
// must not exceed the 64 of the buffer. Each byte becomes two digits, high half first, so 16 bytes
// give 32 characters, which is above minimumTokenLength.
std::optional<std::string> randomHex(std::size_t bytes, std::string& error) {
  unsigned char random[64];
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t more = getrandom(random + got, bytes - got, 0);
    if (more < 0 && errno == EINTR) continue;
    if (more < 0) {
      error = std::string("cannot make the page's access token: ") + std::strerror(errno);
      return std::nullopt;
    }
    got += static_cast<std::size_t>(more);
  }
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t index = 0; index < bytes; ++index) {
    text += digits[random[index] >> 4];
    text += digits[random[index] & 15];
  }
  return text;
}

}  // namespace

std::optional<std::string> readPageToken(const std::string& path, std::string& error) {
  const std::string option = "--web-token: ";
  std::optional<std::string> text = readPrivateFile(path, option, longestTokenFile, error);
  if (!text) return std::nullopt;
  // Without a newline, find gives npos and the whole text is the token.
  std::string token = text->substr(0, text->find('\n'));
  // A file with CRLF line ends would otherwise leave a carriage return in the token, and the
  // character check would refuse it.
  if (token.ends_with('\r')) token.pop_back();
  if (token.size() < minimumTokenLength) {
    error = option + "the first line of " + path + " holds no token of at least " +
            std::to_string(minimumTokenLength) + " characters";
    return std::nullopt;
  }
  for (const char character : token) {
    if (!isTokenCharacter(character)) {
      error = option + "the token in " + path +
              " may hold printable ASCII characters only, and no blanks";
      return std::nullopt;
    }
  }
  return token;
}

std::optional<GeneratedToken> generatePageToken(const std::string& runtimeFolder,
                                                std::string& error) {
  const std::string instead = "; or give the token with --web-token=FILE";
  if (runtimeFolder.empty()) {
    error =
        "the page on this address needs an access token, and there is no runtime folder "
        "to keep one in (XDG_RUNTIME_DIR is not set)" +
        instead;
    return std::nullopt;
  }
  struct stat folder {};
  // The mask 077 covers all rights of group and others: mode 0700 passes, 0750 does not.
  if (stat(runtimeFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != geteuid() || (folder.st_mode & 077) != 0) {
    error = "the runtime folder " + runtimeFolder +
            " (XDG_RUNTIME_DIR) is not a folder that only this user can use" + instead;
    return std::nullopt;
  }
  std::optional<std::string> token = randomHex(randomBytes, error);
  if (!token) return std::nullopt;
  GeneratedToken made{*token, runtimeFolder + "/" + generatedTokenFileName};
  // A new file each time, private from the start: whatever was at the path goes first, and
  // O_EXCL with O_NOFOLLOW makes sure that no link planted there is followed.
  unlink(made.file.c_str());
  const int fd =
      open(made.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string line = made.token + "\n";
  // A short write counts as a failure, so no cut-off token is returned. The message is built
  // before close, which could change errno.
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    error = "cannot write the page's access token to " + made.file + ": " + std::strerror(errno) +
            instead;
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  close(fd);
  return made;
}

}  // namespace pellamorvint
