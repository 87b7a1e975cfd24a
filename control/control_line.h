#pragma once
// The control interface's JSON lines: one request object per line in, one reply or event object
// per line out, UTF-8. This is where the line endpoints (the socket, standard input, the MQTT
// bridge's payloads) read and make JSON; the hub sees only the typed requests and replies.
//
//   {"op":"state"}                                   the state
//   {"op":"write","word":W,"value":V}                word W (0-15) to V (0-255)
//   {"op":"write","word":W,"bit":B,"value":0|1}      bit B (0-7) of word W
//   {"op":"write_all","value":0|255}                 every output bit to 0 or 1
//   {"op":"configure","port":P,"delay":D,"words":N,"selected":S}   any of them, at least one
//   {"op":"watch"} / {"op":"unwatch"}                an event for each pass that changed a value
//   {"op":"scan"}                                    the inputs of the next whole scan
//   {"op":"stop"}                                    ends the run as Esc does
// Every request may carry an "id", any JSON value, which its reply repeats as it was sent.
//   {"id":..,"ok":true,"op":"write","pass":..,"time_s":..,"port":..,"device":..,"backend":..,
//    "delay":..,"words":..,"selected":..,"qw":[..],"iw":[..],"analogue":..,"volts":"..",
//    "ttl":..}
//   {"id":..,"ok":false,"error":"..."}
//   {"event":"change","pass":..,...}                the state's fields, as in a reply
// A line is refused, without a value of it being made, when it is longer than
// longestRequestLine or nests arrays and objects deeper than deepestNesting; an error quotes
// at most longestQuote characters of what it refuses.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "control/control_hub.h"
#include "control/control_reply.h"
#include "control/control_request.h"
#include "control/state_snapshot.h"

namespace pellamorvint {

inline constexpr std::size_t longestRequestLine = 64 * 1024;
inline constexpr const char* lineTooLongError =
    "a request line is at most 65536 bytes: no more requests are read from this client";
inline constexpr int deepestNesting = 32;
inline constexpr std::size_t longestQuote = 80;

struct ParsedRequest {
  std::optional<ControlRequest> request;  // none when the line is refused
  std::string error;                      // why it was refused
  RequestId id;                           // the request's "id", when it has one
};

ParsedRequest parseControlRequest(std::string_view line);
// The request, or its refusal, to the hub.
void submitParsed(ControlHub& hub, ControlHub::SourceId source, ParsedRequest parsed);
void submitLine(ControlHub& hub, ControlHub::SourceId source, std::string_view line);

std::string replyLine(const ControlReply& reply);
std::string eventLine(const StateSnapshot& state);
// An error line as every refusal looks: {"id":...,"ok":false,"error":"..."}.
std::string errorLine(const std::string& why, const RequestId& id = std::nullopt);

// The event line of a pass, made once for all the watching clients of an endpoint.
class EventLines {
 public:
  const std::string& of(const StateSnapshot& state);

 private:
  std::uint64_t pass_ = 0;
  std::string line_;
};

// {"pass":..,"time_s":..,"port":..,"device":..,"backend":..,"delay":..,"words":..,
//  "selected":..,"qw":[..],"iw":[..],"analogue":..,"volts":"..","ttl":..}
nlohmann::ordered_json stateObjectOf(const StateSnapshot& snapshot);

// An object as one line of UTF-8. A device name that is not UTF-8 (a path of other bytes) shows
// U+FFFD for those bytes: the library would otherwise throw, and end the run or the thread.
std::string jsonLineOf(const nlohmann::ordered_json& object);

// The delay as the shortest decimal that reads back as the same single (133.1000061, not
// 133.10000610351562), so that a client that sends it back with configure gets the same delay.
nlohmann::ordered_json delayNumber(float delay);

// The first longestQuote characters of text, and "..." where there was more; never a part of a
// UTF-8 sequence.
std::string excerpt(std::string_view text);

}  // namespace pellamorvint
