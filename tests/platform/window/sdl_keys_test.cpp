/*
 * Checks how SDL's keyboard events become the key texts of a PC. There are two paths: a key going
 * down passes through windowKeyForKeyDown, which gives an action and perhaps a key, and typed text
 * passes through pcKeysForTextInput, which turns UTF-8 into code page 437. A character has to come
 * out of one path only, so the first table expects nothing for plain letters and digits. Both
 * tests compare the texts through printable, which keeps zero and control bytes visible when a
 * case fails.
 */
#include "platform/window/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellamorvint {
namespace {

// Bytes from 32 to 126 stay as they are and the others are written as escapes. The loop variable
// is unsigned so that 0x84 counts as 132; where char is signed it would be negative.
std::string printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text)
    shown +=
        (c >= 32 && c < 127) ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
  return shown;
}

// The modifiers are SDL's bit mask, so several can be held at once. The text is a std::string and
// not a char pointer because function and arrow keys start with a zero byte.
struct KeyDownCase {
  const char* what;
  SDL_Keycode sym;
  SDL_Scancode scancode;
  Uint16 mod;
  bool repeat;
  WindowKeyAction action;
  std::string text;  // of the PC key, for WindowKeyAction::pcKey
};

TEST(SdlKeys, KeyDownGivesThePcKeyTexts) {
  using enum WindowKeyAction;
  const std::string nothing;
  // Ctrl with a letter gives the letter's place in the alphabet: Q is the 17th, so 0x11. Keys
  // without a character give a zero byte and a second byte that tells the key; the length 2 is
  // passed because the constructor would otherwise stop at that zero. Num Lock changes the
  // keypad's digits but not its Enter, nor the separate Del key. Ctrl-Z repeats while held down,
  // but Alt+Enter does not, or the window would keep switching between full screen and back.
  const KeyDownCase cases[] = {
      {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, false, pcKey, "\x1b"},
      {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, false, pcKey, "\r"},
      {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, false, pcKey, "\r"},
      {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, false, pcKey, "\t"},
      {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, false, pcKey, "\b"},
      {"Ctrl-A", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, false, pcKey, "\x01"},
      {"Ctrl-C", SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, false, pcKey, "\x03"},
      {"Ctrl-Z held down", SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL, true, pcKey, "\x1a"},
      {"Ctrl-Shift-Q", SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_LSHIFT, false, pcKey, "\x11"},
      // A French layout has Q where a US keyboard has A: the letter on the key counts.
      {"Ctrl-Q on AZERTY", SDLK_q, SDL_SCANCODE_A, KMOD_LCTRL, false, pcKey, "\x11"},
      // A Russian layout has no Latin letters: the key's place gives the letter.
      {"Ctrl on Cyrillic ef", 0x0444, SDL_SCANCODE_A, KMOD_LCTRL, false, pcKey, "\x01"},
      {"F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, false, pcKey, std::string("\0\x3b", 2)},
      {"F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, false, pcKey, std::string("\0\x44", 2)},
      {"F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, false, pcKey, std::string("\0\x85", 2)},
      {"F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, false, pcKey, std::string("\0\x86", 2)},
      {"Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, false, pcKey, std::string("\0\x48", 2)},
      {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, false, pcKey, std::string("\0\x50", 2)},
      {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, false, pcKey, std::string("\0\x4b", 2)},
      {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, false, pcKey, std::string("\0\x4d", 2)},
      {"Home", SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, false, pcKey, std::string("\0\x47", 2)},
      {"End", SDLK_END, SDL_SCANCODE_END, KMOD_NONE, false, pcKey, std::string("\0\x4f", 2)},
      {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, false, pcKey, std::string("\0\x49", 2)},
      {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, false, pcKey,
       std::string("\0\x51", 2)},
      {"Ins", SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_NONE, false, pcKey, std::string("\0\x52", 2)},
      {"Del", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NUM, false, pcKey, std::string("\0\x53", 2)},
      {"keypad 8 without Num Lock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, false, pcKey,
       std::string("\0\x48", 2)},
      {"keypad 3 without Num Lock", SDLK_KP_3, SDL_SCANCODE_KP_3, KMOD_NONE, false, pcKey,
       std::string("\0\x51", 2)},
      {"keypad period without Num Lock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NONE, false,
       pcKey, std::string("\0\x53", 2)},
      // With Num Lock the keypad types digits, which come as text input.
      {"keypad 8 with Num Lock", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, false, none, nothing},
      {"Ctrl-Break", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, false, pcKey, nothing},
      {"Pause alone", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_NONE, false, none, nothing},
      {"Alt+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, false, toggleFullScreen, nothing},
      {"Alt+keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT, false, toggleFullScreen,
       nothing},
      {"Alt+Enter held down", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true, none, nothing},
      // Characters come from text input; their key going down gives nothing, or they would count
      // twice.
      {"letter", SDLK_w, SDL_SCANCODE_W, KMOD_NONE, false, none, nothing},
      {"shifted digit", SDLK_3, SDL_SCANCODE_3, KMOD_LSHIFT, false, none, nothing},
      {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false, none, nothing},
      // AltGr+Q types "@" on a German layout; some desktops report AltGr as Ctrl with Alt.
      {"AltGr as Ctrl+Alt", SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL | KMOD_RALT, false, none, nothing},
      {"Ctrl with a digit", SDLK_5, SDL_SCANCODE_5, KMOD_LCTRL, false, none, nothing},
      // Alt with any key but Enter is no key: no command takes Alt.
      {"Alt+F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LALT, false, none, nothing},
      {"Alt+Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_LALT, false, none, nothing},
      {"Alt+Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_RALT, false, none, nothing},
      {"Ctrl+Alt+C", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LALT, false, none, nothing},
      {"Ctrl+Alt+Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL | KMOD_LALT, false, none,
       nothing},
  };
  for (const KeyDownCase& c : cases) {
    // Zeroed first, so the fields that the table does not set have a known value.
    SDL_Keysym keysym{};
    keysym.sym = c.sym;
    keysym.scancode = c.scancode;
    keysym.mod = c.mod;
    const WindowKey key = windowKeyForKeyDown(keysym, c.repeat);
    // The action has to be compared as well as the text: Ctrl-Break is a key with an empty text,
    // and without this check it would look the same as no key at all.
    EXPECT_EQ(key.action, c.action) << c.what;
    EXPECT_EQ(printable(key.key.text), printable(c.text)) << c.what;
  }
}

// One entry in texts for each key expected, in the order typed; an empty list means that the input
// gives no key.
struct TextCase {
  const char* what;
  std::string utf8;
  std::vector<std::string> texts;
};

TEST(SdlKeys, TextInputGivesOneCodePage437KeyPerCharacter) {
  // The two bytes of the umlaut become the single byte 0x84. What has no place in the code page,
  // or is cut off before its last byte, is dropped without a substitute and without harm to the
  // characters around it: "a", an emoji and "z" give two keys.
  const TextCase cases[] = {
      {"letters keep their case", "wQ", {"w", "Q"}},
      {"digits and signs", "7 {~", {"7", " ", "{", "~"}},
      // The decoding itself is tested with code page 437 (tests/screen/cp437_test.cpp).
      {"umlaut", "\xc3\xa4", {"\x84"}},
      {"emoji dropped, neighbours kept", "a\xf0\x9f\x98\x80z", {"a", "z"}},
      {"cut-off sequence", "q\xc3", {"q"}},
      {"control characters are not typed text", "\x7f", {}},
  };
  for (const TextCase& c : cases) {
    std::vector<std::string> texts;
    for (const PcKey& key : pcKeysForTextInput(c.utf8)) texts.push_back(printable(key.text));
    // The expected texts pass through printable too, or the umlaut's raw 0x84 would be compared
    // with its written-out form and never match.
    std::vector<std::string> expected;
    for (const std::string& text : c.texts) expected.push_back(printable(text));
    EXPECT_EQ(texts, expected) << c.what;
  }
}

}  // namespace
}  // namespace pellamorvint
