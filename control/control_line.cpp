#include "control/control_line.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "model/analogue_volts.h"

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

// Thrown inside the parse with the error line's text; the parse turns it into its result.
struct Refusal {
  std::string why;
};

std::string quotedName(std::string_view name) {
  return "\"" + excerpt(name) + "\"";
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ---- The text of a line, where the parser keeps nothing -----------------------------------------

// Whether arrays and objects nest deeper than `most` anywhere in the text, brackets inside strings
// not counted. Looked at before the parser builds anything: the library copies and prints a value
// by recursion, and a line of 10 KB can nest 5,000 deep.
bool nestsDeeperThan(std::string_view text, int most) {
  int depth = 0;
  bool inString = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (inString) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > most) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// A cursor over JSON text that the parser has taken whole, for what it does not keep: where a
// member's value is in the text.
class JsonText {
 public:
  explicit JsonText(std::string_view text) : text_(text) {}

  // The text of the top-level object's member `name` (the last one where it is given twice, as
  // the parser takes the last), without the blanks around it.
  std::optional<std::string_view> member(std::string_view name) {
    std::optional<std::string_view> found;
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte order mark, which the parser skips
    skipBlanks();
    if (!take('{')) return found;
    for (;;) {
      skipBlanks();
      if (at_ >= text_.size() || take('}')) return found;
      if (take(',')) continue;
      const std::string_view key = span([this] { skipString(); });
      skipBlanks();
      if (!take(':')) return found;
      skipBlanks();
      const std::string_view value = span([this] { skipValue(); });
      if (keyIs(key, name)) found = value;
    }
  }

 private:
  template <typename Skip>
  std::string_view span(Skip skip) {
    const std::size_t start = at_;
    skip();
    return text_.substr(start, at_ - start);
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void skipBlanks() {
    while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
  }
  void skipString() {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\\') {
        ++at_;
      } else if (c == '"') {
        return;
      }
    }
  }
  void skipValue() {
    if (at_ >= text_.size()) return;
    const char first = text_[at_];
    if (first == '"') return skipString();
    if (first != '{' && first != '[') {
      while (at_ < text_.size() && !isBlank(text_[at_]) &&
             std::string_view(",}]").find(text_[at_]) == std::string_view::npos)
        ++at_;
      return;
    }
    int depth = 0;
    do {
      const char c = text_[at_];
      if (c == '"') {
        skipString();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0 && at_ < text_.size());
  }
  // A key as it is written, quotes and escapes and all ("\u0069d" is "id").
  static bool keyIs(std::string_view key, std::string_view name) {
    if (key.find('\\') == std::string_view::npos)
      return key.size() >= 2 && key.substr(1, key.size() - 2) == name;
    const json decoded = json::parse(key, nullptr, false);
    return decoded.is_string() && decoded.get_ref<const std::string&>() == name;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- The request's fields -----------------------------------------------------------------------

// A field that is not one of the op's is a mistake (a misspelt "selected" would otherwise be
// ignored while the rest of the request goes through).
void refuseOtherFields(const json& object, const char* op, std::initializer_list<const char*> own) {
  for (const auto& [name, value] : object.items()) {
    bool known = name == "op" || name == "id";
    for (const char* field : own) known = known || name == field;
    if (!known) throw Refusal{"unknown field " + quotedName(name) + " for " + op};
  }
}

// A whole number within the field's range: 3.0 or "3" is not one.
int wholeNumber(const json& value, const FieldRange& field) {
  if (!value.is_number_integer()) throw Refusal{outOfRange(field)};
  // A number beyond 64 bits signed is read unsigned; it is out of range either way.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(field.highest))
    throw Refusal{outOfRange(field)};
  const auto number = value.get<std::int64_t>();
  if (number < field.lowest || number > field.highest) throw Refusal{outOfRange(field)};
  return static_cast<int>(number);
}

int requiredWholeNumber(const json& object, const char* op, const FieldRange& field) {
  const auto found = object.find(field.name);
  if (found == object.end()) throw Refusal{std::string(op) + " needs " + quotedName(field.name)};
  return wholeNumber(*found, field);
}

std::optional<int> optionalWholeNumber(const json& object, const FieldRange& field) {
  const auto found = object.find(field.name);
  if (found == object.end()) return std::nullopt;
  return wholeNumber(*found, field);
}

// The delay is any number within its limits, rounded once to single as the state holds it.
std::optional<float> optionalDelay(const json& object) {
  const auto field = object.find("delay");
  if (field == object.end()) return std::nullopt;
  if (!field->is_number()) throw Refusal{delayOutOfRange};
  const double delay = field->get<double>();
  if (!(delay >= static_cast<double>(delayLowest) && delay <= static_cast<double>(delayHighest)))
    throw Refusal{delayOutOfRange};
  return static_cast<float>(delay);
}

ControlRequest requestOf(const json& object) {
  const auto opField = object.find("op");
  if (opField == object.end()) throw Refusal{"a request needs \"op\""};
  if (!opField->is_string()) throw Refusal{"\"op\" must be a string"};
  const std::string& name = opField->get_ref<const std::string&>();
  const std::optional<ControlOp> op = opNamed(name);
  if (!op) throw Refusal{"unknown op " + quotedName(name)};
  ControlRequest request;
  request.op = *op;
  const char* spelt = opName(*op);
  switch (*op) {
    case ControlOp::write:
      refuseOtherFields(object, spelt, {"word", "bit", "value"});
      request.word = requiredWholeNumber(object, spelt, wordField);
      request.bit = optionalWholeNumber(object, bitField);
      request.value =
          requiredWholeNumber(object, spelt, request.bit ? bitValueField : wordValueField);
      break;
    case ControlOp::writeAll: {
      refuseOtherFields(object, spelt, {"value"});
      const auto value = object.find("value");
      if (value == object.end()) throw Refusal{"write_all needs \"value\""};
      if (!value->is_number_integer() || (*value != 0 && *value != 255))
        throw Refusal{writeAllValueRefused};
      request.value = value->get<int>();
      break;
    }
    case ControlOp::configure:
      refuseOtherFields(object, spelt, {"port", "delay", "words", "selected"});
      request.comPort = optionalWholeNumber(object, portField);
      request.cpuDelay = optionalDelay(object);
      request.words = optionalWholeNumber(object, wordsField);
      request.selectedWord = optionalWholeNumber(object, selectedField);
      break;
    default:
      refuseOtherFields(object, spelt, {});
      break;
  }
  // What the fields' types let through, the ranges every endpoint's requests are held to.
  if (std::string problem = requestProblem(request); !problem.empty()) throw Refusal{problem};
  return request;
}

const char* kindOf(const json& value) {
  if (value.is_array()) return "an array";
  if (value.is_string()) return "a string";
  if (value.is_number()) return "a number";
  if (value.is_boolean()) return "a boolean";
  return "null";
}

// The library's text after its own tag ("parse error at line 1, column 2: ...; last read:
// '...'"), with what it quotes of the line cut short.
std::string parserError(const std::string& what) {
  const std::size_t tagEnd = what.find("] ");
  std::string text = tagEnd == std::string::npos ? what : what.substr(tagEnd + 2);
  const std::size_t open = text.find('\'');
  const std::size_t close = text.rfind('\'');
  if (open == std::string::npos || close <= open) return text;
  return text.substr(0, open + 1) +
         excerpt(std::string_view(text).substr(open + 1, close - open - 1)) + text.substr(close);
}

// An object's text with the id's text as its first member.
std::string withId(const RequestId& id, const std::string& object) {
  if (!id) return object;
  return "{\"id\":" + *id + (object.size() > 2 ? "," : "") + object.substr(1);
}

}  // namespace

std::string excerpt(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool starts = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts && ++characters > longestQuote) return std::string(text.substr(0, at)) + "...";
  }
  return std::string(text);
}

