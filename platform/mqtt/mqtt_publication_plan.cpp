/*
 * Decides what the broker is to be sent by comparing, topic by topic, the wanted payload with the
 * last one handed out. update() changes the wanted side, due() hands out the differences and marks
 * them sent, and connectionMade() voids those marks. The state message and the error lines are
 * kept outside the slots, since the first is paced by time and each of the second goes out once.
 * Nothing here locks, so calls from several threads must be serialised by the caller.
 */
#include "platform/mqtt/mqtt_publication_plan.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "control/control_line.h"
#include "model/analogue_volts.h"
#include "model/controller_state.h"
#include "platform/mqtt/mqtt_discovery.h"

namespace pellamorvint {

namespace {

constexpr std::size_t statusSlot = 0;
constexpr std::size_t analogueSlot = 1;
constexpr std::size_t voltsSlot = 2;
constexpr std::size_t ttlSlot = 3;
// The slot numbers must follow the order in which the constructor adds the topics. With 16 words
// the inputs start at 4, the outputs at 20 and the configs at 36.
constexpr std::size_t firstInputSlot = 4;
constexpr std::size_t firstOutputSlot = firstInputSlot + wordCount;
constexpr std::size_t firstDiscoverySlot = firstOutputSlot + wordCount;

constexpr int statusQos = 1;
constexpr int valueQos = 0;
constexpr int errorQos = 1;

// In the shape of the other error lines, for a program that reads them all alike.
std::string droppedLine(std::size_t count) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["ok"] = false;
  line["error"] = std::to_string(count) + " more commands were refused while more lines waited " +
                  "for the broker than are kept; their lines were dropped";
  line["dropped"] = count;
  return line.dump();
}

}  // namespace

void ErrorLines::add(std::string line) {
  if (lines_.size() < errorsKept && dropped_ == 0) {
    lines_.push_back(std::move(line));
  } else {
    ++dropped_;
  }
}

void ErrorLines::append(ErrorLines&& later) {
  // The lines go in before the count: the other way round, a count in later would make add() drop
  // lines that came before it.
  for (std::string& line : later.lines_) add(std::move(line));
  dropped_ += later.dropped_;
  later = ErrorLines();
}

std::string ErrorLines::takeFirst() {
  if (lines_.empty()) {
    // The caller checks empty() first, so the count is above 0 here. Setting it back to 0 lets
    // add() keep lines again.
    const std::size_t count = std::exchange(dropped_, 0);
    return droppedLine(count);
  }
  std::string first = std::move(lines_.front());
  lines_.pop_front();
  return first;
}

PublicationPlan::PublicationPlan(MqttTopics topics, std::optional<std::string> discoveryPrefix,
                                 std::string version)
    : topics_(std::move(topics)),
      discoveryPrefix_(std::move(discoveryPrefix)),
      version_(std::move(version)) {
  const auto add = [this](std::string topic, std::optional<std::string> wanted = std::nullopt) {
    Slot& added = slots_.emplace_back();
    added.topic = std::move(topic);
    added.wanted = std::move(wanted);
  };
  add(topics_.status(), "online");
  add(topics_.analogue());
  add(topics_.volts());
  add(topics_.ttl());
  for (int word = 0; word < wordCount; ++word) add(topics_.inputWord(word));
  for (int word = 0; word < wordCount; ++word) add(topics_.outputWord(word));
}

void PublicationPlan::update(const StateSnapshot& state) {
  const ShownValues& shown = state.shown;
  // Setting wanted sends nothing: once 5 has been sent, a change to 6 and back before the next
  // due() does not go out at all.
  slot(analogueSlot).wanted = std::to_string(shown.analogueValue);
  slot(voltsSlot).wanted = voltsShown(shown.analogueValue);
  slot(ttlSlot).wanted = std::to_string(shown.ttlInput);
  for (int word = 0; word < wordCount; ++word) {
    const auto w = static_cast<std::size_t>(word);
    Slot& input = slot(firstInputSlot + w);
    Slot& output = slot(firstOutputSlot + w);
    if (word < shown.words) {
      input.wanted = std::to_string(shown.iw[w]);
      output.wanted = std::to_string(shown.qw[w]);
    } else {
      input.wanted.reset();
      output.wanted.reset();
    }
  }
  if (discoveryPrefix_ && shown.words != discoveryWords_) setDiscovery(shown.words);
  state_ = state;
  stateSent_ = false;
}

void PublicationPlan::setDiscovery(int words) {
  discoveryWords_ = words;
  const std::vector<DiscoveryConfig> configs =
      discoveryConfigs(topics_, *discoveryPrefix_, words, version_);
  // The number of configs does not depend on words, so after the first call no slot is added or
  // lost and each keeps its sent payload. Once all are sent, going from 4 words to 6 makes only
  // the four configs of words 4 and 5 due.
  slots_.resize(firstDiscoverySlot + configs.size());
  for (std::size_t index = 0; index < configs.size(); ++index) {
    Slot& config = slot(firstDiscoverySlot + index);
    config.topic = configs[index].topic;
    config.wanted = configs[index].payload;
  }
}

void PublicationPlan::runEnding() {
  // Without a last send time stateDue() no longer waits; a state already sent is not sent again.
  stateSentAt_.reset();
}

void PublicationPlan::connectionMade() {
  // Even a slot with nothing wanted becomes due, and goes out as an empty retained payload.
  for (Slot& each : slots_) each.known = false;
  stateSent_ = false;
  stateSentAt_.reset();
}

bool PublicationPlan::stateDue(Clock::time_point now) const {
  if (!state_ || stateSent_) return false;
  // A state sent at 0 ms and changed at 30 ms is due from 100 ms on.
  return !stateSentAt_ || now >= *stateSentAt_ + stateInterval;
}

std::vector<Publication> PublicationPlan::due(Clock::time_point now, std::size_t most) {
  std::vector<Publication> out;
  const auto take = [&](Slot& each) {
    out.push_back({each.topic, each.wanted.value_or(std::string()),
                   &each == &slot(statusSlot) ? statusQos : valueQos, true});
    // Marked when handed out, not when delivered: a slot's message lost with the connection is
    // repeated only because connectionMade() clears known.
    each.sent = each.wanted;
    each.known = true;
  };
  if (out.size() < most && slot(statusSlot).isDue()) take(slot(statusSlot));
  while (out.size() < most && !errors_.empty())
    out.push_back({topics_.error(), errors_.takeFirst(), errorQos, false});
  if (out.size() < most && stateDue(now)) {
    out.push_back({topics_.state(), jsonLineOf(stateObjectOf(*state_)), valueQos, true});
    stateSent_ = true;
    stateSentAt_ = now;
  }
  // The values and configs wait for the first state: until then there is nothing to say.
  if (!state_) return out;
  for (std::size_t index = analogueSlot; index < slots_.size() && out.size() < most; ++index) {
    if (slot(index).isDue()) take(slot(index));
  }
  return out;
}

std::optional<PublicationPlan::Clock::time_point> PublicationPlan::nextDue() const {
  // A state not yet sent on this connection has no interval to wait for, so due() gives it at once
  // and no time is named here.
  if (!state_ || stateSent_ || !stateSentAt_) return std::nullopt;
  return *stateSentAt_ + stateInterval;
}

}  // namespace pellamorvint
