#pragma once
// The bridge's topics under its prefix, and the commands it takes on them.
//
//   PREFIX/status                 online; offline when the run ends or dies (the will)
//   PREFIX/state                  the control interface's state object
//   PREFIX/iw/N, PREFIX/qw/N      word N's value, 0-255, for the words in use
//   PREFIX/analogue, /volts, /ttl the analogue counts, the volts as the screen shows them, 0|1
//   PREFIX/error                  one JSON line for each command refused
// Commands, each turned into the control request that the socket takes, so that the hub checks
// and applies it as any other:
//   PREFIX/qw/N/set               0-255                  {"op":"write","word":N,"value":V}
//   PREFIX/qw/N/bit/B/set         0|1                    {"op":"write","word":N,"bit":B,...}
//   PREFIX/set                    a control request      as it is
// Only what the payload's text cannot be is refused here (a payload that is no number, a topic
// that names no word, a request whose op has no meaning on a broker); the ranges, and the words
// in use, are the hub's to check.

#include <string>
#include <string_view>
#include <vector>

namespace pellamorvint {

class MqttTopics {
 public:
  explicit MqttTopics(std::string prefix);

  const std::string& prefix() const { return prefix_; }
  std::string status() const { return under("status"); }
  std::string state() const { return under("state"); }
  std::string error() const { return under("error"); }
  std::string inputWord(int word) const { return under("iw/" + std::to_string(word)); }
  std::string outputWord(int word) const { return under("qw/" + std::to_string(word)); }
  std::string outputWordSet(int word) const { return outputWord(word) + "/set"; }
  std::string analogue() const { return under("analogue"); }
  std::string volts() const { return under("volts"); }
  std::string ttl() const { return under("ttl"); }
  std::string set() const { return under("set"); }
  // What the bridge subscribes to: the command topics, and nothing else.
  std::vector<std::string> commandFilters() const;

 private:
  std::string under(const std::string& level) const { return prefix_ + "/" + level; }
  std::string prefix_;
};

// A command as it came from the broker: the control request for the hub, or the error line for
// PREFIX/error. The error lines are the hub's own shape, with the command's topic below the
// prefix as their "id": {"id":"qw/3/set","ok":false,"error":"..."}.
struct MqttCommand {
  std::string request;  // empty when refused
  std::string error;
};

MqttCommand mqttCommandOf(const MqttTopics& topics, std::string_view topic,
                          std::string_view payload);

}  // namespace pellamorvint
