#pragma once
// Text from outside (a file name, a device, what was typed on the command line) on its way into
// a message for the user. A file may be named with a line end or an escape sequence in it; shown
// raw it would break the one message line, or move the cursor and recolour the terminal. So, as
// `ls -b` does, every control character is shown as an escape: \xNN with its byte in hex, and a
// backslash as \\, so that the shown text tells the name back without a doubt.
//
// Control characters are C0 (00h-1Fh), DEL (7Fh) and C1 (U+0080 to U+009F, which some
// terminals also obey, as 8-bit escape sequences); a byte that is not part of valid UTF-8 is
// shown as \xNN as well. Every other character, UTF-8 letters included, is shown as it is.

#include <string>
#include <string_view>

namespace pellamorvint {

std::string visibleText(std::string_view text);

}  // namespace pellamorvint
