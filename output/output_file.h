#pragma once
// A file that a run writes: the line trace, the screenshot, the value log.
//
// It is opened before the run starts, so that a path that cannot be written is a bad option,
// found before anything is shown or any port is touched: a missing folder, no permission, or a
// FIFO that no program reads (opening one for writing waits for a reader, so it is opened
// without waiting and refused instead of hanging the start). Opening changes nothing in the
// file yet: the first write empties it, and a file that the open created is removed again when
// nothing was ever written to it. So a run that ends before its start (another bad option, the
// fatal report) neither empties an existing file nor leaves a new one behind.
//
// A write that fails (a full disk, a pipe whose reader has gone, the file-size limit) is told
// once through the message sink; the file then takes no more writes, the run goes on, and
// failed() tells that the output is incomplete, for the exit status. The program ignores SIGPIPE
// and SIGXFSZ, so that these failures reach it as errors instead of ending it.
//
// POSIX descriptors: the file's identity (device and inode) tells two paths to one file apart.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "output/message_sink.h"

namespace pellamorvint {

class OutputFile {
 public:
  // `what` names the output in messages ("trace file", "screenshot"). Without a file, `error`
  // is one line that names the file and says why it cannot be written.
  static std::optional<OutputFile> open(const std::string& path, std::string what,
                                        std::string& error);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // closes the file as close() does

  // Where the one message about a failed write goes. Without a sink the failure still counts.
  void reportFailuresTo(MessageSink sink) { sink_ = std::move(sink); }

  // Writes all of `bytes`; false when this write or an earlier one failed.
  bool write(std::string_view bytes);
  // Closes the file (a file system may report a failed write only here); false when the file
  // is incomplete. Safe to call again.
  bool close();

  bool failed() const { return failed_; }
  // The output cannot be made whole for a cause outside the file (no memory to build it, say):
  // told once and counted as a failed write is; the file takes no more writes.
  void fail(int error);
  // Whether both name one file, however their paths are spelled (links, "./", "/dev/stdout").
  bool sameFileAs(const OutputFile& other) const;
  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

 private:
  OutputFile(int descriptor, std::string path, std::string what);

  int descriptor_ = -1;
  std::string path_;
  std::string what_;
  MessageSink sink_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  bool regularFile_ = false;
  bool created_ = false;  // this open made the file
  bool emptied_ = false;  // the first write has emptied it
  bool failed_ = false;
};

}  // namespace pellamorvint
