// Other programs drive the module through the control interface of the running program: the
// example client, bad requests, a client that never reads, every ending with the socket gone,
// a path that holds something else, and requests on standard input from a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program/program_runner.h"
#include "program/socket_files.h"
#include "support/control_client.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::bindSocketAt;
using testing::Client;
using testing::pathExists;
using testing::RunningProgram;
using testing::SocketFolder;

TEST(ControlProgram, TheExampleClientSetsAWordAndReadsItBackThroughTheLoopBack) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  struct stat facts {};
  ASSERT_EQ(lstat(socketPath.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISSOCK(facts.st_mode));
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  const testing::ProgramRun example = testing::runShell(
      "python3 " PELLAMORVINT_EXAMPLES "/pellamorvint_client.py " + socketPath + " 3 0x55");
  EXPECT_EQ(example.exitStatus, 0) << example.standardError;
  EXPECT_NE(example.standardOutput.find("wrote 55h"), std::string::npos) << example.standardOutput;
  EXPECT_NE(example.standardOutput.find("read 55h"), std::string::npos) << example.standardOutput;
  // The example made four words of the one, and the word stays written.
  const json state = client.ask({{"op", "state"}}, 1);
  EXPECT_EQ(state["words"], 4);
  EXPECT_EQ(state["qw"][3], 0x55);
  EXPECT_EQ(state["iw"][3], 0x55);

  // Several clients at once, each with its own replies.
  std::vector<std::unique_ptr<Client>> others;
  for (int c = 0; c < 10; ++c) others.push_back(std::make_unique<Client>(socketPath));
  for (int c = 0; c < 10; ++c) others[c]->send(json{{"op", "state"}, {"id", c}}.dump());
  for (int c = 0; c < 10; ++c) EXPECT_EQ(others[c]->reply(c)["ok"], true) << c;

  EXPECT_EQ(client.ask({{"op", "stop"}}, 2)["ok"], true);
  EXPECT_EQ(program.wait(), 0);
  EXPECT_FALSE(pathExists(socketPath));
}

// The example client called wrongly, or where no program listens, says how it is called, or
// what it could not reach, instead of a traceback.
TEST(ControlProgram, TheExampleClientSaysHowToCallIt) {
  const SocketFolder folder;
  const std::string client = "python3 " PELLAMORVINT_EXAMPLES "/pellamorvint_client.py";
  for (const std::string arguments : {"", "/tmp/x.sock 3", "/tmp/x.sock 3 five"}) {
    const testing::ProgramRun run = testing::runShell(client + " " + arguments);
    EXPECT_EQ(run.exitStatus, 2) << arguments;
    EXPECT_TRUE(run.standardError.starts_with("usage: pellamorvint_client.py SOCKET WORD VALUE\n"))
        << run.standardError;
  }
  const std::string nobody = folder.file("nobody.sock");
  const testing::ProgramRun run = testing::runShell(client + " " + nobody + " 3 0x55");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.standardError, "cannot connect to " + nobody +
                                   ": No such file or directory (does pellamorvint run with "
                                   "--control=unix there?)\n");
}

