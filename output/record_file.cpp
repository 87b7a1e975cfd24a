#include "output/record_file.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

RecordFile::RecordFile(OutputFile file, Clock clock, std::size_t capacityBytes)
    : file_(std::move(file)),
      clock_(std::move(clock)),
      capacity_(std::min(capacityBytes, largestCapacityBytes)),
      endsCapacity_(capacity_ / bytesPerRecordEnd + 1),
      bytes_(new char[capacity_]),
      ends_(new std::uint32_t[endsCapacity_]) {}

RecordFile::~RecordFile() {
  finish();
}

bool RecordFile::fits(std::size_t bytes) const {
  return bytes <= capacity_ - wholeEnd_.load() && records_.load() < endsCapacity_;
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

bool RecordFile::finish() {
  if (started_) writeOut();
  writing_.store(false);
  return file_.close();
}

// wholeEnd_ first: from then on the handler finds nothing to write, whatever it reads of the
// other two.
void RecordFile::empty() {
  wholeEnd_.store(0);
  writtenEnd_.store(0);
  records_.store(0);
}

int RecordFile::writeUpTo(std::size_t end) noexcept {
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
  return after == first ? 0 : *(after - 1);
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
  if (writeUpTo(end) != 0) cutBackAfter(writtenEnd_.load(), fileOffset_.load());
}

}  // namespace pellamorvint
