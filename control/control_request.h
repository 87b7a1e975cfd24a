#pragma once
// The requests of the control interface as the hub takes them, whatever endpoint they came from
// (a JSON line, an MQTT topic, a Modbus frame): checked here against everything that does not
// depend on the state (the fields and their ranges). What does depend on it (a word beyond the
// words in use) is checked when the request is applied, at step 1 of a pass.
//
//   state                          the state
//   write word W (0-15) to V       (0-255), or bit B (0-7) of it to V (0|1)
//   write_all V                    every bit of all 16 words to 0 (V 0) or 1 (V 255)
//   configure                      any of port, delay, words, selected; at least one
//   watch / unwatch                an event for each pass that changed a value
//   scan                           the inputs of the next whole scan
//   stop                           ends the run as Esc does
// How each is answered, and when, is in control_hub.h; their spelling as JSON in control_line.h.

#include <optional>
#include <string>
#include <string_view>

#include "controller/key_commands.h"
#include "model/controller_state.h"

namespace pellamorvint {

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

  // The usual ones, for endpoints that make their requests of other things than text; a
  // configure is of(ControlOp::configure) with its settings set.
  static ControlRequest of(ControlOp op) {
    ControlRequest request;
    request.op = op;
    return request;
  }
  static ControlRequest writeWord(int word, int value) {
    ControlRequest request = of(ControlOp::write);
    request.word = word;
    request.value = value;
    return request;
  }
  static ControlRequest writeBit(int word, int bit, int value) {
    ControlRequest request = writeWord(word, value);
    request.bit = bit;
    return request;
  }
};

// What a request carries back to its client unchanged: its "id" as the JSON text it was sent as
// (123456789012345678901234567890 stays that, where a number would become 1.2345678901234568e+29),
// or none.
using RequestId = std::optional<std::string>;

// The range of a whole-number field, as requests name it.
struct FieldRange {
  const char* name;
  int lowest;
  int highest;
};
inline constexpr FieldRange wordField{"word", 0, wordCount - 1};
inline constexpr FieldRange bitField{"bit", 0, bitsPerWord - 1};
inline constexpr FieldRange wordValueField{"value", 0, 255};
inline constexpr FieldRange bitValueField{"value", 0, 1};
inline constexpr FieldRange portField{"port", comPortLowest, comPortHighest};
inline constexpr FieldRange wordsField{"words", 1, wordCount};
inline constexpr FieldRange selectedField{"selected", 0, wordCount - 1};

// "\"word\" must be a whole number from 0 to 15"
std::string outOfRange(const FieldRange& field);
inline constexpr const char* delayOutOfRange = "\"delay\" must be a number from 1 to 9999";
inline constexpr const char* writeAllValueRefused = "\"value\" of write_all must be 0 or 255";
inline constexpr const char* configureNeedsOne =
    "configure needs one of \"port\", \"delay\", \"words\", \"selected\"";

// Why the request cannot be applied whatever the state, or empty.
std::string requestProblem(const ControlRequest& request);

// The op's name as requests spell it: "write_all".
const char* opName(ControlOp op);
// The op of that name, if there is one.
std::optional<ControlOp> opNamed(std::string_view name);

// A write puts outputs on the wire in its pass's scan.
inline bool isWrite(ControlOp op) {
  return op == ControlOp::write || op == ControlOp::writeAll;
}

}  // namespace pellamorvint
