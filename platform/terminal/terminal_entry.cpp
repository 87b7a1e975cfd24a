// The terminal's entry (platform/back_end_entry.h): a display with its keyboard, worth trying
// where standard input and output are a terminal.

#include "platform/back_end_entry.h"
#include "platform/terminal/terminal_back_end.h"

namespace pellamorvint {

extern const BackEndEntry terminalBackEnd;
const BackEndEntry terminalBackEnd{
    .name = "terminal",
    .screen =
        ScreenOffer{DisplayChoice::terminal, [] { return openedScreen(makeTerminalBackEnd()); },
                    whyStandardStreamsAreNoTerminal}};

}  // namespace pellamorvint