TEST(ControlProgram, EveryBadRequestGetsOneErrorAndChangesNothing) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath, "--words=4"},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.ask({{"op", "configure"}, {"selected", 2}, {"delay", 50}}, 0)["ok"], true);
  client.ask({{"op", "write"}, {"word", 1}, {"value", 0xA5}}, 0);
  const auto settings = [](const json& state) {
    return json{{"port", state["port"]},
                {"delay", state["delay"]},
                {"words", state["words"]},
                {"selected", state["selected"]},
                {"qw", state["qw"]}};
  };
  const json before = settings(client.ask({{"op", "state"}}, 0));
  const std::vector<std::string> bad = {
      "hello",
      "{\"op\":\"state\"",
      "[\"state\"]",
      "17",
      R"({"id":1})",
      R"({"op":"reboot","id":1})",
      R"({"op":3,"id":1})",
      R"({"op":"write","value":1,"id":1})",
      R"({"op":"write","word":"1","value":1,"id":1})",
      R"({"op":"write","word":4,"value":1,"id":1})",  // beyond the four words in use
      R"({"op":"write","word":1,"value":256,"id":1})",
      R"({"op":"write","word":1,"bit":8,"value":1,"id":1})",
      R"({"op":"write","word":1,"bit":1,"value":2,"id":1})",
      R"({"op":"write_all","value":128,"id":1})",
      R"({"op":"configure","id":1})",
      R"({"op":"configure","port":5,"id":1})",
      R"({"op":"configure","delay":0,"id":1})",
      R"({"op":"configure","words":17,"id":1})",
      R"({"op":"configure","selected":4,"id":1})",
      R"({"op":"configure","words":2,"selected":3,"id":1})",
      R"({"op":"configure","words":2,"port":9,"id":1})",
      R"({"op":"state","verbose":true,"id":1})",
      "{\"op\":\"state\",\"id\":\"\xc3\x28\"}",  // no UTF-8
  };
  int id = 100;
  for (const std::string& line : bad) {
    client.send(line);
    // One error line, then the state asked for after it: nothing changed.
    const std::optional<std::string> error = client.line();
    ASSERT_TRUE(error) << line;
    const json refused = json::parse(*error);
    EXPECT_EQ(refused["ok"], false) << line;
    EXPECT_TRUE(refused["error"].is_string()) << line;
    if (line.find("\"id\":1") != std::string::npos) {
      EXPECT_EQ(refused["id"], 1) << line;
    }
    const json after = client.ask({{"op", "state"}}, ++id);
    EXPECT_EQ(settings(after), before) << line;
  }
  // A line longer than a request may be: an error, and that client is closed; the run goes on.
  client.send("{\"op\":\"state\",\"id\":\"" + std::string(70000, 'x') + "\"}");
  const std::optional<std::string> tooLong = client.line();
  ASSERT_TRUE(tooLong);
  EXPECT_NE(tooLong->find("at most 65536 bytes"), std::string::npos) << *tooLong;
  EXPECT_FALSE(client.line(2s));  // closed
  Client next(socketPath);
  EXPECT_EQ(settings(next.ask({{"op", "state"}}, 1)), before);
  EXPECT_EQ(next.ask({{"op", "stop"}}, 2)["ok"], true);
  EXPECT_EQ(program.wait(), 0);
}

TEST(ControlProgram, AClientThatNeverReadsIsClosedWhileTheRunGoesOn) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  const std::string errors = folder.file("errors");
  // The shortest delay and sixteen words: an event of some 250 bytes every few hundred
  // microseconds, as the simulated analogue input changes every scan.
  RunningProgram program(
      {"--display=headless", "--control=unix:" + socketPath, "--delay=1", "--words=16"}, errors);
  Client sleeper(socketPath);
  Client reader(socketPath);
  ASSERT_TRUE(sleeper.connected() && reader.connected());
  sleeper.send(R"({"op":"watch"})");
  // The other client is served all the while, pass after pass.
  long lastPass = reader.ask({{"op", "state"}}, 0)["pass"];
  bool closed = false;
  for (int round = 1; round < 2000 && !closed; ++round) {
    std::this_thread::sleep_for(20ms);
    const json state = reader.ask({{"op", "state"}}, round);
    ASSERT_TRUE(state.contains("pass")) << round;
    EXPECT_GT(state["pass"].get<long>(), lastPass);
    lastPass = state["pass"];
    closed = testing::readFile(errors).find("does not read its replies") != std::string::npos;
  }
  EXPECT_EQ(reader.ask({{"op", "stop"}}, 1)["ok"], true);
  EXPECT_EQ(program.wait(), 0);
  EXPECT_NE(testing::readFile(errors).find("control client 1 on " + socketPath +
                                           " does not read its replies: closed with more than "
                                           "1 MiB of them waiting"),
            std::string::npos)
      << testing::readFile(errors);
  // What the socket took before the bound can still be read, then the connection ends.
  std::size_t events = 0;
  while (const std::optional<std::string> line = sleeper.line(2s)) {
    const json got = json::parse(*line);
    if (got.contains("op")) {
      EXPECT_EQ(got["op"], "watch");  // the reply to the request, then the events
    } else {
      EXPECT_EQ(got["event"], "change");
      ++events;
    }
  }
  EXPECT_GT(events, 0u);
}

