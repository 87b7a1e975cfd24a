// The one file of the back-end that includes the curses headers.

#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <string_view>

namespace pellamorvint {

namespace {

// tigetstr answers null for a capability the entry lacks and (char*)-1 for a name that is no
// string capability. Both become an empty string here, so the rest of the code tests only for
// empty.
std::string stringCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(value);
}

bool flagCapability(const char* name) {
  // tigetflag gives 0 for an absent flag but -1 for a name that is no flag, so a plain conversion
  // to bool would read -1 as set.
  return tigetflag(const_cast<char*>(name)) > 0;
}

// The RGB capability is a flag in most entries, a number or a string in a few.
bool hasDirectColour() {
  return flagCapability("RGB") || tigetnum(const_cast<char*>("RGB")) > 0 ||
         !stringCapability("RGB").empty();
}

std::vector<std::pair<std::string, PcKey>> keySequences() {
  static constexpr std::pair<const char*, const char*> named[] = {
      {"kcuu1", "Up"}, {"kcud1", "Down"}, {"kcub1", "Left"}, {"kcuf1", "Right"}, {"khome", "Home"},
      {"kend", "End"}, {"kpp", "PgUp"},   {"knp", "PgDn"},   {"kich1", "Ins"},   {"kdch1", "Del"},
      {"kf1", "F1"},   {"kf2", "F2"},     {"kf3", "F3"},     {"kf4", "F4"},      {"kf5", "F5"},
      {"kf6", "F6"},   {"kf7", "F7"},     {"kf8", "F8"},     {"kf9", "F9"},      {"kf10", "F10"},
      {"kf11", "F11"}, {"kf12", "F12"},
  };
  std::vector<std::pair<std::string, PcKey>> keys;
  for (const auto& [capability, keyName] : named) {
    std::string sequence = stringCapability(capability);
    std::optional<PcKey> key = keyNamed(keyName);
    // Keeps only sequences of two bytes or more that start with ESC: "\x1bOA" for kcuu1 stays, a
    // lone "\x7f" for kdch1 is dropped, since one plain byte cannot be told from a typed
    // character.
    if (sequence.size() > 1 && sequence[0] == '\x1b' && key)
      keys.emplace_back(std::move(sequence), *key);
  }
  return keys;
}

}  // namespace

std::optional<TerminalCapabilities> readTerminfo(int fd, std::string& problem) {
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') {
    problem = "TERM is not set: set it to the terminal's name (xterm-256color, say)";
    return std::nullopt;
  }
  int error = 0;
  // Given a place for the error code, setupterm returns on failure; with a null pointer there it
  // would print a message and exit the program.
  if (setupterm(nullptr, fd, &error) != OK) {
    problem = std::string("no terminfo entry for TERM=") + name +
              ": set TERM to the terminal's name, or install its entry (ncurses-term)";
    return std::nullopt;
  }
  TerminalCapabilities found;
  found.name = name;
  // tigetnum is negative where the entry has no such number, and max turns that into the 0 that
  // stands for no colours.
  found.colours = std::max(0, tigetnum(const_cast<char*>("colors")));
  found.directColour = hasDirectColour();
  found.autoMargins = flagCapability("am");
  found.wrapsLate = flagCapability("xenl");
  found.enterAlternateScreen = stringCapability("smcup");
  found.exitAlternateScreen = stringCapability("rmcup");
  found.hideCursor = stringCapability("civis");
  found.showCursor = stringCapability("cnorm");
  found.resetAttributes = stringCapability("sgr0");
  found.bold = stringCapability("bold");
  found.reverse = stringCapability("rev");
  found.clearScreen = stringCapability("clear");
  found.cursorAddress = stringCapability("cup");
  found.foreground = stringCapability("setaf");
  found.background = stringCapability("setab");
  found.keys = keySequences();
  // Must stay after the last capability is read: the tigetstr pointers lead into the entry that
  // this frees.
  del_curterm(cur_term);  // everything is copied out
  return found;
}

// Copies byte by byte and skips each complete delay: "\x1b[J$<50>" becomes "\x1b[J".
std::string withoutPadding(const std::string& capability) {
  std::string kept;
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability.compare(i, 2, "$<") == 0) {
      // The delay in milliseconds, perhaps with a fraction, "*" (per line) and "/" (forced).
      std::size_t end = i + 2;
      while (end < capability.size() &&
             std::string_view("0123456789.*/").find(capability[end]) != std::string_view::npos)
        ++end;
      // An unclosed "$<5" or an empty "$<>" is no delay and is kept as text. Setting i to the '>'
      // lets the loop's own increment step past it.
      if (end < capability.size() && capability[end] == '>' && end > i + 2) {
        i = end;
        continue;
      }
    }
    kept += capability[i];
  }
  return kept;
}

// With "\x1b[3%p1%dm" and first = 4 the result is "\x1b[34m". tiparm's buffer is reused by its
// next call, hence the copy into a string.
std::string withParameters(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* filled = tiparm(capability.c_str(), first, second);
  return filled == nullptr ? std::string() : std::string(filled);
}

}  // namespace pellamorvint
