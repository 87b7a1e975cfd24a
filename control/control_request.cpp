/*
 * Translates between operations and their spelling through one table, and checks the fields of a
 * request against fixed ranges. A check hands back the text of the first problem it meets, and an
 * empty text means that none was found. Only the fields that the operation uses are looked at, so
 * a stray one is ignored.
 */
#include "control/control_request.h"

#include <array>
#include <utility>

namespace pellamorvint {

namespace {

// The count has to match the rows: with a row too few, the last entry would hold a null spelling
// for opNamed to compare with.
constexpr std::array<std::pair<ControlOp, const char*>, 8> opNames{{
    {ControlOp::state, "state"},
    {ControlOp::write, "write"},
    {ControlOp::writeAll, "write_all"},
    {ControlOp::configure, "configure"},
    {ControlOp::watch, "watch"},
    {ControlOp::unwatch, "unwatch"},
    {ControlOp::scan, "scan"},
    {ControlOp::stop, "stop"},
}};

bool within(int number, const FieldRange& field) {
  return number >= field.lowest && number <= field.highest;
}

// A field that was not given counts as inside its range, so callers need not test for it first.
bool outside(const std::optional<int>& number, const FieldRange& field) {
  return number && !within(*number, field);
}

}  // namespace

const char* opName(ControlOp op) {
  for (const auto& [known, spelt] : opNames) {
    if (known == op) return spelt;
  }
  return "?";
}

std::optional<ControlOp> opNamed(std::string_view name) {
  for (const auto& [op, spelt] : opNames) {
    if (name == spelt) return op;
  }
  return std::nullopt;
}

// Appended piece by piece: GCC 12 at -O3 takes "\"" + std::string for an overlapping copy (a
// false -Wrestrict).
std::string outOfRange(const FieldRange& field) {
  std::string text = "\"";
  text.append(field.name).append("\" must be a whole number from ");
  text.append(std::to_string(field.lowest)).append(" to ").append(std::to_string(field.highest));
  return text;
}

std::string requestProblem(const ControlRequest& request) {
  switch (request.op) {
    case ControlOp::write:
      if (!within(request.word, wordField)) return outOfRange(wordField);
      if (outside(request.bit, bitField)) return outOfRange(bitField);
      // The bit decides the range: a value of 200 passes for a whole word, but is refused once a
      // bit is given, where 1 is the highest.
      if (const FieldRange& value = request.bit ? bitValueField : wordValueField;
          !within(request.value, value))
        return outOfRange(value);
      return {};
    case ControlOp::writeAll:
      return request.value == 0 || request.value == 255 ? "" : writeAllValueRefused;
    case ControlOp::configure:
      if (!request.comPort && !request.cpuDelay && !request.words && !request.selectedWord)
        return configureNeedsOne;
      if (outside(request.comPort, portField)) return outOfRange(portField);
      // Written so that a NaN is out of range too.
      if (request.cpuDelay &&
          !(*request.cpuDelay >= delayLowest && *request.cpuDelay <= delayHighest))
        return delayOutOfRange;
      if (outside(request.words, wordsField)) return outOfRange(wordsField);
      if (outside(request.selectedWord, selectedField)) return outOfRange(selectedField);
      return {};
    default:
      return {};
  }
}

}  // namespace pellamorvint
