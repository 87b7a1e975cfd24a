#include "platform/window/sdl_keys.h"

#include <optional>

#include "screen/cp437.h"

namespace pellamorvint {

namespace {

constexpr char escCharacter = 27;
constexpr char enterCharacter = 13;
constexpr char tabCharacter = 9;
constexpr char backspaceCharacter = 8;

WindowKey pcKey(std::string text) {
  return WindowKey{WindowKeyAction::pcKey, PcKey{std::move(text)}};
}

// Keys that have no character code on the PC keyboard, by their place on the keyboard. The
// keypad's digits count as these keys only while Num Lock is off.
std::optional<ScanCode> scanCodeFor(SDL_Scancode key, bool numLock) {
  switch (key) {
    case SDL_SCANCODE_F1:
      return ScanCode::f1;
    case SDL_SCANCODE_F2:
      return ScanCode::f2;
    case SDL_SCANCODE_F3:
      return ScanCode::f3;
    case SDL_SCANCODE_F4:
      return ScanCode::f4;
    case SDL_SCANCODE_F5:
      return ScanCode::f5;
    case SDL_SCANCODE_F6:
      return ScanCode::f6;
    case SDL_SCANCODE_F7:
      return ScanCode::f7;
    case SDL_SCANCODE_F8:
      return ScanCode::f8;
    case SDL_SCANCODE_F9:
      return ScanCode::f9;
    case SDL_SCANCODE_F10:
      return ScanCode::f10;
    case SDL_SCANCODE_F11:
      return ScanCode::f11;
    case SDL_SCANCODE_F12:
      return ScanCode::f12;
    case SDL_SCANCODE_UP:
      return ScanCode::up;
    case SDL_SCANCODE_DOWN:
      return ScanCode::down;
    case SDL_SCANCODE_LEFT:
      return ScanCode::left;
    case SDL_SCANCODE_RIGHT:
      return ScanCode::right;
    case SDL_SCANCODE_HOME:
      return ScanCode::home;
    case SDL_SCANCODE_END:
      return ScanCode::end;
    case SDL_SCANCODE_PAGEUP:
      return ScanCode::pageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return ScanCode::pageDown;
    case SDL_SCANCODE_INSERT:
      return ScanCode::insert;
    case SDL_SCANCODE_DELETE:
      return ScanCode::del;
    default:
      break;
  }
  if (numLock) return std::nullopt;
  switch (key) {
    case SDL_SCANCODE_KP_8:
      return ScanCode::up;
    case SDL_SCANCODE_KP_2:
      return ScanCode::down;
    case SDL_SCANCODE_KP_4:
      return ScanCode::left;
    case SDL_SCANCODE_KP_6:
      return ScanCode::right;
    case SDL_SCANCODE_KP_7:
      return ScanCode::home;
    case SDL_SCANCODE_KP_1:
      return ScanCode::end;
    case SDL_SCANCODE_KP_9:
      return ScanCode::pageUp;
    case SDL_SCANCODE_KP_3:
      return ScanCode::pageDown;
    case SDL_SCANCODE_KP_0:
      return ScanCode::insert;
    case SDL_SCANCODE_KP_PERIOD:
      return ScanCode::del;
    default:
      return std::nullopt;
  }
}

// Ctrl with a letter gives the letter's place in the alphabet, as the PC's keyboard does. The
// letter is the one the layout puts on the key; on a layout without Latin letters, the key's
// place on a US keyboard.
std::optional<char> controlCharacterFor(const SDL_Keysym& keysym) {
  if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z)
    return static_cast<char>(keysym.sym - SDLK_a + 1);
  if (keysym.sym < 128) return std::nullopt;  // a layout that puts a non-letter there
  if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z) {
    return static_cast<char>(keysym.scancode - SDL_SCANCODE_A + 1);
  }
  return std::nullopt;
}

}  // namespace

WindowKey windowKeyForKeyDown(const SDL_Keysym& keysym, bool repeat) {
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = withAlt(keysym);
  const bool enter = keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER;
  if (enter && alt) {
    // Holding Alt+Enter must not flip the window back and forth.
    return repeat ? WindowKey{} : WindowKey{WindowKeyAction::toggleFullScreen, {}};
  }
  if (alt) return WindowKey{};
  if (keysym.sym == SDLK_PAUSE && ctrl)
    return WindowKey{WindowKeyAction::pcKey, PcKey::ctrlBreak()};
  if (enter) return pcKey(keyTextFor(enterCharacter));
  switch (keysym.sym) {
    case SDLK_ESCAPE:
      return pcKey(keyTextFor(escCharacter));
    case SDLK_TAB:
      return pcKey(keyTextFor(tabCharacter));
    case SDLK_BACKSPACE:
      return pcKey(keyTextFor(backspaceCharacter));
    default:
      break;
  }
  if (const auto code = scanCodeFor(keysym.scancode, (keysym.mod & KMOD_NUM) != 0)) {
    return pcKey(keyTextFor(*code));
  }
  if (ctrl) {
    if (const auto control = controlCharacterFor(keysym)) return pcKey(keyTextFor(*control));
  }
  return WindowKey{};
}

bool withAlt(const SDL_Keysym& keysym) {
  return (keysym.mod & KMOD_ALT) != 0;
}

std::vector<PcKey> pcKeysForTextInput(std::string_view utf8) {
  std::vector<PcKey> keys;
  // A text input event holds whole characters; a sequence cut off or malformed is dropped.
  while (!utf8.empty()) {
    const Utf8Sequence sequence = decodeUtf8(utf8);
    utf8.remove_prefix(sequence.length);
    if (sequence.kind != Utf8Sequence::Kind::character) continue;
    if (const auto code = cp437CodeForTyped(sequence.character)) {
      keys.push_back(PcKey{keyTextFor(static_cast<char>(*code))});
    }
  }
  return keys;
}

}  // namespace pellamorvint
