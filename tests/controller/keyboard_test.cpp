/*
 * Checks the key buffer's limit and reading order, then the table that turns key names into key
 * texts. Keys go in through push and come out of pop as texts; an extended key's text is a zero
 * byte followed by its scan code.
 */
#include "controller/keyboard.h"

#include <gtest/gtest.h>

namespace pellamorvint {
namespace {

TEST(KeyBuffer, HoldsFifteenKeysInOrderAndDropsTheRest) {
  KeyBuffer buffer;
  for (int i = 0; i < 1000; ++i) {
    const bool kept = buffer.push(PcKey{keyTextFor(static_cast<char>('A' + i % 26))});
    EXPECT_EQ(kept, i < 15) << i;
  }
  EXPECT_EQ(buffer.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer.pop(), keyTextFor(static_cast<char>('A' + i)));
  // Reading an empty buffer gives the empty text and does not fail or block.
  EXPECT_EQ(buffer.pop(), "");
  EXPECT_TRUE(buffer.push(PcKey{keyTextFor('z')}));  // room again after reading
}

TEST(KeyBuffer, AReadDropsCtrlBreakAndGoesOnToTheNextKey) {
  KeyBuffer buffer;
  buffer.push(PcKey::ctrlBreak());
  buffer.push(PcKey::ctrlBreak());
  buffer.push(PcKey{keyTextFor(ScanCode::f1)});
  buffer.push(PcKey::ctrlBreak());
  // The length 2 is needed because a plain literal would end at its leading zero byte. This read
  // passes over two breaks to reach F1; the next one uses up the last break and finds nothing.
  EXPECT_EQ(buffer.pop(), std::string("\0\x3B", 2));
  EXPECT_EQ(buffer.pop(), "");
  EXPECT_TRUE(buffer.empty());
}

TEST(KeyNames, NameThePcKeyTexts) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"Esc", "\x1b"},
      {"Enter", "\r"},
      {"Tab", "\t"},
      {"Backspace", "\b"},
      {"Ctrl-A", "\x01"},
      {"Ctrl-C", "\x03"},
      {"Ctrl-Z", "\x1a"},
      {"F1", std::string("\0\x3B", 2)},
      {"F10", std::string("\0\x44", 2)},
      {"F11", std::string("\0\x85", 2)},
      {"F12", std::string("\0\x86", 2)},
      {"Up", std::string("\0\x48", 2)},
      {"Down", std::string("\0\x50", 2)},
      {"Left", std::string("\0\x4B", 2)},
      {"Right", std::string("\0\x4D", 2)},
      {"Home", std::string("\0\x47", 2)},
      {"End", std::string("\0\x4F", 2)},
      {"PgUp", std::string("\0\x49", 2)},
      {"PgDn", std::string("\0\x51", 2)},
      {"Ins", std::string("\0\x52", 2)},
      {"Del", std::string("\0\x53", 2)},
      {"Ctrl-Break", ""},
  };
  for (const Case& c : cases) {
    const std::optional<PcKey> key = keyNamed(c.name);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(key->text, c.text) << c.name;
  }
  // Names are case-sensitive, and Ctrl- takes exactly one letter.
  for (const char* unknown : {"esc", "F13", "Ctrl-a", "Ctrl-", "Ctrl-AB", ""})
    EXPECT_FALSE(keyNamed(unknown)) << unknown;
}

}  // namespace
}  // namespace pellamorvint
