// What a run without a window has in its address space: no SDL, no X11 or Wayland client
// library, no audio library and no module of the program, even with a display server at hand,
// read off /proc/PID/maps while the program runs, as often as it can be read. And what a run
// that uses one library loads: its module, what that links, and nothing of the others, as the
// dynamic linker tells it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
// bit-bang adapters, the MQTT bridge (with OpenSSL), the Modbus server, the web page and the
// screenshot, with the modules that link them, which are loaded when they are used. A file that
// starts with one of `used` is one the run uses.
std::vector<std::string> unusedLibrariesIn(const std::set<std::string>& mapped,
                                           const std::vector<std::string>& used = {}) {
  const char* const unusedLibraries[] = {
      "libSDL2",    "libX11",   "libxcb",        "libwayland",   "libasound",     "libpulse",
      "libdbus",    "libdecor", "libxkbcommon",  "libGL",        "pellamorvint-", "libftdi1",
      "libusb-1.0", "libudev",  "libserialport", "libmosquitto", "libmodbus",     "libssl",
      "libcrypto",  "libpng",   "libz."};
  std::vector<std::string> found;
  for (const std::string& file : mapped) {
    const auto usedHere = [&file](const std::string& name) { return file.starts_with(name); };
    if (std::any_of(used.begin(), used.end(), usedHere)) continue;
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

// The file names of every shared object that the dynamic linker loads for a run with
// `arguments`, at the start and by dlopen, as glibc's LD_DEBUG=files writes them ("file=NAME
// [0];  needed by ..."): complete, where the maps are looked at now and then.
std::set<std::string> objectsLoadedBy(std::vector<std::string> arguments) {
  const std::string log = ::testing::TempDir() + "loaded-objects";
  arguments.insert(arguments.begin(), PELLAMORVINT_PROGRAM);
  std::vector<std::string> environment{"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log};
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::set<std::string> loaded;
  const pid_t child =
      testing::spawnWithoutStreams(arguments, testing::pointersTo(environment).data());
  if (child < 0) return loaded;
  int status = 0;
  waitpid(child, &status, 0);
  const std::string file = log + "." + std::to_string(child);
  std::ifstream debug(file);
  for (std::string line; std::getline(debug, line);) {
    const std::size_t start = line.find("file=");
    if (start == std::string::npos) continue;
    const std::string name = line.substr(start + 5, line.find_first_of(" \t[", start) - start - 5);
    loaded.insert(name.substr(name.rfind('/') + 1));
  }
  std::remove(file.c_str());
  return loaded;
}

// A port on the loopback that nobody listens on: the bridge tries it and runs on.
int closedLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

TEST(LoadedLibraries, ALibraryInUseComesWithItsModuleAndNoOtherLibrary) {
  const std::string screenshot = ::testing::TempDir() + "loaded-objects.png";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> used;  // each loaded, and nothing else of the list
  };
  std::vector<Case> cases{
      {{"--display=headless", "--keys={idle 2}", "--screenshot=" + screenshot},
       {"pellamorvint-png.so", "libpng", "libz."}},
  };
#if PELLAMORVINT_WITH_MQTT
  cases.push_back({{"--display=headless", "--keys={idle 2}",
                    "--mqtt=mqtt://127.0.0.1:" + std::to_string(closedLoopbackPort())},
                   {"pellamorvint-mosquitto.so", "libmosquitto", "libssl", "libcrypto"}});
#endif
#if PELLAMORVINT_WITH_MODBUS
  cases.push_back({{"--display=headless", "--keys={idle 2}", "--modbus=0"},
                   {"pellamorvint-modbus.so", "libmodbus"}});
#endif
  for (const Case& c : cases) {
    const std::string what = joined(c.arguments);
    const std::set<std::string> loaded = objectsLoadedBy(c.arguments);
    ASSERT_TRUE(loaded.contains("libc.so.6")) << what << ": LD_DEBUG told nothing";
    for (const std::string& library : c.used) {
      const auto isIt = [&library](const std::string& file) { return file.starts_with(library); };
      EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), isIt))
          << what << ": " << library
          << " is not loaded: " << joined({loaded.begin(), loaded.end()});
    }
    EXPECT_EQ(joined(unusedLibrariesIn(loaded, c.used)), "") << what;
  }
  std::remove(screenshot.c_str());
}

}  // namespace
}  // namespace pellamorvint
