#pragma once
// What the bridge publishes, and when: the decisions alone, without a broker or a clock of
// their own, so that a test can step through them.
//
// Every retained topic is a slot holding what the broker should have (a payload, or nothing:
// the retained message removed) and what it was last sent. A slot goes out when the two differ,
// so a value that changes many times while the broker is slow or gone goes out once, as it is
// now; memory stays the same however long that lasts. After each new connection the broker's
// holdings are taken as unknown and every slot goes out afresh: status first, then the state,
// the values and the discovery configs, and the removal of the words not in use, so that a
// restarted broker, or one that kept a longer chain of an earlier run, holds this run's topics.
//
// PREFIX/state goes out at most once per stateInterval: a change within the interval goes out
// at its end (nextDue), with the state as it is then, so the last change is never lost. The
// error lines are not retained and go out once each, in order; beyond errorsKept waiting (a
// broker slow or gone) the rest are counted, and one more line says how many were dropped.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "control/state_snapshot.h"
#include "platform/mqtt/mqtt_topics.h"

namespace pellamorvint {

struct Publication {
  std::string topic;
  std::string payload;  // with retain and empty: the retained message removed
  int qos = 0;
  bool retain = true;
};

// Error lines for PREFIX/error in the order they came, at most `errorsKept` of them (a broker
// slow or gone must not cost memory without end). Those beyond are counted, and once one is,
// so are all after it until the count goes out, so that the count stands where they would.
class ErrorLines {
 public:
  // A burst of a thousand refused commands still gets a line each.
  static constexpr std::size_t errorsKept = 1024;

  void add(std::string line);
  // Lines dropped before they came here, after those that did.
  void addDropped(std::size_t count) { dropped_ += count; }
  // Moves every line of `later`, and its count, after these.
  void append(ErrorLines&& later);

  bool empty() const { return lines_.empty() && dropped_ == 0; }
  // The first line, or the count's own line once the lines before it are gone.
  std::string takeFirst();

 private:
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

class PublicationPlan {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds stateInterval{100};
  // Discovery configs with discoveryPrefix, none without it.
  PublicationPlan(MqttTopics topics, std::optional<std::string> discoveryPrefix,
                  std::string version);

  // The state of a pass that changed it.
  void update(const StateSnapshot& state);
  // Error lines for PREFIX/error.
  void addError(std::string line) { errors_.add(std::move(line)); }
  void addErrors(ErrorLines&& lines) { errors_.append(std::move(lines)); }
  // The run ends: the state goes out with the rest, without waiting for its interval's end.
  void runEnding();
  // A connection to the broker is made: everything goes out afresh.
  void connectionMade();
  // What is to go out at `now`, at most `most` of it, the most urgent first.
  std::vector<Publication> due(Clock::time_point now, std::size_t most);
  // When due() will have something without a new update: the end of the state's interval.
  std::optional<Clock::time_point> nextDue() const;

 private:
  struct Slot {
    std::string topic;
    std::optional<std::string> wanted;  // none: no retained message
    std::optional<std::string> sent;
    bool known = false;  // sent holds what the broker was sent on this connection
    bool isDue() const { return !known || wanted != sent; }
  };

  Slot& slot(std::size_t index) { return slots_[index]; }
  void setDiscovery(int words);
  bool stateDue(Clock::time_point now) const;

  MqttTopics topics_;
  std::optional<std::string> discoveryPrefix_;
  std::string version_;
  // status, analogue, volts, ttl, iw/0..15, qw/0..15, then the discovery configs
  std::vector<Slot> slots_;
  std::optional<StateSnapshot> state_;
  bool stateSent_ = false;  // the broker has the state as it is now
  std::optional<Clock::time_point> stateSentAt_;
  int discoveryWords_ = 0;  // the words the discovery configs are for; 0: none yet
  ErrorLines errors_;
};

}  // namespace pellamorvint
