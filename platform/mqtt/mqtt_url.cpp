/*
 * Reads the broker's URL from left to right and makes the names that follow from a topic prefix.
 * parseMqttUrl fills one MqttUrl in a fixed order: the scheme sets tls, parseAuthority takes the
 * host and a port whose default hangs on tls, and topicPrefixProblem judges what follows the first
 * slash. The checking helpers return an empty string for good input and a reason otherwise, which
 * parseMqttUrl wraps into its error. A URL without a prefix leaves that field empty;
 * defaultMqttPrefix builds one from a host name and a port number, and mqttClientId and prefixHash
 * work on a finished prefix.
 */
#include "platform/mqtt/mqtt_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace pellamorvint {

namespace {

constexpr int plainPort = 1883;
constexpr int tlsPort = 8883;
// Topics are at most 65535 bytes; a prefix far shorter leaves room for every topic under it.
constexpr std::size_t longestPrefix = 1024;

const char* const urlForm = "--mqtt takes mqtt://HOST[:PORT][/PREFIX] or mqtts://...";

// "text" in quotes. Appended: GCC 12 at -O3 takes "\"" + std::string(...) for an overlapping
// copy (a false -Wrestrict).
std::string quoted(std::string_view text) {
  return std::string(1, '"').append(text).append(1, '"');
}

// An @ anywhere in the URL, its prefix included, gives an empty string, so the caller's message
// simply goes on without the quote.
std::string quotedUnlessSecret(std::string_view url) {
  if (url.find('@') != std::string_view::npos) return {};
  return ", not " + quoted(url);
}

// The cast matters: isalnum is undefined for a negative char, which any byte from 0x80 up is where
// char is signed. defaultMqttPrefix uses this same set to decide what it keeps, so a change here
// also changes default topics.
bool isHostNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The dot admits an address whose last part is written in dotted IPv4 form.
bool isIpv6Character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// HOST, [IPV6] and :PORT of the authority; empty when good, else why not.
std::string parseAuthority(std::string_view authority, MqttUrl& url) {
  std::string_view portText;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "an IPv6 address goes in brackets: [fd00::7]";
    const std::string_view address = authority.substr(1, close - 1);
    if (address.empty() || address.find(':') == std::string_view::npos ||
        !std::all_of(address.begin(), address.end(), isIpv6Character))
      return quoted(address) + " is no IPv6 address";
    url.host = address;
    // After the bracket comes either nothing, which leaves portText empty and so the default port
    // in force, or a colon with at least one character behind it.
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return "a port goes after \":\"";
    if (!after.empty()) portText = after.substr(1);
    if (!after.empty() && portText.empty()) return "the port is missing after \":\"";
  } else if (authority.find(':') != authority.rfind(':')) {
    // Two or more colons cannot be HOST:PORT. With one colon, find and rfind agree; with none,
    // both give npos, so those cases go to the branch below.
    return "an IPv6 address goes in brackets: [" + std::string(authority) + "]";
  } else {
    const std::size_t colon = authority.find(':');
    // Without a colon, colon is npos and substr takes the whole authority as the host.
    url.host = authority.substr(0, colon);
    if (url.host.empty()) return "the broker's host is missing";
    if (!std::all_of(url.host.begin(), url.host.end(), isHostNameCharacter))
      return quoted(url.host) + " is no host name (an IPv6 address goes in brackets)";
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return "the port is missing after \":\"";
    }
  }
  // The scheme's port goes in first and stands when none was given, so url.tls must be set before
  // this function is called.
  url.port = url.tls ? tlsPort : plainPort;
  if (portText.empty()) return {};
  int port = 0;
  const auto [end, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first character that is no digit, so end has to reach the end of the
  // text: "1883x" stops after 1883 and is refused. A number too large for int comes back as an
  // error, and 0 and 65536 fail the range.
  if (error != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
    return "the port is a number from 1 to 65535, not " + quoted(portText);
  url.port = port;
  return {};
}

// Well-formed UTF-8, as MQTT has every topic: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte fixes the sequence's length and gives the code's top bits. C0 and C1 could
    // only begin overlong forms, and F5 and up only codes past the limit, so they fall to the last
    // branch together with stray continuation bytes.
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop would read past
    // it.
    if (at + length > text.size()) return false;
    for (std::size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[at + next]);
      if ((byte & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
      // 0x20AC.
      code = (code << 6) | (byte & 0x3F);
    }
    // The smallest code that needs each length, indexed by length; entries 0 and 1 only fill the
    // places. E0 80 80 gives code 0, below 0x800, and is refused as overlong.
    const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    at += length;
  }
  return true;
}

