// A client's line channel: replies go out at once, watch events wait for the next reply or for
// their batch interval, and nothing is ever reordered.

#include "control/line_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace pellamorvint {
namespace {

struct LineChannelTest : ::testing::Test {
  LineChannelTest() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0); }
  ~LineChannelTest() override {
    close(ends[0]);
    close(ends[1]);
  }
  // What the client has been sent so far.
  std::string received() {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[1], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    return text;
  }

  int ends[2] = {-1, -1};
};

TEST_F(LineChannelTest, EventsWaitForTheNextReplyOrTheirInterval) {
  LineChannel channel(ends[0], ends[0]);
  ASSERT_TRUE(channel.send("reply 1"));
  EXPECT_EQ(received(), "reply 1\n");  // a reply goes out at once

  const auto justWritten = std::chrono::steady_clock::now();
  ASSERT_TRUE(channel.queue("event 1"));
  ASSERT_TRUE(channel.queue("event 2"));
  EXPECT_EQ(received(), "");  // events wait
  EXPECT_FALSE(channel.due(justWritten));
  EXPECT_TRUE(channel.due(justWritten + LineChannel::eventBatchInterval));

  // A reply takes the events queued before it along, in their order.
  ASSERT_TRUE(channel.send("reply 2"));
  EXPECT_EQ(received(), "event 1\nevent 2\nreply 2\n");
  EXPECT_FALSE(channel.due(std::chrono::steady_clock::now() + std::chrono::hours(1)));  // empty

  ASSERT_TRUE(channel.queue("event 3"));
  EXPECT_EQ(channel.writeWaiting(), LineChannel::Output::written);
  EXPECT_EQ(received(), "event 3\n");
}

}  // namespace
}  // namespace pellamorvint
