// What a run without a window has in its address space: no SDL, no X11 or Wayland client
// library, no audio library and no window module, even with a display server at hand. Read off
// /proc/PID/maps while the program runs, as often as it can be read.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fake_display_server.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Adds the names of the files mapped into the process; false when its maps could not be read.
bool addMappedFiles(pid_t pid, std::set<std::string>& files) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  bool read = false;
  for (std::string line; std::getline(maps, line);) {
    read = true;
    const std::size_t start = line.find('/');
    if (start == std::string::npos) continue;
    const std::string path = line.substr(start);
    files.insert(path.substr(path.rfind('/') + 1));
  }
  return read;
}

struct ObservedRun {
  std::set<std::string> mapped;  // every file mapped at any look
  int looks = 0;                 // how often the maps could be read
  int exitStatus = -1;
};

// Runs the program with `arguments` and DISPLAY naming `display`, looking at its maps every few
// milliseconds until it ends, or for `lookFor` and then ending it with SIGTERM.
ObservedRun observe(std::vector<std::string> arguments, const std::string& display,
                    Clock::duration lookFor) {
  arguments.insert(arguments.begin(), PELLAMORVINT_PROGRAM);
  std::vector<std::string> environment{"DISPLAY=" + display};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY="))
      environment.push_back(variable);
  }
  ObservedRun run;
  const pid_t child =
      testing::spawnWithoutStreams(arguments, testing::pointersTo(environment).data());
  if (child < 0) return run;
  const Clock::time_point until = Clock::now() + lookFor;
  int status = 0;
  for (;;) {
    if (addMappedFiles(child, run.mapped)) ++run.looks;
    if (waitpid(child, &status, WNOHANG) == child) break;
    if (Clock::now() >= until) {
      kill(child, SIGTERM);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Any of these in a run on the simulated module without a window or a screenshot is start-up
// time and memory spent for nothing: the window's, and the libraries of the serial lines, the
// bit-bang adapters, the MQTT bridge (with OpenSSL), the web page's module and the screenshot,
// which are opened when they are used.
std::vector<std::string> unusedLibrariesIn(const std::set<std::string>& mapped) {
  const char* const unusedLibraries[] = {"libSDL2",
                                         "libX11",
                                         "libxcb",
                                         "libwayland",
                                         "libasound",
                                         "libpulse",
                                         "libdbus",
                                         "libdecor",
                                         "libxkbcommon",
                                         "libGL",
                                         "pellamorvint-window",
                                         "libftdi1",
                                         "libusb-1.0",
                                         "libudev",
                                         "libserialport",
                                         "libmosquitto",
                                         "libssl",
                                         "libcrypto",
                                         "libpng",
                                         "libz.",
                                         "pellamorvint-web"};
  std::vector<std::string> found;
  for (const std::string& file : mapped) {
    for (const char* library : unusedLibraries) {
      if (file.starts_with(library)) found.push_back(file);
    }
  }
  return found;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

TEST(LoadedLibraries, AHeadlessRunAndASelfTestLoadNothingTheyDoNotUse) {
  // A display server at hand, so that nothing is left out for want of one; it answers nothing,
  // so a client library that talked to it would hang there and be seen.
  const testing::FakeXServerSocket server;
  ASSERT_TRUE(server.listening());
  struct Case {
    std::vector<std::string> arguments;
    Clock::duration lookFor;
  };
  const Case cases[] = {
      {{"--display=headless"}, 600ms},  // goes on until SIGTERM
      {{"--self-test"}, 20s},           // ends by itself after its passes
      {{"--self-test", "--display=headless"}, 20s},
  };
  for (const Case& c : cases) {
    const std::string what = joined(c.arguments);
    const ObservedRun run = observe(c.arguments, server.display(), c.lookFor);
    EXPECT_EQ(run.exitStatus, 0) << what;
    EXPECT_GE(run.looks, 10) << what << ": the maps were read too seldom to tell";
    EXPECT_TRUE(run.mapped.contains("pellamorvint"))
        << what << ": " << joined({run.mapped.begin(), run.mapped.end()});
    EXPECT_EQ(joined(unusedLibrariesIn(run.mapped)), "") << what;
  }
}

}  // namespace
}  // namespace pellamorvint
