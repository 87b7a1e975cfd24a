#pragma once
// A file that a run writes: the line trace, the value log, the screenshot, the self-test's
// report. "-" names standard output, as for other Unix tools.
//
// It is opened before the run starts, so that a path that cannot be written is a bad option,
// found before anything is shown or any port is touched: a missing folder, no permission, or a
// FIFO that no program reads (opening one for writing waits for a reader, so it is opened
// without waiting and refused instead of hanging the start). Opening changes nothing in the
// file: it is emptied only once the run has started (beginWriting(), or the first write), and
// a file that the open created is removed again when the run never got that far. So a run that
// ends before its start (another bad option, no screen to show) leaves an existing file as it
// was, content and size, and no new one behind.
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

// What the user can do about a write that failed with `error`, where the system's reason alone
// does not say it: " (free some space)", or empty.
std::string writeFailureRemedy(int error);

class OutputFile {
 public:
  // What the descriptor reaches, for what a failed write leaves behind: a regular file can be
  // cut back to its last whole record, a pipe (a FIFO, a socket) takes a write of up to
  // PIPE_BUF bytes whole or not at all, a device neither.
  enum class Kind { regular, pipe, terminal, otherDevice };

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

  // The run has started and the file may change: an existing regular file is emptied (standard
  // output never is: whoever opened it chose). Once; later calls do nothing. False, and told as
  // a failed write, when the file cannot be emptied.
  bool beginWriting();
  // Writes all of `bytes` as one whole record, after beginWriting(). A regular file that takes
  // only part of it is cut back to where it ended before, so it never ends in part of a record.
  // False when this write or an earlier one failed.
  bool write(std::string_view bytes);
  // Closes the file (a file system may report a failed write only here); false when the file
  // is incomplete. Safe to call again.
  bool close();

  bool failed() const { return failed_; }
  // The output cannot be made whole (no memory to build it, a write that failed): told once,
  // and the file takes no more writes.
  void fail(int error);
  // The same for a cause the system's error numbers do not name (a library that is missing).
  void fail(const std::string& why);
  // Whether both name one file, however their paths are spelled (links, "./", "/dev/stdout").
  bool sameFileAs(const OutputFile& other) const;
  // Whether two outputs sent into this file would spoil each other, interleaved: true for a
  // file, a pipe and a terminal; false for a device that keeps nothing, such as /dev/null.
  bool sharedWritesMix() const { return kind_ != Kind::otherDevice; }

  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }
  // The output as messages name it: "the trace file lines.vcd", "the value log on standard
  // output", with the file name's control characters shown as escapes.
  std::string named() const;

  // For a writer that makes its own write calls (RecordFile): the descriptor, open until
  // close(), and what it reaches.
  int descriptor() const { return descriptor_; }
  Kind kind() const { return kind_; }

 private:
  OutputFile(int descriptor, std::string path, std::string what);

  int descriptor_ = -1;
  std::string path_;
  std::string what_;
  MessageSink sink_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  Kind kind_ = Kind::otherDevice;
  bool standardOutput_ = false;
  bool created_ = false;  // this open made the file
  bool begun_ = false;    // beginWriting() has run
  bool failed_ = false;
};

// Cuts a regular file back to `length` bytes, so that it ends on its last whole record after a
// write that it took only in part. Async-signal-safe. False when the file stays as it is.
bool cutBack(int descriptor, long long length) noexcept;

// The name that stands for standard output in place of a file name.
inline constexpr std::string_view standardOutputName = "-";

}  // namespace pellamorvint
