#pragma once
// Turns the bytes a terminal sends for keys into the PC's key texts.
//
// A terminal sends a letter as its byte, Ctrl-C as byte 3, Enter as CR, Backspace mostly as DEL,
// and a function or cursor key as an escape sequence: ESC [ ... (CSI) or ESC O x (SS3), in the
// many dialects of xterm, the VT220, the Linux console, rxvt and screen/tmux. Those become
// character 0 and the PC scan code. Modifiers on function and cursor keys (Ctrl-Up, Shift-F5) are
// not told apart: they give the plain key. Alt with a letter or digit (ESC and the character)
// gives 0 and that key's scan code, as on the PC, so that Alt-x never reads as Esc. Other
// characters arrive as UTF-8 and give their code page 437 code; those the PC cannot type are
// dropped, and so are sequences that name no PC key (mouse, focus, unknown keys).
//
// The Esc key sends ESC alone, the same byte that starts every sequence: a lone ESC is the Esc
// key once no further byte has followed it for the Esc delay: 25 ms, or what $ESCDELAY says in
// milliseconds, as for curses programs, for links slow enough to split a sequence.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controller/keyboard.h"

namespace pellamorvint {

class KeySequenceDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds defaultEscapeDelay{25};

  // `terminalKeys`: the terminal's own key sequences (from its terminfo entry), taken before the
  // built-in dialects where they differ.
  explicit KeySequenceDecoder(std::vector<std::pair<std::string, PcKey>> terminalKeys = {},
                              std::chrono::milliseconds escapeDelay = defaultEscapeDelay);

  // The bytes just read; every key they complete is appended to `keys`.
  void feed(std::string_view bytes, Clock::time_point now, std::vector<PcKey>& keys);
  // An ESC that nothing has followed for the Esc delay is the Esc key; an unfinished sequence
  // that long is an Esc followed by its other characters.
  void expire(Clock::time_point now, std::vector<PcKey>& keys);
  bool waiting() const { return !pending_.empty(); }

 private:
  enum class Parse { done, needMore };
  Parse decodeOne(bool complete, std::vector<PcKey>& keys);
  Parse decodeEscape(bool complete, std::vector<PcKey>& keys);
  Parse decodeUtf8(bool complete, std::vector<PcKey>& keys);
  void take(std::size_t length) { pending_.erase(0, length); }

  std::vector<std::pair<std::string, PcKey>> terminalKeys_;
  std::chrono::milliseconds escapeDelay_;
  std::string pending_;
  Clock::time_point lastByte_{};
};

}  // namespace pellamorvint
