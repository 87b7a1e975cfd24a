#include "control/control_request.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "controller/key_commands.h"
#include "model/controller_state.h"

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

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

std::optional<ControlOp> opNamed(const std::string& name) {
  for (const auto& [op, spelt] : opNames) {
    if (name == spelt) return op;
  }
  return std::nullopt;
}

// Thrown inside the parse with the error line's text; the parse turns it into its result.
struct Refusal {
  std::string why;
};

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// A field that is not one of the op's is a mistake (a misspelt "selected" would otherwise be
// ignored while the rest of the request goes through).
void refuseOtherFields(const json& object, const char* op, std::initializer_list<const char*> own) {
  for (const auto& [name, value] : object.items()) {
    bool known = name == "op" || name == "id";
    for (const char* field : own) known = known || name == field;
    if (!known) throw Refusal{"unknown field " + quoted(name) + " for " + op};
  }
}

// A whole number within [lowest, highest]: 3.0 or "3" is not one.
int wholeNumber(const json& value, const std::string& name, int lowest, int highest) {
  const std::string range = quoted(name) + " must be a whole number from " +
                            std::to_string(lowest) + " to " + std::to_string(highest);
  if (!value.is_number_integer()) throw Refusal{range};
  // A number beyond 64 bits signed is read unsigned; it is out of range either way.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(highest))
    throw Refusal{range};
  const auto number = value.get<std::int64_t>();
  if (number < lowest || number > highest) throw Refusal{range};
  return static_cast<int>(number);
}

int requiredWholeNumber(const json& object, const char* op, const char* name, int lowest,
                        int highest) {
  const auto field = object.find(name);
  if (field == object.end()) throw Refusal{std::string(op) + " needs " + quoted(name)};
  return wholeNumber(*field, name, lowest, highest);
}

std::optional<int> optionalWholeNumber(const json& object, const char* name, int lowest,
                                       int highest) {
  const auto field = object.find(name);
  if (field == object.end()) return std::nullopt;
  return wholeNumber(*field, name, lowest, highest);
}

// The delay is any number within its limits, rounded once to single as the state holds it.
std::optional<float> optionalDelay(const json& object) {
  const auto field = object.find("delay");
  if (field == object.end()) return std::nullopt;
  const std::string range = "\"delay\" must be a number from 1 to 9999";
  if (!field->is_number()) throw Refusal{range};
  const double delay = field->get<double>();
  if (!(delay >= static_cast<double>(delayLowest) && delay <= static_cast<double>(delayHighest)))
    throw Refusal{range};
  return static_cast<float>(delay);
}

ControlRequest requestOf(const json& object) {
  const auto opField = object.find("op");
  if (opField == object.end()) throw Refusal{"a request needs \"op\""};
  if (!opField->is_string()) throw Refusal{"\"op\" must be a string"};
  const std::string name = opField->get<std::string>();
  const std::optional<ControlOp> op = opNamed(name);
  if (!op) throw Refusal{"unknown op " + quoted(name)};
  ControlRequest request;
  request.op = *op;
  const char* spelt = opName(*op);
  switch (*op) {
    case ControlOp::write:
      refuseOtherFields(object, spelt, {"word", "bit", "value"});
      request.word = requiredWholeNumber(object, spelt, "word", 0, wordCount - 1);
      request.bit = optionalWholeNumber(object, "bit", 0, bitsPerWord - 1);
      request.value = requiredWholeNumber(object, spelt, "value", 0, request.bit ? 1 : 255);
      break;
    case ControlOp::writeAll: {
      refuseOtherFields(object, spelt, {"value"});
      const auto value = object.find("value");
      if (value == object.end()) throw Refusal{"write_all needs \"value\""};
      if (!value->is_number_integer() || (*value != 0 && *value != 255))
        throw Refusal{"\"value\" of write_all must be 0 or 255"};
      request.value = value->get<int>();
      break;
    }
    case ControlOp::configure:
      refuseOtherFields(object, spelt, {"port", "delay", "words", "selected"});
      request.comPort = optionalWholeNumber(object, "port", comPortLowest, comPortHighest);
      request.cpuDelay = optionalDelay(object);
      request.words = optionalWholeNumber(object, "words", 1, wordCount);
      request.selectedWord = optionalWholeNumber(object, "selected", 0, wordCount - 1);
      if (!request.comPort && !request.cpuDelay && !request.words && !request.selectedWord)
        throw Refusal{"configure needs one of \"port\", \"delay\", \"words\", \"selected\""};
      break;
    default:
      refuseOtherFields(object, spelt, {});
      break;
  }
  return request;
}

const char* kindOf(const json& value) {
  if (value.is_array()) return "an array";
  if (value.is_string()) return "a string";
  if (value.is_number()) return "a number";
  if (value.is_boolean()) return "a boolean";
  return "null";
}

}  // namespace

const char* opName(ControlOp op) {
  for (const auto& [known, spelt] : opNames) {
    if (known == op) return spelt;
  }
  return "?";
}

ParsedRequest parseControlRequest(std::string_view line) {
  ParsedRequest parsed;
  if (line.size() > longestRequestLine) {
    parsed.error = "a request line is at most " + std::to_string(longestRequestLine) + " bytes";
    return parsed;
  }
  // Strings must be UTF-8: the parser refuses a line whose strings are not.
  json document;
  try {
    document = json::parse(line);
  } catch (const json::exception& error) {
    // Syntax errors and numbers too large for a double (9E999) both end here. The library's
    // text after its own tag: "parse error at line 1, column 2: ...".
    const std::string what = error.what();
    const std::size_t tagEnd = what.find("] ");
    parsed.error = "not JSON: " + (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2));
    return parsed;
  }
  if (!document.is_object()) {
    parsed.error = std::string("a request is a JSON object, not ") + kindOf(document);
    return parsed;
  }
  if (const auto id = document.find("id"); id != document.end()) parsed.id = *id;
  try {
    parsed.request = requestOf(document);
  } catch (const Refusal& refusal) {
    parsed.error = refusal.why;
  }
  return parsed;
}

}  // namespace pellamorvint
