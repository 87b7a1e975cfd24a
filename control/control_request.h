#pragma once
// The requests of the control interface: one JSON object per line, parsed and checked here
// against everything that does not depend on the state (the fields, their types and ranges).
// What does depend on it (a word beyond the words in use) is checked when the request is
// applied, at step 1 of a pass.
//
//   {"op":"state"}                                   the state, at once
//   {"op":"write","word":W,"value":V}                word W (0-15) to V (0-255), answered after
//   {"op":"write","word":W,"bit":B,"value":0|1}      the scan that sent it, with the inputs that
//   {"op":"write_all","value":0|255}                 scan read
//   {"op":"configure","port":P,"delay":D,"words":N,"selected":S}   any of them, at least one
//   {"op":"watch"} / {"op":"unwatch"}                an event for each pass that changed a value
//   {"op":"scan"}                                    answered after the next whole scan
//   {"op":"stop"}                                    ends the run as Esc does
// Every request may carry an "id", any JSON value, which its reply repeats.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pellamorvint {

// A request line longer than this is refused, and its client closed.
inline constexpr std::size_t longestRequestLine = 64 * 1024;
inline constexpr const char* lineTooLongError =
    "a request line is at most 65536 bytes: no more requests are read from this client";

enum class ControlOp { state, write, writeAll, configure, watch, unwatch, scan, stop };

struct ControlRequest {
  ControlOp op = ControlOp::state;
  int word = 0;            // write
  std::optional<int> bit;  // write of one bit
  int value = 0;           // write, write_all
  // configure: the settings given
  std::optional<int> comPort;
  std::optional<float> cpuDelay;
  std::optional<int> words;
  std::optional<int> selectedWord;
};

struct ParsedRequest {
  std::optional<ControlRequest> request;     // none when the line is refused
  std::string error;                         // why it was refused
  std::optional<nlohmann::ordered_json> id;  // the request's "id", when it has one
};

ParsedRequest parseControlRequest(std::string_view line);

// The op's name as requests spell it: "write_all".
const char* opName(ControlOp op);

}  // namespace pellamorvint
