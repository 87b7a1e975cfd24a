#include "app/checked_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace pellamorvint {
namespace {

// A stream on a pipe, its reading end closed at once.
std::FILE* pipeWithoutReader() {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  close(fds[0]);
  return fdopen(fds[1], "w");
}

// A stream whose descriptor was closed under it, as `program >&-` starts a program.
std::FILE* closedDescriptor() {
  std::FILE* stream = pipeWithoutReader();
  close(fileno(stream));
  return stream;
}

TEST(CheckedOutput, AWriteThatFailsIsSaidWithItsCauseAtTheClose) {
  struct Case {
    const char* what;
    std::FILE* (*open)();
    const char* text;  // written before the close
    const char* said;
  };
  const Case cases[] = {
      {"a file", [] { return std::tmpfile(); }, "report\n", ""},
      {"a full disk", [] { return std::fopen("/dev/full", "w"); }, "report\n",
       "cannot write standard output: No space left on device (free some space)"},
      {"a pipe whose reader has gone", pipeWithoutReader, "report\n",
       "cannot write standard output: Broken pipe (the program reading it has stopped)"},
      {"a closed descriptor", closedDescriptor, "report\n",
       "cannot write standard output: Bad file descriptor"},
      {"a closed descriptor, nothing written", closedDescriptor, "", ""},
  };
  // As the program has it: a write to a pipe without a reader fails instead of ending it.
  struct sigaction ignore {
  }, earlier{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &earlier);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* stream = c.open();
    ASSERT_NE(stream, nullptr);
    CheckedOutput output(stream);
    if (*c.text) {
      output.write(c.text);
      output.write("the rest\n");  // the first failure is the one said
    }
    EXPECT_EQ(output.close(), c.said);
  }
  sigaction(SIGPIPE, &earlier, nullptr);
}

}  // namespace
}  // namespace pellamorvint
