#include "output/visible_text.h"

#include <cstdint>

namespace pellamorvint {

namespace {

void appendEscaped(std::string& shown, unsigned char byte) {
  constexpr char hexDigits[] = "0123456789ABCDEF";
  shown += "\\x";
  shown += hexDigits[byte >> 4];
  shown += hexDigits[byte & 0x0F];
}

// The length of the valid UTF-8 sequence at the start of `text` that encodes a character other
// than a C1 control, or 0 when it is no such sequence (a stray continuation byte, an overlong
// or cut form, a surrogate, past U+10FFFF).
std::size_t printableSequenceAt(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  constexpr std::uint32_t shortestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = codePoint < shortestOfLength[length];
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  const bool c1Control = codePoint <= 0x9F;
  if (overlong || surrogate || c1Control || codePoint > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t taken = 1;
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendEscaped(shown, byte);
    } else if (byte < 0x80) {
      shown += static_cast<char>(byte);
    } else if (const std::size_t length = printableSequenceAt(text); length > 0) {
      shown.append(text.substr(0, length));
      taken = length;
    } else {
      appendEscaped(shown, byte);
    }
    text.remove_prefix(taken);
  }
  return shown;
}

}  // namespace pellamorvint
