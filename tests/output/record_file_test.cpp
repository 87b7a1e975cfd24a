#include "output/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records of varied length that tell their place: "r0007 ......\n".
std::string numberedRecord(int number, std::size_t length) {
  char head[16];
  std::snprintf(head, sizeof head, "r%04d ", number);
  std::string record(head);
  record.resize(std::max<std::size_t>(length, record.size() + 1), '.');
  record.back() = '\n';
  return record;
}

std::vector<std::string> variedRecords(int count) {
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) records.push_back(numberedRecord(i, 8 + (i * 37) % 90));
  return records;
}

std::string joined(const std::vector<std::string>& records, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += records[i];
  return text;
}

// Whether text is the first records, whole.
bool endsOnAWholeRecord(const std::string& text, const std::vector<std::string>& records) {
  std::string prefix;
  for (std::size_t count = 0; prefix.size() < text.size() && count < records.size(); ++count)
    prefix += records[count];
  return prefix == text;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("record-file-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // A record file on the test's clock, its failures collected in messages.
  std::unique_ptr<RecordFile> open(const std::string& file, std::size_t capacity = 4096) {
    std::string error;
    std::optional<OutputFile> opened = OutputFile::open(file, "trace file", error);
    if (!opened) {
      ADD_FAILURE() << error;
      opened = OutputFile::open("/dev/null", "trace file", error);
    }
    auto records = std::make_unique<RecordFile>(
        std::move(*opened), [this] { return now; }, capacity);
    records->reportFailuresTo([this](const std::string& message) { messages.push_back(message); });
    return records;
  }

  std::filesystem::path folder_;
  Clock::time_point now{};
  std::vector<std::string> messages;
};

// Until the run has started the file is not touched: an existing one keeps its content and size,
// and one that the open made is gone again when the run ends without starting.
TEST_F(RecordFileTest, NothingReachesTheFileBeforeTheRunHasStarted) {
  struct Case {
    const char* name;
    bool existed;
    bool started;
  };
  const Case cases[] = {
      {"an earlier file, the run never started", true, false},
      {"a new file, the run never started", false, false},
      {"an earlier file, the run started", true, true},
      {"a new file, the run started", false, true},
  };
  const std::string earlier = "an earlier trace, longer than the new one\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("lines.vcd");
    std::filesystem::remove(file);
    if (c.existed) std::ofstream(file) << earlier;
    {
      std::unique_ptr<RecordFile> records = open(file);
      records->append("header\n");
      records->writeOut();  // a long wait before the start writes nothing
      EXPECT_EQ(readFile(file), c.existed ? earlier : "") << "a new file is empty until then";
      if (c.started) {
        records->start();
        records->append("#1\n");
      }
      EXPECT_TRUE(records->finish());
    }
    if (c.started) {
      EXPECT_EQ(readFile(file), "header\n#1\n");
    } else if (c.existed) {
      EXPECT_EQ(readFile(file), earlier);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  EXPECT_TRUE(messages.empty());
}

// The header goes out at the start; then records wait in memory until 100 ms have passed since
// the last write-out, or until the program is about to wait past those 100 ms, or the end.
TEST_F(RecordFileTest, RecordsReachTheFileInBatchesByTime) {
  const std::string file = path("batched.vcd");
  std::unique_ptr<RecordFile> records = open(file);
  records->append("header\n");
  records->start();
  EXPECT_EQ(readFile(file), "header\n");

  now += milliseconds(40);
  records->append("#1\n");
  now += milliseconds(59);
  records->append("#2\n");
  EXPECT_EQ(readFile(file), "header\n") << "99 ms after the last write-out";
  now += milliseconds(1);
  records->append("#3\n");
  EXPECT_EQ(readFile(file), "header\n#1\n#2\n#3\n") << "100 ms after it";

  // Before a wait, 10 ms after the last write-out: a wait that ends within the 100 ms keeps the
  // records; one that would end past them writes them out first.
  now += milliseconds(10);
  records->append("#4\n");
  records->writeOutBefore(milliseconds(89));
  EXPECT_EQ(readFile(file), "header\n#1\n#2\n#3\n") << "10 + 89 ms";
  records->writeOutBefore(milliseconds(90));
  EXPECT_EQ(readFile(file), "header\n#1\n#2\n#3\n#4\n") << "10 + 90 ms";
  records->append("#5\n");
  records->writeOut();
  EXPECT_EQ(readFile(file), "header\n#1\n#2\n#3\n#4\n#5\n");
  records->append("#6\n");
  EXPECT_TRUE(records->finish());
  EXPECT_EQ(readFile(file), "header\n#1\n#2\n#3\n#4\n#5\n#6\n");
}

TEST_F(RecordFileTest, AFullBufferIsWrittenOutAtOnce) {
  const std::string file = path("full.vcd");
  const std::vector<std::string> records = variedRecords(200);
  std::unique_ptr<RecordFile> trace = open(file, 1024);
  trace->start();
  for (const std::string& record : records) trace->append(record);  // the clock stands still
  const std::string early = readFile(file);
  EXPECT_GT(early.size(), 8000u);
  EXPECT_TRUE(endsOnAWholeRecord(early, records));
  EXPECT_TRUE(trace->finish());
  EXPECT_EQ(readFile(file), joined(records, records.size()));
}

// A file past the file-size limit takes only part of a write-out: it is cut back to the end of
// its last whole record, and the failure is said once. The limit is the child's, as ulimit -f
// sets it; SIGXFSZ is ignored there, as the program ignores it.
TEST_F(RecordFileTest, AFileThatTakesOnlyPartOfAWriteOutEndsOnItsLastWholeRecord) {
  const std::vector<std::string> records = variedRecords(300);
  const std::string all = joined(records, records.size());
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{5}, std::size_t{1000}, std::size_t{4096}, all.size() - 1}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    const std::string file = path("limited.vcd");
    std::filesystem::remove(file);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit fileSize{limit, limit};
      setrlimit(RLIMIT_FSIZE, &fileSize);
      std::unique_ptr<RecordFile> trace = open(file, 2048);
      trace->start();
      for (const std::string& record : records) trace->append(record);
      const bool whole = trace->finish();
      _exit(static_cast<int>(messages.size()) * 2 + (whole ? 0 : 1));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1 * 2 + 1) << "one message, and not whole";
    std::size_t fitting = 0;
    while (fitting < records.size() && joined(records, fitting + 1).size() <= limit) ++fitting;
    EXPECT_EQ(readFile(file), joined(records, fitting));
  }
}

