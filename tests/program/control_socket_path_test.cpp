// The control socket's path against other users and other runs: a folder that others can write,
// a socket replaced while the run goes on, a fatal signal beside another run on the same path,
// and two runs started at once on one stale socket.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "program/program_runner.h"
#include "program/socket_files.h"
#include "support/control_client.h"
#include "support/test_files.h"

namespace pellamorvint {
namespace {

using namespace std::chrono_literals;
using testing::bindSocketAt;
using testing::Client;
using testing::pathExists;
using testing::RunningProgram;
using testing::SocketFolder;

TEST(ControlSocketPath, AFolderThatOthersCanWriteIsRefusedUnlessItIsSticky) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  const testing::ProgramRun loose =
      testing::runProgram("--display=headless '--keys={idle 3}' --control=unix:" + socketPath);
  EXPECT_EQ(loose.exitStatus, 2);
  EXPECT_EQ(loose.standardError,
            "pellamorvint: the folder " + folder.path() +
                " of the control socket can be written by others and has no sticky bit: anyone "
                "could put a socket of their own in its place; give a path in a folder of your "
                "own, or chmod o-w or +t " +
                folder.path() + " (see pellamorvint --help)\n");
  EXPECT_FALSE(pathExists(socketPath));

  // With the sticky bit, as /tmp has it, only the owner of a file can remove or rename it.
  ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
  const testing::ProgramRun sticky =
      testing::runProgram("--display=headless '--keys={idle 3}' --control=unix:" + socketPath);
  EXPECT_EQ(sticky.exitStatus, 0) << sticky.standardError;
  EXPECT_FALSE(pathExists(socketPath));
  EXPECT_FALSE(pathExists(socketPath + ".lock"));
}

TEST(ControlSocketPath, ASocketReplacedWhileTheRunGoesOnIsSaidAndLeftToItsOwner) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  const std::string errors = folder.file("errors");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath}, errors);
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  ASSERT_EQ(unlink(socketPath.c_str()), 0);
  const int other = bindSocketAt(socketPath, true);
  // The path is looked at every half second.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(client.ask({{"op", "stop"}}, 1)["ok"]);  // the connected client is still served
  EXPECT_EQ(program.wait(), 0);
  EXPECT_NE(testing::readFile(errors).find("the control socket " + socketPath +
                                           " was removed or replaced by another: clients that "
                                           "connect there no longer reach this run"),
            std::string::npos)
      << testing::readFile(errors);
  EXPECT_TRUE(pathExists(socketPath));  // not this run's to remove
  close(other);
}

// Run A's socket was removed by hand and run B listens at the path now: A's fatal signal leaves
// B's socket alone, as A's normal ending would.
TEST(ControlSocketPath, AFatalSignalRemovesOnlyTheSocketItsRunMade) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram first({"--display=headless", "--control=unix:" + socketPath},
                       folder.file("errors-a"));
  ASSERT_TRUE(Client(socketPath).connected());
  ASSERT_EQ(unlink(socketPath.c_str()), 0);
  RunningProgram second({"--display=headless", "--control=unix:" + socketPath},
                        folder.file("errors-b"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  // A fatal signal that the sanitizers leave to the program's own handler.
  first.signal(SIGUSR1);
  EXPECT_EQ(first.wait(), 128 + SIGUSR1);
  EXPECT_TRUE(pathExists(socketPath));
  Client again(socketPath);
  EXPECT_TRUE(again.ask({{"op", "stop"}}, 1)["ok"]);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_FALSE(pathExists(socketPath));
}

// The look at the path and the bind are done under a lock: a run that comes while another holds
// it waits, and then finds that run listening, whatever it found before.
TEST(ControlSocketPath, ARunWaitsForTheLockAndThenNamesTheRunThatListens) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  const std::string lockPath = socketPath + ".lock";
  bindSocketAt(socketPath, false);  // a stale socket
  const int lock = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const std::string errors = folder.file("errors");
  RunningProgram late({"--display=headless", "--control=unix:" + socketPath}, errors);
  std::this_thread::sleep_for(300ms);
  // This process is the run that holds the lock: it replaces the stale socket and listens.
  ASSERT_EQ(unlink(socketPath.c_str()), 0);
  const int listener = bindSocketAt(socketPath, true);
  ASSERT_EQ(unlink(lockPath.c_str()), 0);
  close(lock);
  EXPECT_EQ(late.wait(), 2);
  EXPECT_EQ(testing::readFile(errors), "pellamorvint: another run (process " +
                                           std::to_string(getpid()) + ") listens on " + socketPath +
                                           ": give another path, or stop that run (see "
                                           "pellamorvint --help)\n");
  EXPECT_TRUE(pathExists(socketPath));
  close(listener);
}

TEST(ControlSocketPath, OfTwoRunsStartedAtOnceOnAStaleSocketExactlyOneListens) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const SocketFolder folder;
    const std::string socketPath = folder.file("module.sock");
    bindSocketAt(socketPath, false);
    std::unique_ptr<RunningProgram> runs[2];
    for (int r = 0; r < 2; ++r) {
      runs[r] = std::make_unique<RunningProgram>(
          std::vector<std::string>{"--display=headless", "--control=unix:" + socketPath},
          folder.file(r == 0 ? "errors-0" : "errors-1"));
    }
    // The one that lost ends at once; the other still listens.
    int refused = -1;
    for (int tries = 0; tries < 500 && refused < 0; ++tries) {
      for (int r = 0; r < 2 && refused < 0; ++r)
        if (runs[r]->wait(0ms) == 2) refused = r;
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(refused, 0);
    const int winner = 1 - refused;
    EXPECT_NE(testing::readFile(folder.file(refused == 0 ? "errors-0" : "errors-1"))
                  .find("another run (process " + std::to_string(runs[winner]->pid()) +
                        ") listens on " + socketPath),
              std::string::npos);
    Client client(socketPath);
    EXPECT_TRUE(client.ask({{"op", "stop"}}, 1)["ok"]);
    EXPECT_EQ(runs[winner]->wait(), 0);
  }
}

}  // namespace
}  // namespace pellamorvint
