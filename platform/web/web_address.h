#pragma once
// --web=[HOST:]PORT or --web=unix:PATH: where the page is served, and the socket that listens
// there, opened before the run starts so that an address that cannot be had is a bad option.
//
// HOST is a numeric address (127.0.0.1 unless given; 0.0.0.0 or :: for every interface, an
// IPv6 address in brackets, [::1]:8080) or "localhost"; no name is looked up. PORT 0 takes a
// free port, which the line that says where the page is then names.

#include <optional>
#include <string>
#include <string_view>

#include "control/socket_file.h"

namespace pellamorvint {

struct WebAddress {
  bool unixSocket = false;
  std::string path;  // unix:PATH
  std::string host;  // numeric, without brackets: "127.0.0.1", "::1"
  bool ipv6 = false;
  int port = 0;
  // 127.0.0.0/8 or ::1: only programs of this machine reach it. Every other address needs the
  // access token.
  bool loopback = true;
};

// The address, or nothing and `error` saying why.
std::optional<WebAddress> parseWebAddress(std::string_view value, std::string& error);

struct PageListener {
  int fd = -1;        // listening, non-blocking, close-on-exec
  SocketFile file;    // a Unix socket's file, removed at the end
  std::string where;  // for the user: "http://127.0.0.1:8080/", or the socket's path
};

// Listens at the address; fd -1, and `error` saying why, when it cannot.
PageListener listenForPages(const WebAddress& address, std::string& error);

}  // namespace pellamorvint
