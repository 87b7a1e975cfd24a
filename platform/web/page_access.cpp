/*
 * Judges a request by comparing its header texts with the run's token and guard, keeping no state
 * of its own between calls. check() comes first and settles token or loopback Host; checkSession()
 * and checkUpgrade() then add their own conditions and do not repeat that test. Each answers with
 * a Refusal whose status 0 lets the request pass. cookieFor() turns a token brought in the
 * Authorization header into the cookie that check() accepts on later requests.
 */
#include "platform/web/page_access.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace pellamorvint {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// plain char may hold.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& character : lower)
    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return lower;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "Basic xyz" -> "xyz" where the scheme is `scheme` (in any case); else nothing.
std::optional<std::string_view> credentialsOf(std::string_view authorization,
                                              std::string_view scheme) {
  authorization = trimmed(authorization);
  // `scheme` must be given in lower case, since only the header's side is lowered. Requiring a
  // longer text first makes the index of the separating space valid, so "Basic" alone yields
  // nothing.
  if (authorization.size() <= scheme.size() ||
      lowerCase(authorization.substr(0, scheme.size())) != scheme ||
      authorization[scheme.size()] != ' ')
    return std::nullopt;
  return trimmed(authorization.substr(scheme.size() + 1));
}

// The host and port of an origin "http://host:port" (the scheme http or https).
std::optional<std::string_view> hostOfOrigin(std::string_view origin) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme)) {
      const std::string_view rest = origin.substr(scheme.size());
      if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
      return rest;
    }
  }
  return std::nullopt;
}

const Refusal allowed{};

}  // namespace

// Differences are gathered with OR over the longer length, the shorter text read as zeros past its
// end. The length test seeds the result, because "a" and "a" followed by a zero byte would
// otherwise compare equal.
bool sameSecret(std::string_view a, std::string_view b) {
  // Every byte is looked at whatever differs, so the time taken tells nothing of the token.
  unsigned char differs = a.size() == b.size() ? 0 : 1;
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t index = 0; index < length; ++index) {
    const auto x = index < a.size() ? static_cast<unsigned char>(a[index]) : 0;
    const auto y = index < b.size() ? static_cast<unsigned char>(b[index]) : 0;
    differs |= static_cast<unsigned char>(x ^ y);
  }
  return differs == 0;
}

