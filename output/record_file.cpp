#include "output/record_file.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pellamorvint {

namespace {

static_assert(std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<long long>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the buffer's state without a lock");

// The shortest record is some 6 bytes ("#9\n1t\n"), most are 11 to 20: one end for every 8
// bytes runs out only on records shorter than that, which then write out early.
constexpr std::size_t bytesPerRecordEnd = 8;

std::size_t pageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The buffer, aligned to a page and a page longer than the capacity (see firstPosition_).
char* pageAlignedBuffer(std::size_t pageBytes, std::size_t capacity) {
  const std::size_t size = (capacity / pageBytes + 2) * pageBytes;
  void* bytes = std::aligned_alloc(pageBytes, size);
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<char*>(bytes);
}

#if defined(__linux__)
// The helper's stack: it makes one system call at a time.
constexpr std::size_t helperStackBytes = 16 * 1024;

// What the helper is to write, and what became of it.
struct HelperWrite {
  int descriptor;
  const char* bytes;
  std::size_t size;
  std::size_t written;
  int error;
};

// The helper: a child on a stack of its own that shares the program's memory, so it touches
// nothing but its job, through system calls. The sanitizers' bookkeeping belongs to the
// program's threads and stays out of it.
extern "C" __attribute__((no_sanitize("address", "undefined"))) int writeInHelper(void* job) {
  HelperWrite& write = *static_cast<HelperWrite*>(job);
  while (write.written < write.size) {
    const long got = syscall(SYS_write, write.descriptor, write.bytes + write.written,
                             write.size - write.written);
    if (got > 0) {
      write.written += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      write.error = got < 0 ? errno : EIO;
      break;
    }
  }
  return 0;
}
#endif

}  // namespace

void RecordFile::FreeBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

RecordFile::RecordFile(OutputFile file, Clock clock, std::size_t capacityBytes)
    : file_(std::move(file)),
      clock_(std::move(clock)),
      pageBytes_(pageSize()),
      capacity_(std::min(capacityBytes, largestCapacityBytes)),
      endsCapacity_(capacity_ / bytesPerRecordEnd + 1),
      bytes_(pageAlignedBuffer(pageBytes_, capacity_)),
      ends_(new std::uint32_t[endsCapacity_]) {
#if defined(__linux__)
  if (file_.kind() == OutputFile::Kind::regular) helperStack_.reset(new char[helperStackBytes]);
#endif
}

RecordFile::~RecordFile() {
  finish();
}

bool RecordFile::fits(std::size_t bytes) const {
  return bytes <= capacity_ + firstPosition_.load() - wholeEnd_.load() &&
         records_.load() < endsCapacity_;
}

void RecordFile::append(std::string_view record) {
  if (file_.failed()) return;
  if (!fits(record.size())) writeOut();
  if (!fits(record.size())) {
    // Longer than the buffer, or more kept before the start than it holds: none of ours is.
    writing_.store(false);
    file_.fail(ENOBUFS);
    return;
  }
  keep(record);
  if (started_ && clock_() - lastWriteOut_ >= writeOutInterval) writeOut();
}

// The bytes first, then the record's end, then wholeEnd_ past it: the handler sees the record
// only once it is all there.
void RecordFile::keep(std::string_view record) {
  const std::size_t start = wholeEnd_.load();
  std::memcpy(bytes_.get() + start, record.data(), record.size());
  const std::size_t count = records_.load();
  ends_[count] = static_cast<std::uint32_t>(start + record.size());
  records_.store(count + 1);
  wholeEnd_.store(start + record.size());
}

void RecordFile::start() {
  if (started_) return;
  started_ = true;
  if (!file_.beginWriting()) return;
  fileOffset_.store(file_.kind() == OutputFile::Kind::regular
                        ? static_cast<long long>(lseek(file_.descriptor(), 0, SEEK_CUR))
                        : -1);
  writing_.store(true);
  writeOut();
}

void RecordFile::writeOut() {
  if (!writing_.load()) return;
  const std::size_t end = wholeEnd_.load();
  if (writtenEnd_.load() >= end) return;
  const int error = writeUpTo(end);
  lastWriteOut_ = clock_();
  if (error != 0) {
    writing_.store(false);
    cutBackAfter(writtenEnd_.load(), fileOffset_.load());
    file_.fail(error);
    return;
  }
  empty();
}

void RecordFile::writeOutBefore(std::chrono::steady_clock::duration wait) {
  if (clock_() + wait - lastWriteOut_ < writeOutInterval) return;
  writeOut();
}

bool RecordFile::finish() {
  if (started_) writeOut();
  writing_.store(false);
  return file_.close();
}

// The next batch starts where its first byte falls in a page of the file, which is never past
// where this one ended. wholeEnd_ first: from then on the handler finds nothing to write,
// whatever it reads of the other two.
void RecordFile::empty() {
  const long long offset = fileOffset_.load();
  const std::size_t first = offset > 0 ? static_cast<std::size_t>(offset) % pageBytes_ : 0;
  wholeEnd_.store(first);
  firstPosition_.store(first);
  writtenEnd_.store(first);
  records_.store(0);
}

int RecordFile::writeUpTo(std::size_t end) noexcept {
  if (helperStack_ && pageBoundaryInsideARecord(end)) {
    if (const std::optional<int> error = writeByHelperUpTo(end)) return *error;
  }
  return writeDirectlyUpTo(end);
}

bool RecordFile::isRecordEnd(std::size_t position) const noexcept {
  const std::uint32_t* first = ends_.get();
  const std::uint32_t* last = first + records_.load();
  return std::binary_search(first, last, static_cast<std::uint32_t>(position));
}

bool RecordFile::pageBoundaryInsideARecord(std::size_t end) const noexcept {
  const long long offset = fileOffset_.load();
  if (offset < 0) return false;
  const std::size_t from = writtenEnd_.load();
  const std::size_t intoPage = static_cast<std::size_t>(offset) % pageBytes_;
  for (std::size_t boundary = from + (pageBytes_ - intoPage); boundary < end;
       boundary += pageBytes_) {
    if (!isRecordEnd(boundary)) return true;
  }
  return false;
}

// Every signal is held while the helper runs, so that none runs a handler in it, and so that the
// program's own handler, once the signal is let through, finds the write-out accounted for. A
// signal that reaches another thread meanwhile finds the write under way published, as for a
// direct write.
std::optional<int> RecordFile::writeByHelperUpTo(std::size_t end) noexcept {
#if defined(__linux__)
  const std::size_t from = writtenEnd_.load();
  const long long offset = fileOffset_.load();
  HelperWrite job{file_.descriptor(), bytes_.get() + from, end - from, 0, 0};
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  attemptFrom_.store(from);
  attemptOffset_.store(offset);
  attemptEnd_.store(end);
  const pid_t helper = clone(writeInHelper, helperStack_.get() + helperStackBytes,
                             CLONE_VM | CLONE_FILES | CLONE_VFORK, &job);
  if (helper > 0) {
    while (waitpid(helper, nullptr, __WALL) < 0 && errno == EINTR) {
    }
    writtenEnd_.store(from + job.written);
    fileOffset_.store(offset + static_cast<long long>(job.written));
  }
  attemptEnd_.store(0);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (helper <= 0) return std::nullopt;
  return job.error;
#else
  (void)end;
  return std::nullopt;
#endif
}

int RecordFile::writeDirectlyUpTo(std::size_t end) noexcept {
  const int descriptor = file_.descriptor();
  std::size_t from = writtenEnd_.load();
  while (from < end) {
    const std::size_t to = chunkEnd(from, end);
    const long long offset = fileOffset_.load();
    attemptFrom_.store(from);
    attemptOffset_.store(offset);
    attemptEnd_.store(to);
    const ssize_t written = ::write(descriptor, bytes_.get() + from, to - from);
    const int error = written < 0 ? errno : EIO;
    if (written > 0) {
      from += static_cast<std::size_t>(written);
      writtenEnd_.store(from);
      if (offset >= 0) fileOffset_.store(offset + written);
    }
    attemptEnd_.store(0);
    if (written > 0 || error == EINTR) continue;
    return error;
  }
  return 0;
}

std::size_t RecordFile::chunkEnd(std::size_t from, std::size_t end) const noexcept {
  if (file_.kind() != OutputFile::Kind::pipe) return end;
  const std::uint32_t* first = ends_.get();
  const std::uint32_t* last = first + records_.load();
  // The last record end that keeps the chunk within PIPE_BUF bytes...
  const std::size_t limit = std::min(end, from + PIPE_BUF);
  const std::uint32_t* after = std::upper_bound(first, last, limit);
  if (after != first && *(after - 1) > from) return *(after - 1);
  // ...or, where the next record alone is longer, that record.
  const std::uint32_t* next = std::upper_bound(first, last, from);
  return next != last ? std::min<std::size_t>(*next, end) : end;
}

std::size_t RecordFile::wholeRecordsEnd(std::size_t position) const noexcept {
  const std::uint32_t* first = ends_.get();
  const std::uint32_t* last = first + records_.load();
  const std::uint32_t* after = std::upper_bound(first, last, position);
  return after == first ? firstPosition_.load() : *(after - 1);
}

void RecordFile::cutBackAfter(std::size_t stopped, long long offset) const noexcept {
  if (file_.kind() != OutputFile::Kind::regular || offset < 0) return;
  const std::size_t partial = stopped - wholeRecordsEnd(stopped);
  if (partial > 0) cutBack(file_.descriptor(), offset - static_cast<long long>(partial));
}

void RecordFile::writeOutFromSignalHandler() noexcept {
  if (!writing_.exchange(false)) return;
  const std::size_t end = wholeEnd_.load();
  std::size_t begin = writtenEnd_.load();
  long long offset = fileOffset_.load();
  // A write call that the signal interrupted: what the file took of it is past the offset it
  // started at; a pipe's chunk is counted as taken.
  if (const std::size_t inFlightEnd = attemptEnd_.load(); inFlightEnd != 0) {
    const std::size_t from = attemptFrom_.load();
    offset = attemptOffset_.load();
    std::size_t taken = inFlightEnd - from;
    if (offset >= 0) {
      const long long now = lseek(file_.descriptor(), 0, SEEK_CUR);
      if (now >= offset) taken = std::min(taken, static_cast<std::size_t>(now - offset));
      offset += static_cast<long long>(taken);
    }
    begin = from + taken;
  }
  if (begin >= end) return;
  writtenEnd_.store(begin);
  fileOffset_.store(offset);
  if (writeDirectlyUpTo(end) != 0) cutBackAfter(writtenEnd_.load(), fileOffset_.load());
}

}  // namespace pellamorvint
