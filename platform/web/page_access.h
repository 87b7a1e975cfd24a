#pragma once
// Who may use the page, decided on each request's headers alone (no state between requests):
//
// - The access token, where one is set: in the Authorization header (Basic, the token as the
//   password, as the browser's own prompt sends it; or Bearer) or in the cookie that the first
//   such request got. Without it every request is refused with 401, which makes a browser ask.
// - Without a token the page listens on the loopback (or a Unix socket for a reverse proxy).
//   Then the Host must name the loopback (127.x.x.x, [::1], localhost): a site whose name an
//   attacker points at 127.0.0.1 (DNS rebinding) would otherwise be the page's own origin.
// - The WebSocket upgrade, which can switch outputs, also needs an Origin of this very host
//   (a page of another site cannot open it in the visitor's browser: cross-site WebSocket
//   hijacking) and the run's guard among its subprotocols, which only a page of this origin can
//   have read from /session (a CSRF guard that outlives neither the run nor a cross-site read).
// - /session, which hands out the guard, refuses a request that the browser marks as coming
//   from another site (Sec-Fetch-Site).

#include <string>
#include <string_view>

namespace pellamorvint {

struct RequestHeaders {
  std::string_view host;
  std::string_view origin;
  std::string_view authorization;
  std::string_view cookie;
  std::string_view secFetchSite;
  std::string_view webSocketProtocols;  // Sec-WebSocket-Protocol
};

struct Refusal {
  int status = 0;  // 0: allowed; else the HTTP status: 401, 403
  std::string why;
  bool allowed() const { return status == 0; }
};

inline constexpr const char* tokenCookieName = "pellamorvint_token";
inline constexpr const char* pageProtocol = "pellamorvint";
inline constexpr const char* guardProtocolPrefix = "guard-";

class PageAccess {
 public:
  // token: empty when none is needed; unixSocket: behind a reverse proxy, whose Host is the
  // proxy's business.
  PageAccess(std::string token, std::string guard, bool unixSocket)
      : token_(std::move(token)), guard_(std::move(guard)), unixSocket_(unixSocket) {}

  // Any request.
  Refusal check(const RequestHeaders& headers) const;
  // A request for /session, after check().
  Refusal checkSession(const RequestHeaders& headers) const;
  // A WebSocket upgrade, after check().
  Refusal checkUpgrade(const RequestHeaders& headers) const;
  // The Set-Cookie value for a request that brought the token in its Authorization header, so
  // that the WebSocket and later requests carry it; empty when none is to be set.
  std::string cookieFor(const RequestHeaders& headers) const;

  const std::string& guard() const { return guard_; }
  bool needsToken() const { return !token_.empty(); }

 private:
  bool tokenInHeader(std::string_view authorization) const;
  bool tokenInCookie(std::string_view cookie) const;

  std::string token_;
  std::string guard_;
  bool unixSocket_;
};

// Exposed for the tests.
bool sameSecret(std::string_view a, std::string_view b);
std::string decodeBase64(std::string_view text);  // empty when it is no base64
// "localhost:8080", "127.0.0.2", "[::1]:80": the loopback, by name or number.
bool hostNamesLoopback(std::string_view host);

}  // namespace pellamorvint
