/*
 * Turns a state snapshot into a JSON object, and a JSON object into one line of text. The object
 * is an ordered one, so its members come out in the order in which they are added.
 */
#include "control/state_snapshot.h"

#include <charconv>
#include <cmath>

#include "model/analogue_volts.h"

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

json wordValues(const std::array<int, wordCount>& values, int words) {
  json list = json::array();
  for (int word = 0; word < words; ++word) list.push_back(values[static_cast<std::size_t>(word)]);
  return list;
}

}  // namespace

// Goes through the shortest digits that give back the same float: 0.1f becomes 0.1, where a direct
// widening to double would show 0.10000000149011612.
json delayNumber(float delay) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, delay).ptr;
  return std::stod(std::string(digits, end));
}

// An indent of -1 keeps the text on one line; invalid UTF-8 is replaced instead of making dump
// throw.
std::string jsonLineOf(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

json stateObjectOf(const StateSnapshot& snapshot) {
  const ShownValues& shown = snapshot.shown;
  json object = json::object();
  object["pass"] = snapshot.pass;
  object["time_s"] = std::round(snapshot.seconds * 1e6) / 1e6;
  object["port"] = shown.comPort;
  object["device"] = snapshot.device;
  object["backend"] = snapshot.backEnd;
  object["delay"] = delayNumber(snapshot.delay);
  object["words"] = shown.words;
  object["selected"] = snapshot.selected;
  object["qw"] = wordValues(shown.qw, shown.words);
  object["iw"] = wordValues(shown.iw, shown.words);
  object["analogue"] = shown.analogueValue;
  object["volts"] = voltsShown(shown.analogueValue);
  object["ttl"] = shown.ttlInput;
  return object;
}

}  // namespace pellamorvint
