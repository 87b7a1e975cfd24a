#include "platform/terminal/key_sequences.h"

#include <optional>

#include "screen/cp437.h"

namespace pellamorvint {

namespace {

constexpr char escape = '\x1b';
constexpr std::size_t longestSequence = 32;  // longer is noise, not a key

PcKey key(ScanCode code) {
  return PcKey{keyTextFor(code)};
}
PcKey key(char character) {
  return PcKey{keyTextFor(character)};
}
PcKey scanOnly(std::uint8_t code) {
  return PcKey{std::string{'\0', static_cast<char>(code)}};
}

// Bytes below 128 that are not the start of a sequence.
PcKey plainByte(char byte) {
  if (byte == '\0') return scanOnly(0x03);  // Ctrl-@ (Ctrl-Space): the PC gives 0 and scan code 3
  if (byte == '\x7f') return key('\b');     // the Backspace key of most terminals sends DEL
  return key(byte);
}

// The PC gives Alt with a letter or digit as 0 and the scan code of the key's position.
std::optional<PcKey> altKey(char character) {
  static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t rowStart[] = {0x10, 0x1E, 0x2C};
  const char lower =
      (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
  for (int row = 0; row < 3; ++row) {
    const std::size_t at = rows[row].find(lower);
    if (lower != '\0' && at != std::string_view::npos)
      return scanOnly(static_cast<std::uint8_t>(rowStart[row] + at));
  }
  if (character >= '1' && character <= '9')
    return scanOnly(static_cast<std::uint8_t>(0x78 + character - '1'));
  if (character == '0') return scanOnly(0x81);
  if (character == '-') return scanOnly(0x82);
  if (character == '=') return scanOnly(0x83);
  return std::nullopt;
}

std::optional<PcKey> functionKey(int number) {
  static constexpr ScanCode keys[] = {ScanCode::f1, ScanCode::f2,  ScanCode::f3,  ScanCode::f4,
                                      ScanCode::f5, ScanCode::f6,  ScanCode::f7,  ScanCode::f8,
                                      ScanCode::f9, ScanCode::f10, ScanCode::f11, ScanCode::f12};
  if (number < 1 || number > 12) return std::nullopt;
  return key(keys[number - 1]);
}

// ESC O x: cursor and function keys in application mode, and the keypad.
std::optional<PcKey> singleShiftKey(char final) {
  switch (final) {
    case 'A':
      return key(ScanCode::up);
    case 'B':
      return key(ScanCode::down);
    case 'C':
      return key(ScanCode::right);
    case 'D':
      return key(ScanCode::left);
    case 'H':
      return key(ScanCode::home);
    case 'F':
      return key(ScanCode::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return functionKey(final - 'P' + 1);
    case 'M':
      return key('\r');  // keypad Enter
    case 'X':
      return key('=');
    case 'j':
      return key('*');
    case 'k':
      return key('+');
    case 'l':
      return key(',');
    case 'm':
      return key('-');
    case 'n':
      return key('.');
    case 'o':
      return key('/');
    default:
      if (final >= 'p' && final <= 'y') return key(static_cast<char>('0' + final - 'p'));
      return std::nullopt;
  }
}

// ESC [ n ~: the VT220's editing and function keys, with rxvt's Home and End.
std::optional<PcKey> tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return key(ScanCode::home);
    case 2:
      return key(ScanCode::insert);
    case 3:
      return key(ScanCode::del);
    case 4:
    case 8:
      return key(ScanCode::end);
    case 5:
      return key(ScanCode::pageUp);
    case 6:
      return key(ScanCode::pageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return functionKey(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return functionKey(number - 11);
    case 23:
    case 24:
      return functionKey(number - 12);
    default:
      return std::nullopt;
  }
}

// ESC [ parameters final. The first parameter picks the key; a second one carries modifiers.
std::optional<PcKey> controlSequenceKey(std::string_view parameters, char final) {
  if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';'))
    return std::nullopt;  // private: mouse and the like
  int first = 0;
  bool hasFirst = false;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    first = first * 10 + (c - '0');
    hasFirst = true;
    if (first > 1000) return std::nullopt;
  }
  if (final == '~') return hasFirst ? tildeKey(first) : std::nullopt;
  if (hasFirst && first != 1) return std::nullopt;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return singleShiftKey(final);
    case 'Z':
      return scanOnly(0x0F);  // Shift-Tab
    default:
      return std::nullopt;
  }
}