std::uint32_t fnv1a(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    // The cast keeps the hash the same whether char is signed or not; the multiplication wraps
    // modulo 2^32, as unsigned arithmetic does.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string MqttUrl::address() const {
  // The host is stored without brackets, so a colon in it is the mark of an IPv6 address; without
  // the brackets its last group would run into the port.
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<MqttUrl> parseMqttUrl(std::string_view text, std::string& error) {
  const std::size_t schemeEnd = text.find("://");
  MqttUrl url;
  const std::string scheme =
      schemeEnd == std::string_view::npos ? std::string() : lowerCase(text.substr(0, schemeEnd));
  // A text without "://" has an empty scheme and ends here too, which is why schemeEnd can be used
  // below without another test.
  if (scheme != "mqtt" && scheme != "mqtts") {
    error = urlForm + quotedUnlessSecret(text);
    return std::nullopt;
  }
  url.tls = scheme == "mqtts";
  const std::string_view rest = text.substr(schemeEnd + 3);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  // This must come before parseAuthority, whose messages quote parts of the authority:
  // "user:secret@broker" would split at the colon, and "secret@broker" would be printed as a bad
  // port.
  if (authority.find('@') != std::string_view::npos) {
    error =
        "--mqtt: a user or password never goes in the URL, where ps shows it to every user of "
        "the machine; give them with --mqtt-credentials=FILE or PELLAMORVINT_MQTT_USER and "
        "PELLAMORVINT_MQTT_PASSWORD";
    return std::nullopt;
  }
  if (std::string why = parseAuthority(authority, url); !why.empty()) {
    error = urlForm + quotedUnlessSecret(text) + ": " + why;
    return std::nullopt;
  }
  if (slash != std::string_view::npos) {
    // Slashes at the end are dropped, so "line1/" means "line1" and a lone "/" means no prefix at
    // all. That is why an empty prefix passes the next test although topicPrefixProblem has a
    // reason for it.
    std::string_view prefix = rest.substr(slash + 1);
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    if (std::string why = topicPrefixProblem(prefix); !prefix.empty() && !why.empty()) {
      error = "--mqtt: the topic prefix " + quoted(prefix) + " " + why;
      return std::nullopt;
    }
    url.prefix = prefix;
  }
  return url;
}

std::string topicPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "is empty";
  if (prefix.size() > longestPrefix)
    return "is longer than " + std::to_string(longestPrefix) + " bytes";
  if (prefix.starts_with('$')) return "begins with $, which marks the broker's own topics";
  if (prefix.starts_with('/') || prefix.find("//") != std::string_view::npos)
    return "has an empty level";
  for (char c : prefix) {
    // As a signed char, a byte of UTF-8 text from 0x80 up would be negative and would count as a
    // control character below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '+' || c == '#') return "holds the wildcard " + std::string(1, c);
    if (c == '?') return "holds \"?\": a URL takes no query";
    if (c == '%') return "holds \"%\": write the prefix as it is, without percent escapes";
    if (byte < 0x20 || byte == 0x7F) return "holds a control character";
  }
  if (!isUtf8(prefix)) return "is no UTF-8 text";
  return {};
}

std::string defaultMqttPrefix(std::string_view hostName, int comPort) {
  std::string level;
  // Works byte by byte: "lab pc" with port 1 gives pellamorvint/lab_pc-COM1. Slashes and wildcards
  // become "_" as well, so the host name stays within one topic level.
  for (char c : hostName) level += isHostNameCharacter(c) ? c : '_';
  if (level.empty()) level = "localhost";
  return "pellamorvint/" + level + "-COM" + std::to_string(comPort);
}

std::string mqttClientId(std::string_view prefix) {
  constexpr std::size_t tailLength = 13;
  std::string tail;
  // Walks from the end, where prefixes of one installation tend to differ, and puts each character
  // in front to keep the order. "pellamorvint/host-COM1" gives the tail "rvinthostCOM1"; with "pv"
  // and 8 hash digits that makes 2 + 13 + 8 = 23 characters.
  for (auto c = prefix.rbegin(); c != prefix.rend() && tail.size() < tailLength; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) && static_cast<unsigned char>(*c) < 0x80)
      tail.insert(tail.begin(), *c);
  }
  return "pv" + tail + prefixHash(prefix);
}

std::string prefixHash(std::string_view prefix) {
  // Eight digits and the closing zero. The padding in %08x keeps the width fixed, which the length
  // of the client id relies on.
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x", fnv1a(prefix));
  return hash;
}

}  // namespace pellamorvint
