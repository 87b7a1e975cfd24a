// Terminal key bytes to PC key texts: the dialects of the common terminals, the Esc timing and
// sequences split across reads.

#include "platform/terminal/key_sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using Clock = KeySequenceDecoder::Clock;

std::string scan(int code) {
  return std::string{'\0', static_cast<char>(code)};
}

// Every key text that `bytes` gives, the decoder then left alone for longer than the Esc delay.
std::vector<std::string> decodeAll(KeySequenceDecoder& decoder, std::string_view bytes) {
  std::vector<PcKey> keys;
  const Clock::time_point start{};
  decoder.feed(bytes, start, keys);
  decoder.expire(start + 100ms, keys);
  std::vector<std::string> texts;
  for (const PcKey& key : keys) texts.push_back(key.text);
  return texts;
}

std::string printable(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7f ? "\\x%02X" : "%c", c);
    shown += hex;
  }
  return shown;
}

TEST(KeySequences, MapsTheTerminalDialectsToPcKeyTexts) {
  struct Case {
    std::string bytes;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"a", {"a"}},
      {"Q", {"Q"}},
      {"7", {"7"}},
      {"\x03", {"\x03"}},  // Ctrl-C is a key
      {"\r", {"\r"}},
      {"\t", {"\t"}},
      {"\x7f", {"\b"}},
      {"\b", {"\b"}},
      {std::string(1, '\0'), {scan(0x03)}},  // Ctrl-@
      {"\x1b", {"\x1b"}},
      // Cursor keys, normal and application mode, and with modifiers.
      {"\x1b[A", {scan(0x48)}},
      {"\x1b[B", {scan(0x50)}},
      {"\x1b[C", {scan(0x4D)}},
      {"\x1b[D", {scan(0x4B)}},
      {"\x1bOA", {scan(0x48)}},
      {"\x1bOD", {scan(0x4B)}},
      {"\x1b[1;5A", {scan(0x48)}},
      {"\x1b[H", {scan(0x47)}},
      {"\x1b[F", {scan(0x4F)}},
      {"\x1bOH", {scan(0x47)}},
      {"\x1bOF", {scan(0x4F)}},
      // The VT220 editing keys, with rxvt's and the Linux console's Home and End.
      {"\x1b[1~", {scan(0x47)}},
      {"\x1b[7~", {scan(0x47)}},
      {"\x1b[4~", {scan(0x4F)}},
      {"\x1b[8~", {scan(0x4F)}},
      {"\x1b[2~", {scan(0x52)}},
      {"\x1b[3~", {scan(0x53)}},
      {"\x1b[5~", {scan(0x49)}},
      {"\x1b[6~", {scan(0x51)}},
      {"\x1b[3;2~", {scan(0x53)}},
      // Function keys: xterm, VT220, rxvt and the Linux console.
      {"\x1bOP", {scan(0x3B)}},
      {"\x1bOS", {scan(0x3E)}},
      {"\x1b[1;2Q", {scan(0x3C)}},
      {"\x1b[11~", {scan(0x3B)}},
      {"\x1b[15~", {scan(0x3F)}},
      {"\x1b[17~", {scan(0x40)}},
      {"\x1b[21~", {scan(0x44)}},
      {"\x1b[23~", {scan(0x85)}},
      {"\x1b[24~", {scan(0x86)}},
      {"\x1b[[A", {scan(0x3B)}},
      {"\x1b[[E", {scan(0x3F)}},
      // The keypad in application mode gives its characters.
      {"\x1bOp", {"0"}},
      {"\x1bOw", {"7"}},
      {"\x1bOy", {"9"}},
      {"\x1bOM", {"\r"}},
      {"\x1bOk", {"+"}},
      {"\x1b[Z", {scan(0x0F)}},  // Shift-Tab
      // Alt with a letter or digit gives the PC's Alt key, never Esc.
      {"\x1bq", {scan(0x10)}},
      {"\x1bW", {scan(0x11)}},
      {"\x1bm", {scan(0x32)}},
      {"\x1b"
       "1",
       {scan(0x78)}},
      {"\x1b"
       "0",
       {scan(0x81)}},
      {"\x1b!", {}},
      // No PC key: dropped whole, nothing of them leaks out as letters.
      {"\x1b[<0;10;5M", {}},
      {"\x1b[I", {}},
      {"\x1b[25~", {}},
      {"\x1b[2A", {}},
      {"\x1bOE", {}},
      // Characters beyond ASCII, from UTF-8 to code page 437 (decoded as
      // tests/screen/cp437_test.cpp checks); those it lacks are dropped.
      {"\xc3\xa9", {"\x82"}},
      {"\xe2\x82\xac", {}},
      // Several keys in one read, Esc among them.
      {"ab\x1b[Ac", {"a", "b", scan(0x48), "c"}},
      {"\x1b\x1b[B", {"\x1b", scan(0x50)}},
      {"\x1b\r", {"\x1b", "\r"}},
  };
  for (const Case& c : cases) {
    KeySequenceDecoder decoder;
    std::vector<std::string> printed, expected;
    for (const std::string& text : decodeAll(decoder, c.bytes)) printed.push_back(printable(text));
    for (const std::string& text : c.texts) expected.push_back(printable(text));
    EXPECT_EQ(printed, expected) << "bytes " << printable(c.bytes);
  }
}

