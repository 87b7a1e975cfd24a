#pragma once
// The non-blocking key read of the main cycle, and the PC's 15-key type-ahead buffer that every
// keyboard back-end fills.
//
// A key text is what one read gives: empty when no key waits, one character for a key with a
// character code (Esc 27, Enter 13, Ctrl-C 3), or character 0 followed by the scan code for a
// key without one (function and cursor keys).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellamorvint {

inline const std::string escKeyText(1, '\x1b');

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Never waits: the next waiting key's text, or the empty text.
  virtual std::string readKey() = 0;
  // The user asked to end the run other than by a key (closed the window): the run then ends
  // as by Esc, at once, also while a key script is still being typed.
  virtual bool closeRequested() const { return false; }
};

// Scan codes of the keys that have no character code.
enum class ScanCode : std::uint8_t {
  f1 = 0x3B,
  f2 = 0x3C,
  f3 = 0x3D,
  f4 = 0x3E,
  f5 = 0x3F,
  f6 = 0x40,
  f7 = 0x41,
  f8 = 0x42,
  f9 = 0x43,
  f10 = 0x44,
  f11 = 0x85,
  f12 = 0x86,
  home = 0x47,
  up = 0x48,
  pageUp = 0x49,
  left = 0x4B,
  right = 0x4D,
  end = 0x4F,
  down = 0x50,
  pageDown = 0x51,
  insert = 0x52,
  del = 0x53,
};

inline std::string keyTextFor(char character) {
  return std::string(1, character);
}
inline std::string keyTextFor(ScanCode code) {
  return std::string{'\0', static_cast<char>(code)};
}

// One key as a back-end delivers it. Ctrl-Break takes a place in the buffer like any key, but
// the read drops it and gives no text for it.
struct PcKey {
  std::string text;  // empty for Ctrl-Break
  static PcKey ctrlBreak() { return PcKey{}; }
};

// Names of keys as the --keys script and the back-ends spell them: "Esc", "F1", "PgUp",
// "Ctrl-A", "Ctrl-Break". Returns nothing for a name it does not know.
std::optional<PcKey> keyNamed(std::string_view name);

// The PC's type-ahead buffer: 15 keys; a key that arrives when it is full is dropped, as the
// BIOS drops it (with a beep the program does not give).
class KeyBuffer {
 public:
  static constexpr std::size_t capacity = 15;

  // False when the buffer was full and the key was dropped.
  bool push(PcKey key);
  // The next key's text, dropping any Ctrl-Break before it; empty when nothing waits.
  std::string pop();
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  std::array<PcKey, capacity> keys_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace pellamorvint