TEST(ControlProgram, TheSocketIsGoneAfterEveryEnding) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int signal;  // 0: none
    bool stopRequest;
    int exitStatus;
  };
  const Case cases[] = {
      {"the key script ends (as Esc)", {"--keys={idle 200}{Esc}"}, 0, false, 0},
      {"a stop request", {}, 0, true, 0},
      {"SIGTERM", {}, SIGTERM, false, 0},
      {"SIGHUP", {}, SIGHUP, false, 0},
      {"SIGQUIT, a fatal signal", {}, SIGQUIT, false, 128 + SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SocketFolder folder;
    const std::string socketPath = folder.file("module.sock");
    std::vector<std::string> arguments{"--display=headless", "--control=unix:" + socketPath};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunningProgram program(arguments, folder.file("errors"));
    {
      Client client(socketPath);
      ASSERT_TRUE(client.connected());
      EXPECT_TRUE(client.ask({{"op", "state"}}, 1)["ok"]);
      if (c.stopRequest) client.ask({{"op", "stop"}}, 2);
      if (c.signal != 0) program.signal(c.signal);
      EXPECT_EQ(program.wait(), c.exitStatus);
    }
    EXPECT_FALSE(pathExists(socketPath));
  }
}

TEST(ControlProgram, APathThatHoldsSomethingElseIsLeftAsItIs) {
  const SocketFolder folder;
  // A regular file: refused, and not touched.
  const std::string file = folder.file("notes.txt");
  std::ofstream(file) << "plant notes\n";
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  std::this_thread::sleep_for(20ms);
  const testing::ProgramRun refused =
      testing::runProgram("--display=headless '--keys={idle 3}' --control=unix:" + file);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.standardError, "pellamorvint: " + file +
                                       " exists and is no socket: it is left as it is; give a "
                                       "path for the socket (see pellamorvint --help)\n");
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(testing::readFile(file), "plant notes\n");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A socket that a live run listens on: refused, and that run goes on.
  const std::string socketPath = folder.file("module.sock");
  RunningProgram first({"--display=headless", "--control=unix:" + socketPath},
                       folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  const testing::ProgramRun second =
      testing::runProgram("--display=headless '--keys={idle 3}' --control=unix:" + socketPath);
  EXPECT_EQ(second.exitStatus, 2);
  EXPECT_NE(second.standardError.find("another run (process " + std::to_string(first.pid()) +
                                      ") listens on " + socketPath),
            std::string::npos)
      << second.standardError;
  EXPECT_TRUE(client.ask({{"op", "stop"}}, 1)["ok"]);
  EXPECT_EQ(first.wait(), 0);

  // A socket that a run left behind when it died: replaced.
  bindSocketAt(socketPath, false);
  ASSERT_TRUE(pathExists(socketPath));
  RunningProgram third({"--display=headless", "--control=unix:" + socketPath},
                       folder.file("errors"));
  Client again(socketPath);
  EXPECT_TRUE(again.ask({{"op", "stop"}}, 1)["ok"]);
  EXPECT_EQ(third.wait(), 0);
  EXPECT_FALSE(pathExists(socketPath));
}

TEST(ControlProgram, TheSocketIsTheOwnersAloneWhateverTheUmask) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  const testing::ProgramRun run = testing::runShell(
      "umask 000; " PELLAMORVINT_PROGRAM " --display=headless --control=unix:" + socketPath +
      " 2>/dev/null & sleep 0.5; stat -c %a " + socketPath + "; kill $!; wait $!");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "600\n");
}

TEST(ControlProgram, RequestsOnStandardInputDriveAHeadlessRunUntilTheirEnd) {
  // No display server: with --control=stdio the run is headless, and ends at the end of the
  // input once the requests are answered.
  const std::string requests = R"({"op":"configure","words":2,"id":1}\n)"
                               R"({"op":"write","word":1,"value":85,"id":2}\n)"
                               R"({"op":"scan","id":3}\n)"
                               R"(nonsense\n)";
  const testing::ProgramRun run = testing::runShell(
      "printf '" + requests +
      "' | env -u DISPLAY -u WAYLAND_DISPLAY " PELLAMORVINT_PROGRAM " --control=stdio");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  std::vector<json> replies;
  std::size_t start = 0;
  for (std::size_t end; (end = run.standardOutput.find('\n', start)) != std::string::npos;
       start = end + 1)
    replies.push_back(json::parse(run.standardOutput.substr(start, end - start)));
  ASSERT_EQ(replies.size(), 4u) << run.standardOutput;
  // In the order asked. The write goes out in the first pass's scan; the scan that came with it
  // waits for the next pass, whose scan reads the word back through the loop-back, and the bad
  // line behind it.
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_EQ(replies[1]["qw"], json::array({0, 85}));
  EXPECT_EQ(replies[2]["id"], 3);
  EXPECT_EQ(replies[2]["iw"], json::array({0, 85}));
  EXPECT_EQ(replies[3]["ok"], false);

  // One request a pass, as a script that waits for each reply sends them: the scan after the
  // write reads the word back.
  const testing::ProgramRun paced = testing::runShell(
      "(echo '{\"op\":\"write\",\"word\":0,\"value\":170}'; sleep 0.3; echo '{\"op\":\"scan\"}') "
      "| " PELLAMORVINT_PROGRAM " --display=headless --control=stdio");
  EXPECT_EQ(paced.exitStatus, 0) << paced.standardError;
  const std::size_t secondLine = paced.standardOutput.find('\n') + 1;
  EXPECT_EQ(json::parse(paced.standardOutput.substr(secondLine))["iw"], json::array({170}))
      << paced.standardOutput;

  EXPECT_EQ(testing::runProgram("--control=stdio --display=terminal").exitStatus, 2);
  EXPECT_EQ(testing::runProgram("--control=stdio --self-test").exitStatus, 2);
}