// The length of the escape sequence at the start of `bytes`: 0 while it is unfinished, and
// npos when the bytes cannot be a sequence (the ESC then stands alone).
std::size_t sequenceLength(std::string_view bytes) {
  if (bytes.size() < 3) return 0;
  if (bytes[1] == 'O') return bytes[2] >= 0x20 && bytes[2] < 0x7f ? 3 : std::string_view::npos;
  if (bytes[2] == '[') return bytes.size() >= 4 ? 4 : 0;  // ESC [ [ A: the Linux console's F1-F5
  for (std::size_t i = 2; i < bytes.size() && i < longestSequence; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7e) return i + 1;
    if (c < 0x20 || c > 0x3f) return std::string_view::npos;
  }
  return bytes.size() < longestSequence ? 0 : std::string_view::npos;
}

std::optional<PcKey> builtInKey(std::string_view sequence) {
  if (sequence[1] == 'O') return singleShiftKey(sequence[2]);
  if (sequence[2] == '[') {
    const char final = sequence[3];
    return final >= 'A' && final <= 'E' ? functionKey(final - 'A' + 1) : std::nullopt;
  }
  return controlSequenceKey(sequence.substr(2, sequence.size() - 3), sequence.back());
}

}  // namespace

KeySequenceDecoder::KeySequenceDecoder(std::vector<std::pair<std::string, PcKey>> terminalKeys,
                                       std::chrono::milliseconds escapeDelay)
    : terminalKeys_(std::move(terminalKeys)), escapeDelay_(escapeDelay) {}

void KeySequenceDecoder::feed(std::string_view bytes, Clock::time_point now,
                              std::vector<PcKey>& keys) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByte_ = now;
  while (!pending_.empty() && decodeOne(false, keys) == Parse::done) {
  }
}

void KeySequenceDecoder::expire(Clock::time_point now, std::vector<PcKey>& keys) {
  if (pending_.empty() || now - lastByte_ < escapeDelay_) return;
  while (!pending_.empty()) decodeOne(true, keys);
}

KeySequenceDecoder::Parse KeySequenceDecoder::decodeOne(bool complete, std::vector<PcKey>& keys) {
  const auto first = static_cast<unsigned char>(pending_[0]);
  if (first == escape) return decodeEscape(complete, keys);
  if (first >= 0x80) return decodeUtf8(complete, keys);
  keys.push_back(plainByte(pending_[0]));
  take(1);
  return Parse::done;
}

KeySequenceDecoder::Parse KeySequenceDecoder::decodeEscape(bool complete,
                                                           std::vector<PcKey>& keys) {
  auto loneEscape = [&] {
    keys.push_back(key(escape));
    take(1);
    return Parse::done;
  };
  if (pending_.size() == 1) return complete ? loneEscape() : Parse::needMore;
  const char second = pending_[1];
  if (second == '[' || second == 'O') {
    const std::size_t length = sequenceLength(pending_);
    if (length == std::string_view::npos) return loneEscape();
    if (length == 0) return complete ? loneEscape() : Parse::needMore;
    const std::string_view sequence = std::string_view(pending_).substr(0, length);
    std::optional<PcKey> found;
    for (const auto& [bytes, pcKey] : terminalKeys_) {
      if (bytes == sequence) found = pcKey;
    }
    if (!found) found = builtInKey(sequence);
    if (found) keys.push_back(*found);
    take(length);
    return Parse::done;
  }
  if (second == escape || static_cast<unsigned char>(second) >= 0x80 || second < 0x20)
    return loneEscape();
  if (std::optional<PcKey> alt = altKey(second)) keys.push_back(*alt);
  take(2);
  return Parse::done;
}

KeySequenceDecoder::Parse KeySequenceDecoder::decodeUtf8(bool complete, std::vector<PcKey>& keys) {
  const Utf8Sequence sequence = pellamorvint::decodeUtf8(pending_);
  // The rest of a character split across reads is still on its way; once the input has gone
  // quiet, what was cut off is dropped.
  if (sequence.kind == Utf8Sequence::Kind::cutOff && !complete) return Parse::needMore;
  if (sequence.kind == Utf8Sequence::Kind::character) {
    if (const auto code = cp437CodeForTyped(sequence.character)) {
      keys.push_back(key(static_cast<char>(*code)));
    }
  }
  take(sequence.length);
  return Parse::done;
}

}  // namespace pellamorvint