ParsedRequest parseControlRequest(std::string_view line) {
  ParsedRequest parsed;
  if (line.size() > longestRequestLine) {
    parsed.error = "a request line is at most " + std::to_string(longestRequestLine) + " bytes";
    return parsed;
  }
  if (nestsDeeperThan(line, deepestNesting)) {
    parsed.error =
        "a request nests arrays and objects at most " + std::to_string(deepestNesting) + " deep";
    return parsed;
  }
  // Strings must be UTF-8: the parser refuses a line whose strings are not.
  json document;
  try {
    document = json::parse(line);
  } catch (const json::exception& error) {
    // Syntax errors and numbers too large for a double (9E999) both end here.
    parsed.error = "not JSON: " + parserError(error.what());
    return parsed;
  }
  if (!document.is_object()) {
    parsed.error = std::string("a request is a JSON object, not ") + kindOf(document);
    return parsed;
  }
  if (const auto id = document.find("id"); id != document.end()) {
    // As it was written; the library's own text of it only where the text was not found.
    const std::optional<std::string_view> written = JsonText(line).member("id");
    parsed.id = written ? std::string(*written) : jsonLineOf(*id);
  }
  try {
    parsed.request = requestOf(document);
  } catch (const Refusal& refusal) {
    parsed.error = refusal.why;
  }
  return parsed;
}

