#pragma once
// Other programs started from the tests and the benchmarks without a shell: the vectors that
// exec and posix_spawn take, and a start with no standard stream of its own.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace pellamorvint::testing {

// Pointers to the texts, ended by nullptr, as exec takes its arguments or its environment. The
// texts must outlive the vector.
inline std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program at the path `arguments[0]` with standard input, output and error on
// /dev/null; its pid, or -1 when it could not be started.
inline pid_t spawnWithoutStreams(const std::vector<std::string>& arguments,
                                 char* const* environment = environ) {
  const std::vector<char*> argv = pointersTo(arguments);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environment) != 0) child = -1;
  posix_spawn_file_actions_destroy(&files);
  return child;
}

}  // namespace pellamorvint::testing
