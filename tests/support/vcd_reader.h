#pragma once
// Reads a Value Change Dump back as a waveform viewer or sigrok's importer does: the
// declarations up to $enddefinitions, then the dump, instant by instant. It keeps what a test of
// a trace looks at (the time scale, the variables with their identifier codes, each instant's
// value changes by variable name) and lists as problems what such a reader would refuse or
// misread: an unknown keyword or identifier code, a variable declared twice, a change before the
// first instant, time that does not move forward, a header that never ends. Scalar values only
// (0, 1, x, z): a vector change is a problem too, as no trace here has one.

#include <cctype>
#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pellamorvint::testing {

struct VcdVariable {
  std::string type;       // "wire"
  int width = 0;          // in bits
  std::string idCode;     // what the value changes name it by
  std::string reference;  // the name a viewer shows: "RTS"
};

struct VcdChange {
  std::string reference;
  char value = '?';  // '0', '1', 'x' or 'z'

  friend bool operator==(const VcdChange&, const VcdChange&) = default;
  friend std::ostream& operator<<(std::ostream& out, const VcdChange& change) {
    return out << change.reference << "=" << change.value;
  }
};

struct VcdInstant {
  std::uint64_t time = 0;
  std::vector<VcdChange> changes;  // in the order of the dump

  friend bool operator==(const VcdInstant&, const VcdInstant&) = default;
  friend std::ostream& operator<<(std::ostream& out, const VcdInstant& instant) {
    out << "#" << instant.time;
    for (const VcdChange& change : instant.changes) out << " " << change;
    return out;
  }
};

struct VcdTrace {
  std::vector<std::string> comments;  // the header's, each with its words joined by one blank
  std::string timescale;              // number and unit: "1 us"
  std::vector<VcdVariable> variables;
  std::vector<VcdInstant> instants;
  std::vector<std::string> problems;  // empty for a dump that a viewer reads as it was meant
};

namespace vcd {

// VCD is a stream of words separated by white space; line ends mean nothing.
class Words {
 public:
  explicit Words(const std::string& text) : in_(text) {}
  bool next(std::string& word) { return static_cast<bool>(in_ >> word); }
  // The words up to $end, joined by one blank; false when the text ends first.
  bool untilEnd(std::string& joined) {
    joined.clear();
    for (std::string word; next(word);) {
      if (word == "$end") return true;
      joined += (joined.empty() ? "" : " ") + word;
    }
    return false;
  }

 private:
  std::istringstream in_;
};

inline bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "1 us" and "1us" alike give "1 us"; empty when it is no time scale (1, 10 or 100 of s, ms, us,
// ns, ps or fs).
inline std::string timescaleOf(const std::string& declared) {
  std::string compact;
  for (char c : declared)
    if (c != ' ') compact += c;
  const std::size_t unitAt = compact.find_first_not_of("0123456789");
  if (unitAt == std::string::npos) return {};
  const std::string number = compact.substr(0, unitAt);
  const std::string unit = compact.substr(unitAt);
  const bool numberOk = number == "1" || number == "10" || number == "100";
  const bool unitOk =
      unit == "s" || unit == "ms" || unit == "us" || unit == "ns" || unit == "ps" || unit == "fs";
  return numberOk && unitOk ? number + " " + unit : std::string{};
}

}  // namespace vcd

inline VcdTrace readVcd(const std::string& text) {
  VcdTrace trace;
  vcd::Words words(text);
  std::map<std::string, std::string> referenceOf;  // by identifier code
  const auto problem = [&trace](const std::string& what) { trace.problems.push_back(what); };
  std::string word;
  std::string body;

  bool definitionsEnded = false;
  while (!definitionsEnded && words.next(word)) {
    const bool whole = word.rfind('$', 0) == 0 && words.untilEnd(body);
    if (!whole) {
      problem("in the header, \"" + word + "\" is no declaration that ends in $end");
      break;
    }
    if (word == "$comment") {
      trace.comments.push_back(body);
    } else if (word == "$timescale") {
      trace.timescale = vcd::timescaleOf(body);
      if (trace.timescale.empty()) problem("no time scale: \"" + body + "\"");
    } else if (word == "$var") {
      std::istringstream fields(body);
      VcdVariable variable;
      std::string width;
      fields >> variable.type >> width >> variable.idCode >> variable.reference;
      if (variable.reference.empty() || !vcd::allDigits(width) || std::stoi(width) == 0) {
        problem("a $var without type, width, code and name: \"" + body + "\"");
        continue;
      }
      variable.width = std::stoi(width);
      if (!referenceOf.emplace(variable.idCode, variable.reference).second)
        problem("identifier code " + variable.idCode + " declared twice");
      trace.variables.push_back(variable);
    } else if (word == "$enddefinitions") {
      definitionsEnded = true;
    } else if (word != "$date" && word != "$version" && word != "$scope" && word != "$upscope") {
      problem("unknown declaration " + word);
    }
  }
  if (!definitionsEnded) problem("the header does not end in $enddefinitions $end");

  while (definitionsEnded && words.next(word)) {
    if (word[0] == '#') {
      const std::string digits = word.substr(1);
      if (!vcd::allDigits(digits)) {
        problem("no time: " + word);
        continue;
      }
      const std::uint64_t time = std::stoull(digits);
      if (!trace.instants.empty() && time <= trace.instants.back().time)
        problem(word + " does not come after #" + std::to_string(trace.instants.back().time));
      trace.instants.push_back({time, {}});
    } else if (word == "$comment") {
      words.untilEnd(body);
    } else if (word == "$dumpvars" || word == "$dumpall" || word == "$dumpon" ||
               word == "$dumpoff" || word == "$end") {
      // Their value changes count as any others.
    } else if (std::string("01xXzZ").find(word[0]) != std::string::npos) {
      const auto variable = referenceOf.find(word.substr(1));
      if (variable == referenceOf.end()) {
        problem("a change of an undeclared code: " + word);
      } else if (trace.instants.empty()) {
        problem("a change before the first instant: " + word);
      } else {
        const char value = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
        trace.instants.back().changes.push_back({variable->second, value});
      }
    } else if (std::string("bBrR").find(word[0]) != std::string::npos) {
      words.next(body);
      problem("a vector change, which no trace here has: " + word + " " + body);
    } else {
      problem("unreadable: " + word);
    }
  }
  return trace;
}

}  // namespace pellamorvint::testing
