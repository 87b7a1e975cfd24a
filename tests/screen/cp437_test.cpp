/*
 * Checks text in both directions between UTF-8 bytes and code page 437. Typed bytes go through
 * decodeUtf8 and then cp437CodeForTyped, while the characters of cp437ToUnicode go out through
 * appendUtf8 and must decode to themselves. The decoder reports a length for broken input too, and
 * the typing loop depends on it to move on.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellamorvint {
namespace {

// What typing some UTF-8 gives, as the window and the terminal both decode it: one code page
// 437 code per character the PC has; cut-off and malformed bytes give nothing.
std::vector<int> typedCodes(std::string_view bytes) {
  std::vector<int> codes;
  while (!bytes.empty()) {
    const Utf8Sequence sequence = decodeUtf8(bytes);
    // The reported length is taken off before the kind is looked at, so broken bytes are passed
    // over too and a length of 0 would loop forever. In "\xc3q" the lead byte goes alone, and the
    // q is decoded in the next round.
    bytes.remove_prefix(sequence.length);
    if (sequence.kind != Utf8Sequence::Kind::character) continue;
    if (const auto code = cp437CodeForTyped(sequence.character)) codes.push_back(*code);
  }
  return codes;
}

TEST(Cp437, TypedUtf8GivesOneCodePerCharacterThePcHas) {
  struct Case {
    const char* what;
    std::string utf8;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"ASCII keeps its codes", "wQ7 {~", {'w', 'Q', '7', ' ', '{', '~'}},
      {"umlaut", "\xc3\xa4", {0x84}},
      {"capital umlaut", "\xc3\x84", {0x8E}},
      {"sharp s", "\xc3\x9f", {0xE1}},
      {"no-break space is the last code", "\xc2\xa0", {0xFF}},
      {"three-byte character: peseta", "\xe2\x82\xa7", {0x9E}},
      {"shade block", "\xe2\x96\x91", {0xB0}},
      {"euro sign is not in code page 437", "\xe2\x82\xac", {}},
      {"typed heart is no Ctrl-C", "\xe2\x99\xa5", {}},
      {"typed house is no character 127", "\xe2\x8c\x82", {}},
      {"control characters are not typed text", "\x7f\x03", {}},
      {"four-byte emoji dropped, neighbours kept", "a\xf0\x9f\x98\x80z", {'a', 'z'}},
      {"stray continuation byte", "\x80q", {'q'}},
      {"cut-off sequence", "q\xc3", {'q'}},
      {"lead byte without continuation", "\xc3q", {'q'}},
      {"overlong A is no A", "\xc1\x81\xe0\x81\x81z", {'z'}},
      {"surrogate half", "\xed\xa0\x80z", {'z'}},
      {"past U+10FFFF", "\xf4\x90\x80\x80z", {'z'}},
  };
  for (const Case& c : cases) EXPECT_EQ(typedCodes(c.utf8), c.codes) << c.what;
}

TEST(Cp437, ABrokenSequenceTellsCutOffFromMalformed) {
  // More input could still complete E2 96, the first two bytes of a three-byte character, so it
  // counts as cut off. Once a q follows, nothing can complete it.
  EXPECT_EQ(decodeUtf8("\xe2\x96").kind, Utf8Sequence::Kind::cutOff);
  EXPECT_EQ(decodeUtf8("\xe2\x96").length, 2u);
  const Utf8Sequence broken = decodeUtf8("\xe2\x96q");
  EXPECT_EQ(broken.kind, Utf8Sequence::Kind::malformed);
  EXPECT_EQ(broken.length, 2u);  // the q starts the next character
}

TEST(Cp437, EveryGlyphLeavesAsUtf8AndComesBackTheSame) {
  std::string out;
  appendUtf8(U'\u25C4', out);  // the word-select marker
  EXPECT_EQ(out, "\xe2\x97\x84");
  out.clear();
  appendUtf8(U'\U0001F600', out);
  EXPECT_EQ(out, "\xf0\x9f\x98\x80");
  // Only decodeUtf8 reads the bytes back here: cp437CodeForTyped gives no code for some of the
  // table's characters, such as the heart.
  for (std::size_t code = 0; code < cp437ToUnicode.size(); ++code) {
    out.clear();
    appendUtf8(cp437ToUnicode[code], out);
    const Utf8Sequence back = decodeUtf8(out);
    EXPECT_EQ(back.kind, Utf8Sequence::Kind::character) << code;
    EXPECT_EQ(back.length, out.size()) << code;
    EXPECT_EQ(back.character, cp437ToUnicode[code]) << code;
  }
}

}  // namespace
}  // namespace pellamorvint
