// Control clients as scripts write them, against the running program: a one-shot socat whose
// input ends right after its request, a client that closes at once, requests batched in one
// write or one file, lines that nest deep or run long, and ids that no double holds.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "program/program_runner.h"
#include "support/control_client.h"

namespace pellamorvint {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::Client;
using testing::RunningProgram;
using testing::SocketFolder;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string socat(const std::string& line, const std::string& socketPath) {
  return testing::runShell("echo '" + line + "' | socat - UNIX-CONNECT:" + socketPath)
      .standardOutput;
}

// `echo REQUEST | socat - UNIX-CONNECT:PATH` sends the line, half-closes, reads for half a second
// and goes: the request is applied and answered before it goes.
TEST(ControlClients, AOneShotSocatIsAppliedAndAnsweredAndAStopStopsTheRun) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath, "--words=4"},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  for (int value = 1; value <= 5; ++value) {
    const std::vector<std::string> replies = linesOf(socat(
        R"({"op":"write","word":3,"value":)" + std::to_string(value) + R"(,"id":7})", socketPath));
    ASSERT_EQ(replies.size(), 1u) << value;
    const json reply = json::parse(replies[0]);
    EXPECT_EQ(reply["id"], 7);
    EXPECT_EQ(reply["qw"][3], value);
    EXPECT_EQ(client.ask({{"op", "state"}}, value)["qw"][3], value);
  }

  // Closed both ways right after the line went: nothing can be answered, and it is still applied.
  {
    Client once(socketPath);
    once.send(R"({"op":"write","word":2,"value":51})");
  }
  json state;
  for (int round = 0; round < 100 && state["qw"][2] != 51; ++round) {
    std::this_thread::sleep_for(10ms);
    state = client.ask({{"op", "state"}}, 100 + round);
  }
  EXPECT_EQ(state["qw"][2], 51);

  const std::vector<std::string> stopped = linesOf(socat(R"({"op":"stop"})", socketPath));
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(json::parse(stopped[0])["op"], "stop");
  EXPECT_EQ(program.wait(), 0);
}

// However the requests come batched, a scan after a write reads the inputs of a scan that began
// after the write was on the wire: through the loop-back, what was written.
TEST(ControlClients, AWriteAndAScanInOneBatchReadBackWhatWasWritten) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath, "--words=2"},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  for (int value : {0x5A, 0xA5, 0x01}) {
    client.send(R"({"op":"write","word":1,"value":)" + std::to_string(value) +
                R"(,"id":1})"
                "\n"
                R"({"op":"scan","id":2})"
                "\n"
                R"({"op":"state","id":3})");
    EXPECT_EQ(client.reply(1)["qw"][1], value);
    EXPECT_EQ(client.reply(2)["iw"][1], value);
    EXPECT_EQ(client.reply(3)["iw"][1], value);
  }
  EXPECT_TRUE(client.ask({{"op", "stop"}}, 4)["ok"]);
  EXPECT_EQ(program.wait(), 0);
}

// A value nested thousands deep is refused before the library builds (or copies, or prints) any
// of it, by recursion, on a stack; the run goes on.
TEST(ControlClients, ARequestNestedDeeperThanTheBoundIsRefusedAndTheRunGoesOn) {
  const std::string deep =
      R"({"op":"state","id":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  const std::string refused =
      R"({"ok":false,"error":"a request nests arrays and objects at most 32 deep"})";

  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  client.send(deep);
  EXPECT_EQ(client.line(), refused);
  EXPECT_TRUE(client.ask({{"op", "stop"}}, 1)["ok"]);
  EXPECT_EQ(program.wait(), 0);

  const testing::ProgramRun overStdio =
      testing::runShell("printf '%s\\n' '" + deep + "' '{\"op\":\"state\",\"id\":2}' | " +
                        PELLAMORVINT_PROGRAM " --display=headless --control=stdio");
  EXPECT_EQ(overStdio.exitStatus, 0) << overStdio.standardError;
  const std::vector<std::string> replies = linesOf(overStdio.standardOutput);
  ASSERT_EQ(replies.size(), 2u) << overStdio.standardOutput.substr(0, 200);
  EXPECT_EQ(replies[0], refused);
  EXPECT_EQ(json::parse(replies[1])["id"], 2);
}

// A line longer than a request may be, on standard input: answered with an error after the
// reply to the request before it, and the input ends there, as at its end, so that the run ends
// and a writer of 10 MiB more is not left blocked on the pipe.
TEST(ControlClients, OverStandardInputALineTooLongEndsTheInputAfterTheRepliesBeforeIt) {
  const testing::ProgramRun run = testing::runShell(
      "(echo '{\"op\":\"write\",\"word\":0,\"value\":1,\"id\":1}'; head -c 10485760 /dev/zero | "
      "tr '\\0' x; echo; echo '{\"op\":\"state\",\"id\":3}') | timeout 60 " PELLAMORVINT_PROGRAM
      " --display=headless --control=stdio");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::vector<std::string> replies = linesOf(run.standardOutput);
  ASSERT_EQ(replies.size(), 2u) << run.standardOutput.substr(0, 400);
  EXPECT_EQ(json::parse(replies[0])["id"], 1);
  EXPECT_EQ(json::parse(replies[1]),
            json({{"ok", false},
                  {"error",
                   "a request line is at most 65536 bytes: no more requests are read from this "
                   "client"}}));
}

// An error that quotes the line shows 80 characters of it at most, however long the line.
TEST(ControlClients, AnErrorQuotesAtMostTheFirst80CharactersOfTheLine) {
  const std::string name(60000, 'x');
  const testing::ProgramRun run =
      testing::runShell("printf '%s\\n' '{\"op\":\"" + name + "\",\"id\":1}' '{\"op\":\"" + name +
                        "' | " + PELLAMORVINT_PROGRAM " --display=headless --control=stdio");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::vector<std::string> replies = linesOf(run.standardOutput);
  ASSERT_EQ(replies.size(), 2u) << run.standardOutput.substr(0, 400);
  EXPECT_EQ(json::parse(replies[0])["error"], "unknown op \"" + std::string(80, 'x') + "...\"");
  const std::string notJson = json::parse(replies[1])["error"];
  EXPECT_EQ(notJson.rfind("not JSON: ", 0), 0u) << notJson;
  EXPECT_LT(notJson.size(), 250u) << notJson;
}

// The id comes back as the text it was sent as, whatever number it is.
TEST(ControlClients, TheIdIsEchoedExactlyAsSent) {
  const SocketFolder folder;
  const std::string socketPath = folder.file("module.sock");
  RunningProgram program({"--display=headless", "--control=unix:" + socketPath},
                         folder.file("errors"));
  Client client(socketPath);
  ASSERT_TRUE(client.connected());
  for (const std::string id :
       {"123456789012345678901234567890", "1e-400", "[1, 2.50]", R"("\u00e9")"}) {
    client.send(R"({"op":"state","id":)" + id + "}");
    const std::optional<std::string> reply = client.line();
    ASSERT_TRUE(reply) << id;
    EXPECT_EQ(reply->rfind("{\"id\":" + id + ",\"ok\":true,", 0), 0u) << *reply;
    client.send(R"({"op":"frob","id":)" + id + "}");
    EXPECT_EQ(client.line(),
              "{\"id\":" + id + ",\"ok\":false,\"error\":\"unknown op \\\"frob\\\"\"}");
  }
  EXPECT_TRUE(client.ask({{"op", "stop"}}, 1)["ok"]);
  EXPECT_EQ(program.wait(), 0);
}

}  // namespace
}  // namespace pellamorvint
