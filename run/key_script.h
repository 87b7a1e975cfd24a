#pragma once
// The --keys script: keys typed before the keyboard is read, for demonstrations, tests and
// headless runs. Each character is one key; {Name} names a key ({Esc}, {F1}, {Ctrl-C},
// {Ctrl-Break}, ...), {idle} is one read that finds no key and {idle N} is N of them, {{ is a
// literal "{".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controller/keyboard.h"

namespace pellamorvint {

// One element of a script: a key, or a number of reads that find none.
struct ScriptElement {
  PcKey key;
  std::uint64_t idleReads = 0;  // when not 0, the element is this many idle reads
};
using KeyScript = std::vector<ScriptElement>;

struct KeyScriptParse {
  KeyScript script;
  std::string error;  // empty when the script is well formed
};
KeyScriptParse parseKeyScript(std::string_view text);

// Reads the script one element per key read, then the keyboard behind it; with no keyboard
// behind it (a headless run), a used-up script ends the run as Esc does.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard(KeyScript script, Keyboard* after);
  std::string readKey() override;

 private:
  KeyScript script_;
  std::size_t next_ = 0;
  std::uint64_t idleReadsDone_ = 0;  // of the current idle element
  Keyboard* after_;
};

}  // namespace pellamorvint
