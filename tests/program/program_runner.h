#pragma once
// Runs the built program as a user would, for the tests of its exit status and output.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace pellamorvint::testing {

struct ProgramRun {
  int exitStatus = -1;
  std::string standardOutput;
  std::string standardError;
};

// A shell command line, its standard error kept apart; its standard input is what the command
// line says.
inline ProgramRun runShell(const std::string& commandLine) {
  static int runs = 0;
  const std::filesystem::path errors =
      std::filesystem::temp_directory_path() /
      ("program-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".stderr");
  const std::string command = "{ " + commandLine + "\n} 2>'" + errors.string() + "'";
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    run.standardOutput.append(buffer.data(), got);
  const int status = pclose(pipe);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.standardError = readFile(errors);
  std::filesystem::remove(errors);
  return run;
}

// The program at `program` (a copy of the built one, say). `arguments` is a shell fragment;
// standard input is /dev/null and no display server is named, unless `environment` (a shell
// fragment of assignments) says otherwise. `runner`, when given, is a command that runs the
// program (`timeout -s TERM 1`, say).
inline ProgramRun runProgramAt(const std::filesystem::path& program, const std::string& arguments,
                               const std::string& environment = "",
                               const std::string& runner = "") {
  return runShell("env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " + runner + " '" +
                  program.string() + "' " + arguments + " </dev/null");
}

// The built program.
inline ProgramRun runProgram(const std::string& arguments, const std::string& environment = "",
                             const std::string& runner = "") {
  return runProgramAt(PELLAMORVINT_PROGRAM, arguments, environment, runner);
}

}  // namespace pellamorvint::testing
