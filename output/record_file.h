#pragma once
// An output written in whole records as the run goes: the line trace (an instant and the line
// levels at it) and the value log (a row).
//
// Records are kept in memory and reach the file in batches, by time: when 100 ms have passed
// since the last write-out, before the program waits a long while that would take them past
// those 100 ms (writeOutBefore(), from the pacer's long waits), when the buffer is full, at the
// end, and from the handler of a fatal signal. So a run killed by SIGKILL loses at most
// about the last 100 ms, one that a fatal signal ends loses nothing, and at the shortest delay
// a pass costs no system call.
//
// Nothing is written before start(): a run that ends before it has started leaves the file as
// OutputFile does (an existing one as it was, a new one removed).
//
// Whole records only. A pipe gets write calls of whole records of at most PIPE_BUF bytes
// together, which the kernel passes on whole or not at all, so that its reader sees whole
// records even when the writing stops; a record longer than PIPE_BUF (none of ours is) would
// go in a call of its own and could be cut. A regular file gets one call per write-out; when it
// takes only part (a full disk, the file-size limit), it is cut back to the end of the last
// whole record, and the failure is said once, as OutputFile does.
//
// SIGKILL. The kernel copies a write into a regular file one page of the file (one folio) at a
// time, and a writer that SIGKILL has reached stops between two pages: the write returns short
// and nothing more runs, so the file ends on a page boundary, which is seldom a record's end
// (a run at the shortest delay, killed at random moments, was left with an instant cut short in
// about one kill in a hundred, always at a multiple of 4096 bytes). Inside one page a write is
// not cut: the copy of a page is never interrupted, and the buffer is laid out so that each of
// its pages holds the bytes of one page of the file, so that a source page that has to be
// faulted in also ends the copy on the page boundary. So a write-out in which every page
// boundary falls between two records goes out in one call; one in which a page boundary falls
// inside a record is written by a helper: a child that shares the program's memory and
// descriptors (clone with CLONE_VM, CLONE_FILES and CLONE_VFORK, the program waiting until it
// ends), writes the range and ends. A SIGKILL of the program does not reach the helper, which
// finishes the write, some microseconds after the program has gone. Where no helper can be
// started (a process limit, a sandbox that forbids clone), the write-out is made directly.
//
// The fatal signal's write-out. The handler may run at any instruction of the program: a fault
// runs it on the thread that faulted, and a signal sent to the process reaches the main thread,
// the one that appends the records, which it interrupts. So it reads only memory that the
// program never moves and atomics that say which part of it is whole (a fault on a thread of a
// library, while the main thread goes on writing out, is the one case this cannot order):
//  - bytes_ is a fixed buffer, allocated once; records are copied in beyond wholeEnd_, and
//    wholeEnd_ is moved past a record only once it is complete. ends_ holds the end of each
//    record, for the whole-record chunks of a pipe and the cut-back of a file.
//  - writtenEnd_ says how much of the buffer the file has taken. A write call under way is
//    published before it starts (attemptFrom_, attemptOffset_, then attemptEnd_) and withdrawn
//    after writtenEnd_ has moved, so that a handler that interrupts it knows what was in flight:
//    for a regular file the file's offset tells how much of it was taken; for a pipe the chunk
//    is counted as taken, so that a record may be lost but never repeated.
//  - Emptying the buffer after a write-out moves wholeEnd_ back first, so that no moment shows
//    the handler a range that is not whole and unwritten.
// The handler calls write(2), and lseek(2) and ftruncate(2) on a regular file, all of them
// async-signal-safe, and nothing else: it writes directly, without the helper.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "output/message_sink.h"
#include "output/output_file.h"

namespace pellamorvint {

class RecordFile {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds writeOutInterval{100};
  // At the shortest delay a 16-word trace grows by some 45 MB a second: a write-out every 6 ms.
  static constexpr std::size_t defaultCapacityBytes = 256 * 1024;
  static constexpr std::size_t largestCapacityBytes = 1u << 31;

