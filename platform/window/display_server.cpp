#include "platform/window/display_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pellamorvint {

namespace {

constexpr std::string_view xSocketFolder = "/tmp/.X11-unix/X";

std::string_view environmentValue(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// The display number of ":N" or ":N.S", or empty when `text` is not of that form.
std::string_view displayNumberOf(std::string_view text) {
  if (text.empty() || text.front() != ':') return {};
  text.remove_prefix(1);
  const std::size_t end = text.find('.');
  const std::string_view number = text.substr(0, end);
  if (number.empty()) return {};
  for (char c : number) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  if (end != std::string_view::npos) {
    const std::string_view screen = text.substr(end + 1);
    if (screen.empty()) return {};
    for (char c : screen) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    }
  }
  return number;
}

// A stream socket at `address` takes connections. Non-blocking, so that a server whose queue
// of waiting connections is full (it is there, only busy) does not hold the program: that
// counts as answering.
bool listens(const sockaddr_un& address, socklen_t length) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;  // nothing to tell by: let SDL find out
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
  close(fd);
  return connected;
}

bool socketListens(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
  if (path.size() + offset >= sizeof address.sun_path) return true;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
  return listens(address, length);
}

}  // namespace

std::string displayServersNamed() {
  std::string named;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const std::string_view value = environmentValue(variable);
    if (value.empty()) continue;
    named += (named.empty() ? "" : " and ") + std::string(variable) + "=" + std::string(value);
  }
  return named;
}

std::string localXServerSocket(std::string_view display) {
  // Xlib's forms for this machine: no host, the host "unix", or the protocol "unix/".
  for (std::string_view local : {"unix/", "unix"}) {
    if (display.starts_with(local) && display.substr(local.size()).starts_with(':')) {
      display.remove_prefix(local.size());
      break;
    }
  }
  const std::string_view number = displayNumberOf(display);
  return number.empty() ? std::string() : std::string(xSocketFolder) + std::string(number);
}

std::string waylandSocket(std::string_view waylandDisplay, std::string_view runtimeDirectory) {
  if (waylandDisplay.starts_with('/')) return std::string(waylandDisplay);
  if (runtimeDirectory.empty()) return {};
  return std::string(runtimeDirectory) + "/" + std::string(waylandDisplay);
}

std::string whyNoDisplayServerAnswers() {
  const std::string named = displayServersNamed();
  if (named.empty()) return "neither DISPLAY nor WAYLAND_DISPLAY names a display server";
  std::string reasons;  // why each server named does not answer
  const auto note = [&reasons](const std::string& reason) {
    reasons += (reasons.empty() ? "" : "; ") + reason;
  };
  if (const std::string_view display = environmentValue("DISPLAY"); !display.empty()) {
    const std::string socket = localXServerSocket(display);
    if (socket.empty()) return {};  // over the network, or a form not probed here
    if (socketListens(socket, true) || socketListens(socket, false)) return {};
    note("nothing listens on " + socket);
  }
  if (const std::string_view wayland = environmentValue("WAYLAND_DISPLAY"); !wayland.empty()) {
    const std::string socket = waylandSocket(wayland, environmentValue("XDG_RUNTIME_DIR"));
    if (socket.empty()) {
      note("no XDG_RUNTIME_DIR to find " + std::string(wayland) + " in");
    } else if (socketListens(socket, false)) {
      return {};
    } else {
      note("nothing listens on " + socket);
    }
  }
  return "the display server of " + named + " does not answer (" + reasons + ")";
}

}  // namespace pellamorvint
