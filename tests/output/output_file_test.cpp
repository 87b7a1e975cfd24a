#include "output/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace pellamorvint {
namespace {

using testing::readFile;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("output-file-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  OutputFile open(const std::string& file) {
    std::string error;
    std::optional<OutputFile> opened = OutputFile::open(file, "trace file", error);
    if (!opened) {
      ADD_FAILURE() << error;
      return std::move(*OutputFile::open("/dev/null", "trace file", error));
    }
    opened->reportFailuresTo([this](const std::string& message) { messages.push_back(message); });
    return std::move(*opened);
  }

  std::filesystem::path folder_;
  std::vector<std::string> messages;
};

// One-shot outputs (the screenshot, the report) begin with their first write.
TEST_F(OutputFileTest, NothingChangesUntilTheFirstWrite) {
  const std::string kept = path("kept.vcd");
  const std::string fresh = path("fresh.vcd");
  std::ofstream(kept) << "an earlier trace";
  {
    OutputFile existing = open(kept);
    OutputFile made = open(fresh);
    EXPECT_EQ(readFile(kept), "an earlier trace");
    EXPECT_TRUE(std::filesystem::exists(fresh));
  }
  // Never written: the file made by the open is gone again, the earlier one is as it was.
  EXPECT_EQ(readFile(kept), "an earlier trace");
  EXPECT_FALSE(std::filesystem::exists(fresh));

  {
    OutputFile existing = open(kept);
    OutputFile made = open(fresh);
    EXPECT_TRUE(existing.write("new"));
    EXPECT_TRUE(made.write("one, "));
    EXPECT_TRUE(made.write("two"));
    EXPECT_TRUE(existing.close());
  }
  EXPECT_EQ(readFile(kept), "new");
  EXPECT_EQ(readFile(fresh), "one, two");
  EXPECT_TRUE(messages.empty());
}

TEST_F(OutputFileTest, PathsThatCannotBeWrittenAreRefusedWithTheirReason) {
  const std::string fifo = path("lines.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {path("no/such/folder/t.vcd"), "cannot write the trace file " + path("no/such/folder/t.vcd") +
                                         ": No such file or directory"},
      {folder_.string(), "cannot write the trace file " + folder_.string() + ": Is a directory"},
      // Opening a FIFO for writing would wait for a reader to come.
      {fifo, "cannot write the trace file " + fifo +
                 ": no program reads this FIFO; start the reader first"},
      // A line end or an escape sequence in the name is shown, not sent to the terminal.
      {path("no\nsuch/\x1B[2Jt.vcd"), "cannot write the trace file " + path("no\\x0Asuch/") +
                                          "\\x1B[2Jt.vcd: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(OutputFile::open(c.path, "trace file", error).has_value());
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(OutputFileTest, AFailedWriteIsSaidOnceAndNothingMoreIsWritten) {
  // A FIFO whose reader reads the first write, then goes away.
  const std::string fifo = path("lines.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct sigaction ignore {};
  struct sigaction earlier {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &earlier);  // as the program does
  {
    OutputFile piped = open(fifo);
    EXPECT_TRUE(piped.write("#0\n"));
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 3);
    close(reader);
    EXPECT_FALSE(piped.write("#1\n"));
    EXPECT_FALSE(piped.write("#2\n"));
    EXPECT_TRUE(piped.failed());
    EXPECT_FALSE(piped.close());

    OutputFile full = open("/dev/full");
    EXPECT_FALSE(full.write("#0\n"));
    EXPECT_FALSE(full.write("#1\n"));
  }
  sigaction(SIGPIPE, &earlier, nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Cannot write the trace file " + fifo +
                              ": Broken pipe (the program reading it has stopped); nothing more "
                              "is written to it.",
                          "Cannot write the trace file /dev/full: No space left on device (free "
                          "some space); nothing more is written to it."}));
}

// A regular file that takes only part of a write (the file-size limit here, as ulimit -f sets
// it, in a child) is cut back to where it ended before it, so it ends on its last whole record.
TEST_F(OutputFileTest, AWriteThatAFileTakesOnlyInPartIsCutBack) {
  const std::string file = path("report.json");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    OutputFile limited = open(file);
    const bool first = limited.write("{\"first\": 1}\n");
    const bool second = limited.write(std::string(2000, 'x'));
    _exit(first && !second && messages.size() == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(file), "{\"first\": 1}\n");
}

// "-" is standard output, written through a descriptor of its own: closing it leaves standard
// output open, and a file there is never emptied (whoever opened it chose, perhaps to append).
TEST_F(OutputFileTest, AFileNamedDashIsStandardOutput) {
  const std::string file = path("stdout.csv");
  std::ofstream(file) << "earlier\n";
  const int redirected = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(redirected, 0);
  const int savedOutput = dup(STDOUT_FILENO);
  dup2(redirected, STDOUT_FILENO);
  {
    OutputFile standardOutput = open("-");
    EXPECT_EQ(standardOutput.named(), "the trace file on standard output");
    EXPECT_TRUE(standardOutput.beginWriting());
    EXPECT_TRUE(standardOutput.write("time_s\r\n"));
    EXPECT_TRUE(standardOutput.close());
  }
  EXPECT_EQ(::write(STDOUT_FILENO, "after\n", 6), 6) << "standard output is still open";
  dup2(savedOutput, STDOUT_FILENO);
  close(savedOutput);
  close(redirected);
  EXPECT_EQ(readFile(file), "earlier\ntime_s\r\nafter\n");
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// What a file reaches decides what a failed write can leave, and whether two outputs in it
// would mix: a device that keeps nothing takes any number of them.
TEST_F(OutputFileTest, EachKindOfFileIsToldApart) {
  const std::string fifo = path("lines.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  struct Case {
    std::string path;
    OutputFile::Kind kind;
    bool mixes;
  };
  const Case cases[] = {
      {path("t.vcd"), OutputFile::Kind::regular, true},
      {fifo, OutputFile::Kind::pipe, true},
      {ptsname(terminal), OutputFile::Kind::terminal, true},
      {"/dev/null", OutputFile::Kind::otherDevice, false},
      {"/dev/full", OutputFile::Kind::otherDevice, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OutputFile file = open(c.path);
    EXPECT_EQ(file.kind(), c.kind);
    EXPECT_EQ(file.sharedWritesMix(), c.mixes);
  }
  close(terminal);
  close(reader);
}

TEST_F(OutputFileTest, TwoSpellingsOfOneFileAreOneFile) {
  const std::string file = path("x");
  const std::string other = path("y");
  std::ofstream(file) << "";
  std::filesystem::create_symlink(file, path("link"));
  const OutputFile named = open(file);
  struct Case {
    std::string path;
    bool same;
  };
  const Case cases[] = {
      {file, true},
      {(folder_ / "." / "x").string(), true},
      {path("link"), true},
      {other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(open(c.path).sameFileAs(named), c.same);
  }
}

}  // namespace
}  // namespace pellamorvint
