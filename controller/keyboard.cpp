/*
 * Translates key names into key texts and keeps waiting keys in a ring of fixed size. Names and
 * buffer share one convention: an empty text stands for Ctrl-Break, which takes up a slot but is
 * never handed out by a read.
 */
#include "controller/keyboard.h"

#include <utility>

namespace pellamorvint {

namespace {

struct NamedKey {
  std::string_view name;
  std::string text;
};

// The table is built on the first call and lives to the end of the run, so the pointer stays
// valid.
const NamedKey* namedKeys(std::size_t& count) {
  static const NamedKey table[] = {
      {"Esc", keyTextFor('\x1b')},
      {"Enter", keyTextFor('\r')},
      {"Tab", keyTextFor('\t')},
      {"Backspace", keyTextFor('\b')},
      {"F1", keyTextFor(ScanCode::f1)},
      {"F2", keyTextFor(ScanCode::f2)},
      {"F3", keyTextFor(ScanCode::f3)},
      {"F4", keyTextFor(ScanCode::f4)},
      {"F5", keyTextFor(ScanCode::f5)},
      {"F6", keyTextFor(ScanCode::f6)},
      {"F7", keyTextFor(ScanCode::f7)},
      {"F8", keyTextFor(ScanCode::f8)},
      {"F9", keyTextFor(ScanCode::f9)},
      {"F10", keyTextFor(ScanCode::f10)},
      {"F11", keyTextFor(ScanCode::f11)},
      {"F12", keyTextFor(ScanCode::f12)},
      {"Up", keyTextFor(ScanCode::up)},
      {"Down", keyTextFor(ScanCode::down)},
      {"Left", keyTextFor(ScanCode::left)},
      {"Right", keyTextFor(ScanCode::right)},
      {"Home", keyTextFor(ScanCode::home)},
      {"End", keyTextFor(ScanCode::end)},
      {"PgUp", keyTextFor(ScanCode::pageUp)},
      {"PgDn", keyTextFor(ScanCode::pageDown)},
      {"Ins", keyTextFor(ScanCode::insert)},
      {"Del", keyTextFor(ScanCode::del)},
  };
  count = std::size(table);
  return table;
}

}  // namespace

std::optional<PcKey> keyNamed(std::string_view name) {
  if (name == "Ctrl-Break") return PcKey::ctrlBreak();
  constexpr std::string_view ctrl = "Ctrl-";
  if (name.size() == ctrl.size() + 1 && name.substr(0, ctrl.size()) == ctrl) {
    const char letter = name.back();
    // Ctrl-A to Ctrl-Z give the characters 1 to 26: 'C' - 'A' + 1 is 3. Lower-case letters and
    // other characters are unknown names.
    if (letter >= 'A' && letter <= 'Z')
      return PcKey{keyTextFor(static_cast<char>(letter - 'A' + 1))};
    return std::nullopt;
  }
  std::size_t count = 0;
  const NamedKey* table = namedKeys(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].name == name) return PcKey{table[i].text};
  }
  return std::nullopt;
}

bool KeyBuffer::push(PcKey key) {
  if (count_ == capacity) return false;
  // The free slot follows the last key and wraps round: with first_ 13 and count_ 4, slots 13, 14,
  // 0 and 1 are taken and the key goes into slot 2.
  keys_[(first_ + count_) % capacity] = std::move(key);
  ++count_;
  return true;
}

std::string KeyBuffer::pop() {
  while (count_ > 0) {
    std::string text = std::move(keys_[first_].text);
    first_ = (first_ + 1) % capacity;
    --count_;
    if (!text.empty()) return text;  // an empty text was a Ctrl-Break: dropped
  }
  // Reached with an empty buffer, also when it held nothing but Ctrl-Breaks.
  return {};
}

}  // namespace pellamorvint
