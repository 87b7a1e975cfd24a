#include "output/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pellamorvint {
namespace {

TEST(VisibleText, ControlCharactersAndBrokenUtf8AreShownAsEscapes) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"lines.vcd", "lines.vcd"},
      {"a\nb", "a\\x0Ab"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {std::string("\0\t\r\x7F", 4), "\\x00\\x09\\x0D\\x7F"},
      {"back\\slash", "back\\\\slash"},  // so that "\x0A" in a name is told from a line end
      {"Messwerte-\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\x88.csv",
       "Messwerte-\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\x88.csv"},
      {"\xC2\x9BJ", "\\xC2\\x9BJ"},         // U+009B, the 8-bit CSI, in UTF-8: erase the screen
      {"\x9BJ", "\\x9BJ"},                  // the same as a raw byte: no UTF-8 at all
      {"\xC3", "\\xC3"},                    // a sequence cut short
      {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visibleText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace pellamorvint