// Collects six bits a character and emits a byte whenever eight are there. "TWE=" brings 19, 22
// and 4: after 12 bits 'M' goes out and 4 remain, after 10 bits 'a' goes out and the last 2 are
// dropped, giving "Ma".
std::string decodeBase64(std::string_view text) {
  std::string decoded;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (const char character : text) {
    int value = -1;
    if (character >= 'A' && character <= 'Z') value = character - 'A';
    if (character >= 'a' && character <= 'z') value = character - 'a' + 26;
    if (character >= '0' && character <= '9') value = character - '0' + 52;
    if (character == '+') value = 62;
    if (character == '/') value = 63;
    if (character == '=') {
      ++padding;
      continue;
    }
    // Once padding has begun only more '=' may follow; any other character voids the whole text,
    // not just the rest.
    if (value < 0 || padding > 0) return {};
    // The buffer is never cleared: bits already used shift out at the top, which is well defined
    // for unsigned, and the mask below picks the current byte.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (padding > 2 || (text.size() % 4) != 0) return {};
  return decoded;
}

bool hostNamesLoopback(std::string_view host) {
  std::string name;
  if (host.starts_with('[')) {
    // For "[::1]:80" the bracket closes at 4, `after` is ":80" and the name is "::1". Anything but
    // a port after the bracket is refused.
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    name = host.substr(1, close - 1);
    in6_addr bytes{};
    return inet_pton(AF_INET6, name.c_str(), &bytes) == 1 && IN6_IS_ADDR_LOOPBACK(&bytes);
  }
  name = lowerCase(host.substr(0, host.find(':')));
  if (name == "localhost") return true;
  in_addr bytes{};
  return inet_pton(AF_INET, name.c_str(), &bytes) == 1 && (ntohl(bytes.s_addr) >> 24) == 127;
}

// Call only when needsToken() holds, as check() and cookieFor() do: an empty token would equal an
// empty password. A Bearer header is decided on the spot and not tried as Basic.
bool PageAccess::tokenInHeader(std::string_view authorization) const {
  if (const auto bearer = credentialsOf(authorization, "bearer"))
    return sameSecret(*bearer, token_);
  if (const auto basic = credentialsOf(authorization, "basic")) {
    // user:password, any user; the password is the token.
    const std::string pair = decodeBase64(*basic);
    // Splits at the first colon, since a user name cannot hold one while the token may: "any:ab:c"
    // gives "ab:c". Text that is no base64 decodes to nothing, has no colon and fails.
    const std::size_t colon = pair.find(':');
    return colon != std::string::npos &&
           sameSecret(std::string_view(pair).substr(colon + 1), token_);
  }
  return false;
}

bool PageAccess::tokenInCookie(std::string_view cookie) const {
  const std::string prefix = std::string(tokenCookieName) + "=";
  while (!cookie.empty()) {
    const std::size_t end = cookie.find(';');
    const std::string_view pair = trimmed(cookie.substr(0, end));
    // A wrong value does not end the search, as a later cookie of the same name may still match.
    if (pair.starts_with(prefix) && sameSecret(pair.substr(prefix.size()), token_)) return true;
    if (end == std::string_view::npos) break;
    cookie.remove_prefix(end + 1);
  }
  return false;
}

Refusal PageAccess::check(const RequestHeaders& headers) const {
  // With a token set the Host is not looked at; the token alone decides.
  if (needsToken()) {
    if (tokenInHeader(headers.authorization) || tokenInCookie(headers.cookie)) return allowed;
    return {401, "this page needs its access token: any user name, the token as the password"};
  }
  if (!unixSocket_ && !hostNamesLoopback(headers.host)) {
    return {403,
            "this page answers to a loopback name only (127.0.0.1, [::1], localhost), "
            "not to \"" +
                std::string(headers.host) + "\""};
  }
  return allowed;
}

Refusal PageAccess::checkSession(const RequestHeaders& headers) const {
  const std::string site = lowerCase(headers.secFetchSite);
  // An empty value passes because not every client sends this header; "none" is what browsers send
  // for an address the user opened directly.
  if (!site.empty() && site != "same-origin" && site != "none")
    return {403, "the session is given to this page's own origin only"};
  return allowed;
}

Refusal PageAccess::checkUpgrade(const RequestHeaders& headers) const {
  const std::optional<std::string_view> originHost = hostOfOrigin(headers.origin);
  // Host and port are compared as text, ignoring case. A missing Origin, or the "null" some pages
  // send, yields no host and is refused.
  if (!originHost || headers.host.empty() || lowerCase(*originHost) != lowerCase(headers.host)) {
    return {403, "a WebSocket is taken from this page's own origin only, not from \"" +
                     std::string(headers.origin) + "\""};
  }
  const std::string wanted = std::string(guardProtocolPrefix) + guard_;
  bool guarded = false;
  bool speaks = false;
  std::string_view protocols = headers.webSocketProtocols;
  // Walks a list such as "pellamorvint, guard-ab12" in any order; both entries must turn up before
  // the upgrade is allowed.
  while (!protocols.empty()) {
    const std::size_t end = protocols.find(',');
    const std::string_view protocol = trimmed(protocols.substr(0, end));
    guarded = guarded || sameSecret(protocol, wanted);
    speaks = speaks || protocol == pageProtocol;
    if (end == std::string_view::npos) break;
    protocols.remove_prefix(end + 1);
  }
  if (!speaks || !guarded) {
    return {403, "the WebSocket needs the run's guard from /session: reload the page"};
  }
  return allowed;
}

std::string PageAccess::cookieFor(const RequestHeaders& headers) const {
  // A request that already came with the cookie gets no new one. HttpOnly hides the cookie from
  // scripts, and SameSite=Strict keeps browsers from sending it with requests that other sites
  // start.
  if (!needsToken() || !tokenInHeader(headers.authorization)) return {};
  return std::string(tokenCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace pellamorvint
