#pragma once
// What the desktop keyboard's SDL events mean as PC keys. Pure: no window, no SDL state.
//
// Supports:
// - characters from SDL's text input (the keyboard layout and dead keys are the desktop's),
//   turned into code page 437; characters the PC character set lacks are dropped
// - Esc, Enter (both), Tab, Backspace and Ctrl-A to Ctrl-Z as their control characters
// - F1-F12, the cursor keys, Home, End, PgUp, PgDn, Ins and Del as character 0 and the PC scan
//   code, also from the keypad when Num Lock is off
// - Ctrl-Break (Ctrl+Pause), which takes a place in the key buffer and gives no key text
// - Alt+Enter, which toggles full screen and is no key at all
// - Alt with any other key is no key either: no command of the program takes Alt, and the
//   desktop's text input would otherwise turn Alt+W into a plain W
// Does not support: the PC's own codes for Shift and Ctrl with function or cursor keys
// (Shift-F1, Ctrl-Home) or for Alt with a key (Alt-X); those give the plain key's text or
// nothing.

#include <SDL_keyboard.h>

#include <string_view>
#include <vector>

#include "controller/keyboard.h"

namespace pellamorvint {

enum class WindowKeyAction { none, pcKey, toggleFullScreen };

struct WindowKey {
  WindowKeyAction action = WindowKeyAction::none;
  PcKey key;  // for pcKey: the key to buffer (an empty text is a Ctrl-Break)
};

// A key going down. Keys that have a character code come through text input instead, except
// the control characters, for which SDL gives no text.
WindowKey windowKeyForKeyDown(const SDL_Keysym& keysym, bool repeat);

// Alt is held with the key: the text input that SDL sends for it is dropped as well.
bool withAlt(const SDL_Keysym& keysym);

// The characters of one SDL text input event (UTF-8), one PC key each.
std::vector<PcKey> pcKeysForTextInput(std::string_view utf8);

}  // namespace pellamorvint
