/*
 * Turns the value of --web into a WebAddress and opens a listening socket for it. parseWebAddress
 * does all the checking of the text and settles the address family; listenForPages relies on that
 * and does not check the host again, so it needs an address that came from there. The real port is
 * known only after binding, which is why the place to show the user is in the listener's `where`
 * and not in the address.
 */
#include "platform/web/web_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace pellamorvint {

namespace {

constexpr std::string_view unixPrefix = "unix:";
// Connections that may wait in the kernel until they are accepted.
constexpr int backlog = 64;

// The whole text must be the number: "80x" stops before the end, "99999" is out of range, and a
// number too large for an int comes back as a problem. from_chars skips no blanks and takes no
// plus sign.
std::optional<int> portOf(std::string_view text) {
  int port = -1;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || problem != std::errc() || end != text.data() + text.size() || port < 0 ||
      port > 65535)
    return std::nullopt;
  return port;
}

bool isLoopback(const WebAddress& address) {
  if (address.ipv6) {
    in6_addr bytes{};
    inet_pton(AF_INET6, address.host.c_str(), &bytes);
    if (IN6_IS_ADDR_LOOPBACK(&bytes)) return true;
    // ::ffff:127.x.y.z, the IPv4 loopback seen through IPv6.
    return IN6_IS_ADDR_V4MAPPED(&bytes) && bytes.s6_addr[12] == 127;
  }
  in_addr bytes{};
  inet_pton(AF_INET, address.host.c_str(), &bytes);
  return (ntohl(bytes.s_addr) >> 24) == 127;
}

// Call it right after the failure, before another call can change errno.
std::string systemError() {
  return std::strerror(errno);
}

// The address as a URL names it: [::1] in brackets.
std::string urlOf(const WebAddress& address, int port) {
  const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

}  // namespace

std::optional<WebAddress> parseWebAddress(std::string_view value, std::string& error) {
  WebAddress address;
  if (value.starts_with(unixPrefix)) {
    address.unixSocket = true;
    address.path = value.substr(unixPrefix.size());
    if (address.path.empty() || address.path.size() > longestSocketPath) {
      error =
          "--web=unix:PATH needs a path of 1 to " + std::to_string(longestSocketPath) + " bytes";
      return std::nullopt;
    }
    return address;
  }
  // A bare port such as "8080" keeps this host, so the page is reachable from this machine only.
  std::string_view host = "127.0.0.1";
  std::string_view port = value;
  if (value.starts_with('[')) {
    const std::size_t close = value.find("]:");
    if (close == std::string_view::npos) {
      error = "--web takes [HOST:]PORT, an IPv6 address in brackets: [::1]:8080, not \"" +
              std::string(value) + "\"";
      return std::nullopt;
    }
    // For "[::1]:8080" the bracket closes at index 4: the host is the 3 characters from index 1,
    // the port starts at index 6.
    host = value.substr(1, close - 1);
    port = value.substr(close + 2);
  } else if (const std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
    // Splitting at the last colon makes "::1:8080" the host "::1" and the port "8080"; the colon
    // left in the host then shows that brackets are missing.
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      error =
          "--web: an IPv6 address goes in brackets, [::1]:8080, not \"" + std::string(value) + "\"";
      return std::nullopt;
    }
  }
  const std::optional<int> number = portOf(port);
  if (!number) {
    error = "--web takes [HOST:]PORT with a port of 0 to 65535, or unix:PATH, not \"" +
            std::string(value) + "\"";
    return std::nullopt;
  }
  address.port = *number;
  // The one name accepted, and it stands for the IPv4 loopback.
  address.host = host == "localhost" ? "127.0.0.1" : std::string(host);
  // Room for either family; the bytes serve only to test the text. The family follows from which
  // parse succeeds, not from the brackets.
  in6_addr bytes{};
  if (inet_pton(AF_INET, address.host.c_str(), &bytes) == 1) {
    address.ipv6 = false;
  } else if (inet_pton(AF_INET6, address.host.c_str(), &bytes) == 1) {
    address.ipv6 = true;
  } else {
    error = "--web: \"" + std::string(host) +
            "\" is no numeric address (127.0.0.1, 0.0.0.0, [::1]); no name is looked up";
    return std::nullopt;
  }
  address.loopback = isLoopback(address);
  return address;
}

PageListener listenForPages(const WebAddress& address, std::string& error) {
  PageListener listener;
  if (address.unixSocket) {
    listener.file = listenOnSocketFile(address.path, "--web=unix:PATH", "page's socket", error);
    listener.fd = listener.file.listener;
    // Set whether or not the socket could be opened, so `where` is no sign of success.
    listener.where = address.path;
    return listener;
  }
  const int family = address.ipv6 ? AF_INET6 : AF_INET;
  // Non-blocking, so accept returns at once when no connection waits; close-on-exec, so programs
  // started from this one do not inherit the socket.
  const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "cannot make the page's socket: " + systemError();
    return listener;
  }
  // A run that ends leaves its port in TIME_WAIT; the next run may take it at once.
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Large enough for both address types, and zeroed so that the fields not set below are 0.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    // [::] means IPv6 only; 0.0.0.0 is asked for by name.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr);
    length = sizeof *v4;
  }
  const std::string named = urlOf(address, address.port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
      listen(fd, backlog) != 0) {
    // The message takes errno before close can overwrite it.
    error = "cannot serve the page at " + named + ": " + systemError();
    ::close(fd);
    return listener;
  }
  // Port 0 took a free port: the page is at that one.
  socklen_t boundLength = sizeof storage;
  // Overwrites `storage` with the address actually bound; the length passed in must be the full
  // capacity.
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &boundLength);
  const int port = address.ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  // Set only once the socket listens, so the failures above return a listener without a descriptor
  // of theirs. From here on the caller holds the socket.
  listener.fd = fd;
  listener.where = urlOf(address, port);
  return listener;
}

}  // namespace pellamorvint
