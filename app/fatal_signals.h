#pragma once
// Signals that would end the program at once, leaving things as they happened to be.
//
// SIGPIPE and SIGXFSZ end a program without a word when it writes to a pipe whose reader has
// gone or past the file-size limit (ulimit -f). They are ignored: the write fails instead, and
// the output file says so once and stops (iolink/output_file.h).

namespace pellamorvint {

void ignoreWriteSignals();

}  // namespace pellamorvint
