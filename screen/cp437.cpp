#include "screen/cp437.h"

namespace pellamorvint {

namespace {

// The length a lead byte announces, 0 for a byte that cannot start a sequence (a continuation,
// or C0, C1 and F5 to FF, which only begin overlong or out-of-range forms).
constexpr std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The smallest character that needs a sequence of each length: anything below is overlong.
constexpr char32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

std::optional<std::uint8_t> cp437CodeForTyped(char32_t character) {
  if (character >= 32 && character < 127) return static_cast<std::uint8_t>(character);
  for (std::size_t code = 128; code < cp437ToUnicode.size(); ++code) {
    if (cp437ToUnicode[code] == character) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

Utf8Sequence decodeUtf8(std::string_view bytes) {
  using Kind = Utf8Sequence::Kind;
  const auto lead = static_cast<unsigned char>(bytes.front());
  const std::size_t length = sequenceLength(lead);
  if (length == 0) return {Kind::malformed, 1};
  if (length == 1) return {Kind::character, 1, lead};
  char32_t character = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {Kind::cutOff, bytes.size()};
    const auto next = static_cast<unsigned char>(bytes[i]);
    // The byte that breaks the sequence may start the next one: it is not taken.
    if (!isUtf8Continuation(next)) return {Kind::malformed, i};
    character = (character << 6) | (next & 0x3F);
  }
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (character < smallestOfLength[length] || surrogate || character > 0x10FFFF) {
    return {Kind::malformed, length};
  }
  return {Kind::character, length, character};
}

void appendUtf8(char32_t character, std::string& out) {
  const auto code = static_cast<std::uint32_t>(character);
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace pellamorvint
