/*
 * Turns a script text into a list of keys and idle stretches, then plays it back one read at a
 * time. The parser stops at the first error, leaving the elements before it in the result.
 * Playback moves through the list once, and when it is used up, reads go to the following keyboard
 * or, without one, give Esc each time.
 */
#include "run/key_script.h"

#include <charconv>

namespace pellamorvint {

namespace {

// "idle" or "idle N": N reads that find no key.
bool parseIdle(std::string_view name, std::uint64_t& count) {
  constexpr std::string_view word = "idle";
  if (name.substr(0, word.size()) != word) return false;
  std::string_view rest = name.substr(word.size());
  if (rest.empty()) return count = 1, true;
  if (rest.front() != ' ' || rest.size() < 2) return false;
  rest.remove_prefix(1);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
  // The whole rest must be digits that fit: "idle 12" gives 12, while "idle 3x" and an overflowing
  // number are refused, though `count` may have changed by then.
  return error == std::errc{} && end == rest.data() + rest.size() && rest.front() != '+';
}

}  // namespace

KeyScriptParse parseKeyScript(std::string_view text) {
  KeyScriptParse result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      result.script.push_back(ScriptElement{PcKey{keyTextFor(text[i])}});
      continue;
    }
    // Tested before the search for "}", so that "{{" stands for one plain brace.
    if (i + 1 < text.size() && text[i + 1] == '{') {
      result.script.push_back(ScriptElement{PcKey{keyTextFor('{')}});
      ++i;
      continue;
    }
    const std::size_t close = text.find('}', i);
    if (close == std::string_view::npos) {
      result.error = "unclosed \"{\" at character " + std::to_string(i + 1);
      return result;
    }
    const std::string_view name = text.substr(i + 1, close - i - 1);
    std::uint64_t idleReads = 0;
    if (const std::optional<PcKey> key = keyNamed(name)) {
      result.script.push_back(ScriptElement{*key});
    } else if (parseIdle(name, idleReads)) {
      // {idle 0} stands for no reads at all.
      if (idleReads > 0) result.script.push_back(ScriptElement{PcKey{}, idleReads});
    } else {
      result.error = "unknown key name {" + std::string(name) + "}";
      return result;
    }
    // The loop's own step then passes the closing brace.
    i = close;
  }
  return result;
}

ScriptedKeyboard::ScriptedKeyboard(KeyScript script, Keyboard* after)
    : script_(std::move(script)), after_(after) {}

std::string ScriptedKeyboard::readKey() {
  while (next_ < script_.size()) {
    ScriptElement& element = script_[next_];
    if (element.idleReads > 0) {
      // With {idle 2}, two reads return nothing; the third resets the count for the next idle
      // stretch and goes on to the following element itself.
      if (idleReadsDone_ < element.idleReads) {
        ++idleReadsDone_;
        return {};
      }
      idleReadsDone_ = 0;
      ++next_;
      continue;
    }
    ++next_;
    // A Ctrl-Break is taken and dropped; the same read goes on to the next element.
    std::string text = std::move(element.key.text);
    if (!text.empty()) return text;
  }
  return after_ ? after_->readKey() : escKeyText;
}

}  // namespace pellamorvint