// The kernel stops the write of a writer that SIGKILL reaches between two pages of the file,
// which mostly falls inside a record. A writer that does nothing but write out (a third of its
// time in write(2), a megabyte at a time) is killed at random moments: its file ends on a whole
// record every time, once the helper that finishes a write under way has ended too (the test is
// the subreaper that waits for it).
TEST_F(RecordFileTest, SigkillDuringAWriteOutLeavesTheFileOnItsLastWholeRecord) {
  std::vector<std::string> records;
  for (int i = 0; i < 200'000; ++i)
    records.push_back(numberedRecord(i % 10'000, 8 + (i * 37) % 90));
  const std::string file = path("killed.vcd");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> killAfterMicros(1'000, 10'000);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int cut = 0;
  int rounds = 0;
  for (; rounds < 30; ++rounds) {
    std::filesystem::remove(file);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      std::unique_ptr<RecordFile> trace = open(file, 1024 * 1024);
      trace->start();
      for (const std::string& record : records) trace->append(record);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(killAfterMicros(random)));
    kill(writer, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    const std::string text = readFile(file);
    if (!endsOnAWholeRecord(text, records)) {
      ++cut;
      ADD_FAILURE() << "round " << rounds << ": cut at byte " << text.size();
    }
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(cut, 0) << "of " << rounds << " kills";
}

// A pipe takes each write of at most PIPE_BUF bytes whole or not at all: the write-outs are
// cut into such writes, each of whole records, so that a reader that stops reading, or a writer
// that stops writing, leaves the reader with whole records. A record longer than PIPE_BUF goes
// in a write of its own. A socket of packets on standard output shows each write as one packet.
TEST_F(RecordFileTest, APipeGetsWritesOfWholeRecordsOfAtMostPipeBufBytes) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  const int savedOutput = dup(STDOUT_FILENO);
  ASSERT_GE(savedOutput, 0);
  std::vector<std::string> records = variedRecords(400);
  records[150] = numberedRecord(150, PIPE_BUF + 300);
  {
    dup2(sockets[1], STDOUT_FILENO);
    std::unique_ptr<RecordFile> piped = open("-", 64 * 1024);
    dup2(savedOutput, STDOUT_FILENO);
    EXPECT_EQ(piped->file().kind(), OutputFile::Kind::pipe);
    piped->start();
    for (const std::string& record : records) piped->append(record);
    EXPECT_TRUE(piped->finish());
  }
  close(savedOutput);
  close(sockets[1]);

  std::vector<std::size_t> recordEnds;
  for (std::size_t i = 0, end = 0; i < records.size(); ++i)
    recordEnds.push_back(end += records[i].size());
  std::string received;
  int writes = 0;
  std::vector<char> packet(64 * 1024);
  for (ssize_t got; (got = recv(sockets[0], packet.data(), packet.size(), MSG_DONTWAIT)) > 0;) {
    ++writes;
    received.append(packet.data(), static_cast<std::size_t>(got));
    const bool wholeRecords =
        std::find(recordEnds.begin(), recordEnds.end(), received.size()) != recordEnds.end();
    EXPECT_TRUE(wholeRecords) << "write " << writes << " ends inside a record";
    const bool alone =
        received.size() == recordEnds[150] && got == static_cast<ssize_t>(records[150].size());
    EXPECT_TRUE(got <= PIPE_BUF || alone) << "write " << writes << " of " << got << " bytes";
  }
  close(sockets[0]);
  EXPECT_EQ(received, joined(records, records.size()));
  EXPECT_GT(writes, static_cast<int>(received.size() / PIPE_BUF));
}

// A fatal signal's handler writes out what is still buffered, whole, after what the file has
// already taken, and nothing twice.
TEST_F(RecordFileTest, TheSignalHandlersWriteOutAddsEveryRecordStillBufferedOnce) {
  const std::string file = path("signalled.vcd");
  const std::vector<std::string> records = variedRecords(60);
  std::unique_ptr<RecordFile> trace = open(file);
  trace->start();
  for (std::size_t i = 0; i < 20; ++i) trace->append(records[i]);
  trace->writeOut();
  for (std::size_t i = 20; i < records.size(); ++i) trace->append(records[i]);
  EXPECT_EQ(readFile(file), joined(records, 20));
  trace->writeOutFromSignalHandler();
  EXPECT_EQ(readFile(file), joined(records, records.size()));
  trace->writeOutFromSignalHandler();  // once only: the program ends after it
  EXPECT_EQ(readFile(file), joined(records, records.size()));
}

// The signal may come while a write-out waits in write(2) for a pipe's reader. The handler
// writes on after the chunk that was under way, which a pipe takes whole or not at all: the
// reader may miss that one chunk, but never gets a record twice or out of order.
TEST_F(RecordFileTest, ASignalDuringAWriteToAPipeRepeatsNothing) {
  const std::string fifo = path("lines.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::vector<std::string> records;
  for (int i = 0; i < 6000; ++i) records.push_back(numberedRecord(i, 40));  // 240 KB
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static RecordFile* handled = nullptr;
    std::unique_ptr<RecordFile> piped = open(fifo, 512 * 1024);
    handled = piped.get();
    struct sigaction action {};
    action.sa_handler = [](int) {
      handled->writeOutFromSignalHandler();
      _exit(0);
    };
    sigaction(SIGUSR1, &action, nullptr);
    for (const std::string& record : records) piped->append(record);
    piped->start();  // blocks in write(2) once the FIFO is full, until the signal
    _exit(1);
  }
  // Nobody reads until the writer waits on a full FIFO (64 KB, well short of the records), and
  // a moment longer, for it to be in write(2).
  int queued = 0;
  for (int wait = 0; wait < 2000 && queued < 60 * 1024; ++wait) {
    usleep(10'000);
    ioctl(reader, FIONREAD, &queued);
  }
  usleep(50'000);
  kill(child, SIGUSR1);
  fcntl(reader, F_SETFL, 0);
  std::string received;
  char buffer[8192];
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(got));
  close(reader);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the handler ended the writer";

  ASSERT_EQ(received.size() % 40, 0u) << "whole records only";
  std::vector<int> numbers;
  for (std::size_t at = 0; at < received.size(); at += 40)
    numbers.push_back(std::stoi(received.substr(at + 1, 4)));
  int missing = 0;
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    ASSERT_GT(numbers[i], numbers[i - 1]) << "record " << numbers[i] << " again or out of order";
    missing += numbers[i] - numbers[i - 1] - 1;
  }
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_EQ(numbers.back(), 5999);
  EXPECT_LE(missing * 40, PIPE_BUF) << "more than the one chunk under way is missing";
}

}  // namespace
}  // namespace pellamorvint
