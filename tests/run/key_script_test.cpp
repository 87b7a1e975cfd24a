#include "run/key_script.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellamorvint {
namespace {

std::vector<std::string> reads(const std::string& script, int count) {
  const KeyScriptParse parsed = parseKeyScript(script);
  EXPECT_EQ(parsed.error, "") << script;
  ScriptedKeyboard keyboard(parsed.script, nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(keyboard.readKey());
  return texts;
}

TEST(KeyScript, GivesOneElementPerReadThenEscWhenUsedUp) {
  struct Case {
    const char* script;
    std::vector<std::string> texts;
  };
  const std::string esc = "\x1b";
  const Case cases[] = {
      {"", {esc, esc}},
      {"uU3", {"u", "U", "3", esc}},
      {"{idle}", {"", esc}},
      {"{idle 3}q", {"", "", "", "q", esc}},
      {"{idle 0}q", {"q", esc}},
      {"{{}", {"{", "}", esc}},
      {"{Esc}x", {esc, "x"}},
      {"{F1}{Ctrl-C}", {std::string("\0\x3B", 2), "\x03", esc}},
      {"{Ctrl-Break}w", {"w", esc}},  // dropped; the same read takes the next key
      {"{Ctrl-Break}{idle}w", {"", "w", esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(reads(c.script, static_cast<int>(c.texts.size())), c.texts);
  }
}

TEST(KeyScript, AfterTheScriptTheKeyboardBehindItIsRead) {
  struct Fixed : Keyboard {
    std::string readKey() override { return "k"; }
  } behind;
  ScriptedKeyboard keyboard(parseKeyScript("a").script, &behind);
  EXPECT_EQ(keyboard.readKey(), "a");
  EXPECT_EQ(keyboard.readKey(), "k");
}

TEST(KeyScript, MalformedScriptsAreRefusedWithAReason) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"ab{Esc", "unclosed \"{\" at character 3"}, {"{Escape}", "unknown key name {Escape}"},
      {"{idle x}", "unknown key name {idle x}"},   {"{idle -1}", "unknown key name {idle -1}"},
      {"{idle }", "unknown key name {idle }"},     {"{}", "unknown key name {}"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseKeyScript(c.script).error, c.error) << c.script;
}

}  // namespace
}  // namespace pellamorvint