TEST(KeySequences, TheTerminalsOwnKeysComeFirst) {
  KeySequenceDecoder decoder({{"\x1b[1~", PcKey{scan(0x52)}}, {"\x1b[M", PcKey{scan(0x3B)}}});
  EXPECT_EQ(decodeAll(decoder, "\x1b[1~"), (std::vector<std::string>{scan(0x52)}));
  EXPECT_EQ(decodeAll(decoder, "\x1b[M"), (std::vector<std::string>{scan(0x3B)}));
  EXPECT_EQ(decodeAll(decoder, "\x1b[4~"), (std::vector<std::string>{scan(0x4F)}));
}

TEST(KeySequences, ALoneEscWaitsForTheEscDelay) {
  KeySequenceDecoder decoder;
  std::vector<PcKey> keys;
  const Clock::time_point start{};
  decoder.feed("\x1b", start, keys);
  decoder.expire(start + 24ms, keys);
  EXPECT_TRUE(keys.empty()) << "an ESC this young may start a sequence";
  EXPECT_TRUE(decoder.waiting());
  decoder.expire(start + 25ms, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].text, "\x1b");
  EXPECT_FALSE(decoder.waiting());
}

TEST(KeySequences, ALongerEscDelayWaitsLonger) {
  KeySequenceDecoder decoder({}, 200ms);
  std::vector<PcKey> keys;
  const Clock::time_point start{};
  decoder.feed("\x1b", start, keys);
  decoder.expire(start + 150ms, keys);
  decoder.feed("[B", start + 180ms, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].text, scan(0x50));
}

TEST(KeySequences, ASequenceSplitAcrossReadsIsOneKey) {
  KeySequenceDecoder decoder;
  std::vector<PcKey> keys;
  const Clock::time_point start{};
  decoder.feed("\x1b", start, keys);
  decoder.feed("[", start + 10ms, keys);
  decoder.expire(start + 30ms, keys);  // 20 ms after the last byte: still waiting
  decoder.feed("2", start + 32ms, keys);
  decoder.feed("4~x\xc3", start + 40ms, keys);
  decoder.feed("\xa9", start + 41ms, keys);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].text, scan(0x86));
  EXPECT_EQ(keys[1].text, "x");
  EXPECT_EQ(keys[2].text, "\x82");
}

TEST(KeySequences, AnUnfinishedSequenceBecomesEscAndItsCharacters) {
  // Esc and then "[" typed within the delay: nothing can finish the sequence any more.
  KeySequenceDecoder decoder;
  EXPECT_EQ(decodeAll(decoder, "\x1b["), (std::vector<std::string>{"\x1b", "["}));
  EXPECT_EQ(decodeAll(decoder, "\xe2\x96"), (std::vector<std::string>{}));  // a cut-off character
}

}  // namespace
}  // namespace pellamorvint
