#pragma once
// Where the MQTT bridge connects and what its topics begin with: --mqtt=URL.
//
// Supports:
//  - mqtt://HOST[:PORT][/PREFIX] (port 1883 by default) and mqtts://... (TLS, 8883); the scheme
//    in either case. HOST is a name, an IPv4 address or an IPv6 address in brackets
//    ([fd00::7]:1883).
//  - PREFIX of one or more topic levels (line1/station07); without one, the default
//    pellamorvint/<host name>-COM<n> (n the start port), so that two runs on one host differ.
// Does not support:
//  - A user or password in the URL (user:secret@broker): `ps` shows every argument to every
//    user of the machine, so it is refused; they come from a file or the environment.
//  - A query or fragment, percent escapes, or a PREFIX with the wildcards + and #, an empty
//    level or a leading $ (the broker's own topics).

#include <optional>
#include <string>
#include <string_view>

namespace pellamorvint {

struct MqttUrl {
  bool tls = false;
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  int port = 0;
  std::string prefix;  // empty: none given

  // "broker:1883", "[fd00::7]:8883", for messages.
  std::string address() const;
};

// The URL read; nothing, and error saying why, when it is not one the bridge takes. The error
// quotes the URL only where it holds no "@", which could be a password typed into it.
std::optional<MqttUrl> parseMqttUrl(std::string_view url, std::string& error);

// Empty when the prefix can begin the bridge's topics; else why not.
std::string topicPrefixProblem(std::string_view prefix);

// pellamorvint/<host name>-COM<n>, the host name's characters that a topic level cannot hold
// (or that tools trip over: /, +, #, blanks, control characters) each made "_".
std::string defaultMqttPrefix(std::string_view hostName, int comPort);

// The MQTT client id of a prefix: "pv", the prefix's last 13 letters and digits, and 8 hex
// digits of a hash of the whole prefix. At most 23 letters and digits, which every broker must
// take, and one prefix's id differs from another's (a broker drops the older of two
// connections with one id).
std::string mqttClientId(std::string_view prefix);

// 8 hex digits of a hash of the whole prefix (FNV-1a), to tell apart names made of prefixes
// that a character set of their own has folded together.
std::string prefixHash(std::string_view prefix);

}  // namespace pellamorvint
