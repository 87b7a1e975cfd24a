#include "output/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
