#pragma once
// One key from the console, for the fatal error report's "Hit any key to return to system":
// the terminal is put into non-canonical mode without echo for the one key, so that any key
// answers (not only Enter), and is given back as it was.

namespace pellamorvint {

// Waits for one key on standard input, after dropping the keys typed ahead. Without a terminal
// there, one byte of input will do.
void waitForOneConsoleKey();

}  // namespace pellamorvint
