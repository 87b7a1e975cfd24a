// What is taken from a terminfo entry as it stands: the padding of real terminals dropped.

#include "platform/terminal/terminfo.h"

#include <gtest/gtest.h>

namespace pellamorvint {
namespace {

TEST(WithoutPadding, DropsTheDelaysOfRealTerminals) {
  struct Case {
    const char* capability;
    const char* sent;
  };
  const Case cases[] = {
      {"\x1b[1m$<2>", "\x1b[1m"},                          // vt100's bold
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},  // its cursor move
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},               // its clear
      {"$<2.5*/>\x1b[m", "\x1b[m"},                        // fraction, per line, forced
      {"\x1b[m\x0f", "\x1b[m\x0f"},                        // no padding
      {"a$<b>c", "a$<b>c"},                                // not a delay: kept
      {"$<>", "$<>"},
      {"$<5", "$<5"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutPadding(c.capability), c.sent) << c.capability;
}

}  // namespace
}  // namespace pellamorvint