void submitLine(ControlHub& hub, ControlHub::SourceId source, std::string_view line) {
  submitParsed(hub, source, parseControlRequest(line));
}

void submitParsed(ControlHub& hub, ControlHub::SourceId source, ParsedRequest parsed) {
  if (parsed.request) {
    hub.submit(source, *parsed.request, std::move(parsed.id));
  } else {
    hub.submitRefusal(source, std::move(parsed.error), std::move(parsed.id));
  }
}

json delayNumber(float delay) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, delay).ptr;
  return std::stod(std::string(digits, end));
}

std::string jsonLineOf(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

json stateObjectOf(const StateSnapshot& snapshot) {
  const ShownValues& shown = snapshot.shown;
  const auto wordValues = [&shown](const std::array<int, wordCount>& values) {
    json list = json::array();
    for (int word = 0; word < shown.words; ++word)
      list.push_back(values[static_cast<std::size_t>(word)]);
    return list;
  };
  json object = json::object();
  object["pass"] = snapshot.pass;
  object["time_s"] = std::round(snapshot.seconds * 1e6) / 1e6;
  object["port"] = shown.comPort;
  object["device"] = snapshot.device;
  object["backend"] = snapshot.backEnd;
  object["delay"] = delayNumber(snapshot.delay);
  object["words"] = shown.words;
  object["selected"] = snapshot.selected;
  object["qw"] = wordValues(shown.qw);
  object["iw"] = wordValues(shown.iw);
  object["analogue"] = shown.analogueValue;
  object["volts"] = voltsShown(shown.analogueValue);
  object["ttl"] = shown.ttlInput;
  return object;
}

std::string replyLine(const ControlReply& reply) {
  if (!reply.ok) return errorLine(reply.error, reply.id);
  json object = json::object();
  object["ok"] = true;
  object["op"] = opName(reply.op);
  object.update(stateObjectOf(reply.state));
  return withId(reply.id, jsonLineOf(object));
}

std::string eventLine(const StateSnapshot& state) {
  json object = json::object();
  object["event"] = "change";
  object.update(stateObjectOf(state));
  return jsonLineOf(object);
}

std::string errorLine(const std::string& why, const RequestId& id) {
  json object = json::object();
  object["ok"] = false;
  object["error"] = why;
  return withId(id, jsonLineOf(object));
}

const std::string& EventLines::of(const StateSnapshot& state) {
  if (line_.empty() || state.pass != pass_) {
    pass_ = state.pass;
    line_ = eventLine(state);
  }
  return line_;
}

}  // namespace pellamorvint
