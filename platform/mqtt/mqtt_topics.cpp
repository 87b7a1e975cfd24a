#include "platform/mqtt/mqtt_topics.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "control/control_line.h"
#include "control/control_request.h"

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal digits as a JSON number (no leading zeros, which JSON does not take); nothing for any
// other text. How large the number may be is the hub's to say.
std::optional<std::string> wholeNumber(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return std::string(text);
}

// The payload in an error: short printable text as it was, anything else by its length only.
std::string payloadShown(std::string_view payload) {
  constexpr std::size_t longestShown = 40;
  const bool printable = std::all_of(payload.begin(), payload.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (payload.empty()) return "an empty payload";
  // Appended: GCC 12 at -O3 takes "\"" + std::string(...) for an overlapping copy (a false
  // -Wrestrict).
  if (printable && payload.size() <= longestShown)
    return std::string(1, '"').append(payload).append(1, '"');
  return "a payload of " + std::to_string(payload.size()) + " bytes";
}

// The levels of a topic below the prefix: "qw/3/set" as {"qw", "3", "set"}.
std::vector<std::string_view> levelsOf(std::string_view topic) {
  std::vector<std::string_view> levels;
  for (std::size_t start = 0;;) {
    const std::size_t end = topic.find('/', start);
    levels.push_back(topic.substr(start, end - start));
    if (end == std::string_view::npos) return levels;
    start = end + 1;
  }
}

MqttCommand refused(const std::string& why, std::string_view relative) {
  return {{}, errorLine(why, json(std::string(relative)).dump())};
}

// A write request made of the topic's numbers and the payload's, as the socket would take it.
MqttCommand writeRequest(std::string_view relative, const std::string& word,
                         const std::optional<std::string>& bit, const std::string& value) {
  std::string request = R"({"id":")" + std::string(relative) + R"(","op":"write","word":)" + word;
  if (bit) request += R"(,"bit":)" + *bit;
  return {request + R"(,"value":)" + value + "}", {}};
}

// Ops that mean nothing on a broker: the retained state topic is the watch, and a run is
// stopped where it runs, not by whoever can publish on the plant's broker.
std::string notOverMqtt(std::string_view payload) {
  const ParsedRequest parsed = parseControlRequest(payload);
  if (!parsed.request) return {};
  switch (parsed.request->op) {
    case ControlOp::watch:
    case ControlOp::unwatch:
      return std::string("\"") + opName(parsed.request->op) +
             "\" is not taken on MQTT: PREFIX/state and the value topics are published on "
             "every change";
    case ControlOp::stop:
      return "\"stop\" is not taken on MQTT: a run is stopped where it runs";
    default:
      return {};
  }
}

}  // namespace

MqttTopics::MqttTopics(std::string prefix) : prefix_(std::move(prefix)) {}

std::vector<std::string> MqttTopics::commandFilters() const {
  return {under("qw/+/set"), under("qw/+/bit/+/set"), set()};
}

MqttCommand mqttCommandOf(const MqttTopics& topics, std::string_view topic,
                          std::string_view payload) {
  const std::string own = topics.prefix() + "/";
  if (!topic.starts_with(own)) return refused("not a topic of this module", topic);
  const std::string_view relative = topic.substr(own.size());
  if (payload.size() > longestRequestLine) {
    return refused("a payload is at most " + std::to_string(longestRequestLine) + " bytes",
                   relative);
  }
  if (relative == "set") {
    if (const std::string why = notOverMqtt(payload); !why.empty()) {
      const ParsedRequest parsed = parseControlRequest(payload);
      return {{}, errorLine(why, parsed.id)};
    }
    return {std::string(payload), {}};
  }
  const std::vector<std::string_view> levels = levelsOf(relative);
  const bool wordSet = levels.size() == 3 && levels[2] == "set";
  const bool bitSet = levels.size() == 5 && levels[2] == "bit" && levels[4] == "set";
  const std::optional<std::string> word =
      levels.size() >= 2 && levels[0] == "qw" ? wholeNumber(levels[1]) : std::nullopt;
  const std::optional<std::string> bit = bitSet ? wholeNumber(levels[3]) : std::nullopt;
  if (!word || !(wordSet || (bitSet && bit))) {
    return refused(
        "no command topic: the commands are qw/N/set (0-255), qw/N/bit/B/set (0 or 1) and set "
        "(a control request), N a word from 0 to 15 and B a bit from 0 to 7",
        relative);
  }
  const std::optional<std::string> value = wholeNumber(trimmed(payload));
  if (!value) {
    return refused(std::string(relative) + " takes " +
                       (bitSet ? "0 or 1" : "a whole number from 0 to 255") + ", not " +
                       payloadShown(payload),
                   relative);
  }
  return writeRequest(relative, *word, bit, *value);
}

}  // namespace pellamorvint