// --control=unix without a path: the socket in the user's runtime folder, and with neither a
// display server nor a terminal (a script, cron) the run goes headless instead of ending with the
// fatal report, and says why and where the socket is.
TEST(ControlProgram, WithoutAPathTheSocketIsInTheRuntimeFolderAndANeedlessScreenIsLeftOut) {
  const SocketFolder runtime;  // private, as a login's /run/user/UID
  const std::string socketPath = runtime.file("pellamorvint.sock");
  const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
  RunningProgram program({"--control=unix"}, runtime.file("errors"), {"XDG_RUNTIME_DIR=" + folder});
  Client client(socketPath);
  ASSERT_TRUE(client.connected()) << testing::readFile(runtime.file("errors"));
  EXPECT_EQ(client.ask({{"op", "stop"}}, 1)["ok"], true);
  EXPECT_EQ(program.wait(), 0);
  const std::string said = testing::readFile(runtime.file("errors"));
  EXPECT_TRUE(said.starts_with("pellamorvint: no window (")) << said;
  EXPECT_NE(said.find(") and no terminal ("), std::string::npos) << said;
  EXPECT_NE(said.find("): running headless for --control until a signal stops it or a stop "
                      "request on " +
                      socketPath),
            std::string::npos)
      << said;
}

// A job in the background of a terminal (a process group of its own, not the terminal's
// foreground group, as a shell's `&` makes it) that is driven through the socket runs headless,
// and says so on the terminal, instead of taking the terminal and being stopped by SIGTTOU.
TEST(ControlProgram, InTheBackgroundOfATerminalARunDrivenThroughTheSocketIsHeadless) {
#if !PELLAMORVINT_WITH_TERMINAL
  GTEST_SKIP() << "the terminal display is not built in: no terminal to be kept from";
#endif
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  int controller = -1;
  int tty = -1;
  ASSERT_EQ(openpty(&controller, &tty, nullptr, nullptr, nullptr), 0);
  const std::vector<std::string> words{PELLAMORVINT_PROGRAM, "--control=unix:" + socketPath,
                                       "--keys={idle 3}"};
  const std::vector<char*> argv = testing::pointersTo(words);
  constexpr int stoppedStatus = 99;
  const pid_t session = fork();
  if (session == 0) {
    // The session's leader holds the terminal, its group in the foreground, as a shell does.
    setsid();
    ioctl(tty, TIOCSCTTY, 0);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(tty, stream);
      close(tty);
      close(controller);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(tty);
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      _exit(stoppedStatus);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  close(tty);
  std::string shown;
  char buffer[4096];
  pollfd readable{controller, POLLIN, 0};
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline && poll(&readable, 1, 100) >= 0;) {
    if (readable.revents == 0) continue;
    const ssize_t got = read(controller, buffer, sizeof buffer);
    if (got <= 0) break;  // every end of the terminal closed: the job has ended
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(controller);
  int status = 0;
  ASSERT_EQ(waitpid(session, &status, 0), session);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << (WEXITSTATUS(status) == stoppedStatus ? "the job was stopped for taking the terminal"
                                               : shown);
  EXPECT_NE(shown.find("and the terminal is the foreground job's (this one runs in the "
                       "background): running headless for --control"),
            std::string::npos)
      << shown;
  EXPECT_FALSE(pathExists(socketPath));
}

}  // namespace
}  // namespace pellamorvint