  explicit RecordFile(
      OutputFile file, Clock clock = [] { return std::chrono::steady_clock::now(); },
      std::size_t capacityBytes = defaultCapacityBytes);
  ~RecordFile();  // finishes as finish() does
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void reportFailuresTo(MessageSink sink) { file_.reportFailuresTo(std::move(sink)); }

  // One whole record. Before start() it is only kept.
  void append(std::string_view record);
  // The run has started: the file is emptied (see OutputFile) and the records kept so far,
  // the header, are written out.
  void start();
  // Writes out every record appended, if the run has started.
  void writeOut();
  // The program is about to wait for `wait`: writes out unless every record appended can stay
  // in memory that long and still reach the file within writeOutInterval of the last
  // write-out. At the start delay a pass is some 12 ms: its file gets one write call every
  // 100 ms instead of one a pass.
  void writeOutBefore(std::chrono::steady_clock::duration wait);
  // Writes out the rest and closes the file, or, when the run never started, closes it
  // untouched. False when the output is not whole (the message about it has been given).
  bool finish();
  // From the handler of a fatal signal: the records still buffered, whole, with write(2) only.
  void writeOutFromSignalHandler() noexcept;

  bool failed() const { return file_.failed(); }
  const OutputFile& file() const { return file_; }

 private:
  bool fits(std::size_t bytes) const;
  void keep(std::string_view record);
  // Writes bytes_ from writtenEnd_ to `end`; 0, or the errno of the call that failed.
  int writeUpTo(std::size_t end) noexcept;
  // The same through write(2) calls in this process.
  int writeDirectlyUpTo(std::size_t end) noexcept;
  // The same by the helper; nullopt when no helper could be started.
  std::optional<int> writeByHelperUpTo(std::size_t end) noexcept;
  // Whether a page boundary of the regular file falls inside a record between writtenEnd_ and
  // `end`, so that SIGKILL could cut a write of that range inside the record.
  bool pageBoundaryInsideARecord(std::size_t end) const noexcept;
  bool isRecordEnd(std::size_t position) const noexcept;
  // The end of the chunk that one write call takes from `from`, at most `end`.
  std::size_t chunkEnd(std::size_t from, std::size_t end) const noexcept;
  // The end of the last whole record at or before `position` (the batch's first position when
  // none has ended there).
  std::size_t wholeRecordsEnd(std::size_t position) const noexcept;
  // After a write that stopped at buffer position `stopped`, with the file's offset there at
  // `offset`: a regular file is cut back to the last whole record.
  void cutBackAfter(std::size_t stopped, long long offset) const noexcept;
  void empty();

  struct FreeBuffer {
    void operator()(char* bytes) const;
  };

  OutputFile file_;
  Clock clock_;
  const std::size_t pageBytes_;
  const std::size_t capacity_;
  const std::size_t endsCapacity_;
  // Page-aligned, a page longer than the capacity: a batch starts at the position whose page
  // offset is the file's (firstPosition_), so that each page of the buffer is one of the file.
  std::unique_ptr<char[], FreeBuffer> bytes_;
  std::atomic<std::size_t> firstPosition_{0};
  std::unique_ptr<char[]> helperStack_;
  std::unique_ptr<std::uint32_t[]> ends_;  // fits: the capacity is below 4 GB
  std::atomic<std::size_t> records_{0};
  std::atomic<std::size_t> wholeEnd_{0};
  std::atomic<std::size_t> writtenEnd_{0};
  std::atomic<std::size_t> attemptFrom_{0};
  std::atomic<long long> attemptOffset_{-1};
  std::atomic<std::size_t> attemptEnd_{0};  // 0: no write call under way
  std::atomic<long long> fileOffset_{-1};   // the file's offset at writtenEnd_; -1: none (a pipe)
  std::atomic<bool> writing_{false};        // started, not failed, not finished
  bool started_ = false;
  std::chrono::steady_clock::time_point lastWriteOut_{};
};

}  // namespace pellamorvint
