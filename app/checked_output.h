#pragma once
// Standard output as the program's modes write it (the help, the version, the port list, the
// self-test's report, the fatal report), checked when it is closed as coreutils' close_stdout
// checks it: a write that fails (a full disk, a pipe whose reader has gone, a closed descriptor)
// must not pass for a run that said what it had to say.
//
// stdio keeps a failed write to itself: a flush that fails sets the stream's error flag, drops
// the text and forgets errno. So each write is flushed at once and the first failure's cause is
// kept for the message; what the stream's own error flag or its close find is reported too,
// without a cause where none is known.

#include <cstdio>
#include <string>
#include <string_view>

namespace pellamorvint {

class CheckedOutput {
 public:
  explicit CheckedOutput(std::FILE* stream) : stream_(stream) {}

  // Writes the text and flushes it.
  void write(std::string_view text);

  // Flushes and closes the stream: empty when all that was written reached it, else the line
  // that says it did not and why. A stream that was closed before the program started and got
  // nothing is no failure.
  std::string close();

 private:
  std::FILE* stream_;
  int firstError_ = 0;  // errno of the first write that failed
  bool failed_ = false;
};

}  // namespace pellamorvint
