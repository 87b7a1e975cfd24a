/*
 * Opens, writes and closes one output of a run through a POSIX descriptor, keeping an existing
 * file untouched until writing begins. The factory opens the path or duplicates standard output,
 * and the constructor then asks the descriptor what it reaches. Writing first passes through a
 * one-time step that empties an old regular file. Failures met while writing or closing end in one
 * sticky flag and a single message, after which writes are refused. Closing also decides whether a
 * file that was made but never begun is removed.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "output/visible_text.h"

namespace pellamorvint {

namespace {

// O_TRUNC is left out on purpose: the open must not empty a file that beginWriting() may never
// reach.
constexpr int openFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
constexpr mode_t newFileMode = 0666;  // less the umask, as for any file a program makes

bool isFifo(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

std::string namedOutput(const std::string& what, const std::string& path) {
  if (path == standardOutputName) return "the " + what + " on standard output";
  return "the " + what + " " + visibleText(path);
}

// The error number comes in as a value because the stat in isFifo can overwrite errno before
// strerror needs it.
std::string openFailureText(const std::string& what, const std::string& path, int error) {
  std::string text = "cannot write " + namedOutput(what, path) + ": ";
  // O_NONBLOCK makes the open of a FIFO without a reader fail with ENXIO instead of waiting.
  if (error == ENXIO && isFifo(path))
    return text + "no program reads this FIFO; start the reader first";
  return text + std::strerror(error);
}

// Standard output is shared with whoever started the program: it is written through a
// descriptor of its own, which closing leaves standard output open, and its flags (a
// non-blocking pipe, say) stay as they were given.
int openStandardOutput() {
  // The copy gets the lowest free number from 3 up, so it cannot land on 0, 1 or 2 even when one
  // of those is closed.
  return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

int openNamed(const std::string& path, bool& created) {
  int descriptor = -1;
  created = true;
  do {
    // O_EXCL makes the open succeed only when this call makes the file, which is how created
    // becomes reliable. An existing path gives EEXIST and is opened again without O_CREAT.
    descriptor = ::open(path.c_str(), openFlags | O_CREAT | O_EXCL, newFileMode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0 && errno == EEXIST) {
    created = false;
    do {
      descriptor = ::open(path.c_str(), openFlags);
    } while (descriptor < 0 && errno == EINTR);
  }
  // Only the open must not wait; the writes may, as any writer to a pipe waits for its reader.
  if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

}  // namespace

std::string writeFailureRemedy(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return " (free some space)";
    case EPIPE:
      return " (the program reading it has stopped)";
    case EFBIG:
      return " (it reached the file-size limit, ulimit -f)";
    default:
      return "";
  }
}

bool cutBack(int descriptor, long long length) noexcept {
  return ftruncate(descriptor, static_cast<off_t>(length)) == 0;
}

std::optional<OutputFile> OutputFile::open(const std::string& path, std::string what,
                                           std::string& error) {
  const bool standardOutput = path == standardOutputName;
  bool created = false;
  const int descriptor = standardOutput ? openStandardOutput() : openNamed(path, created);
  if (descriptor < 0) {
    error = openFailureText(what, path, errno);
    return std::nullopt;
  }
  OutputFile file(descriptor, path, std::move(what));
  file.created_ = created;
  file.standardOutput_ = standardOutput;
  return file;
}

OutputFile::OutputFile(int descriptor, std::string path, std::string what)
    : descriptor_(descriptor), path_(std::move(path)), what_(std::move(what)) {
  struct stat status {};
  if (fstat(descriptor_, &status) == 0) {
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
    if (S_ISREG(status.st_mode))
      kind_ = Kind::regular;
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
      kind_ = Kind::pipe;
    else if (isatty(descriptor_))
      kind_ = Kind::terminal;
  }
}

// The source is left with descriptor -1, so its destructor neither closes nor unlinks. open()
// relies on this: its local object is destroyed after the move, while created_ is set and begun_
// is not, and would otherwise delete the new file.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      what_(std::move(other.what_)),
      sink_(std::move(other.sink_)),
      device_(other.device_),
      inode_(other.inode_),
      kind_(other.kind_),
      standardOutput_(other.standardOutput_),
      created_(other.created_),
      begun_(other.begun_),
      failed_(other.failed_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // Closing comes first, while the old path, flags and sink still belong to the old descriptor.
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    what_ = std::move(other.what_);
    sink_ = std::move(other.sink_);
    device_ = other.device_;
    inode_ = other.inode_;
    kind_ = other.kind_;
    standardOutput_ = other.standardOutput_;
    created_ = other.created_;
    begun_ = other.begun_;
    failed_ = other.failed_;
  }
  return *this;
}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::beginWriting() {
  if (failed_ || descriptor_ < 0) return false;
  if (begun_) return true;
  // Set before the truncation, so that a failed attempt is not repeated and close() no longer
  // unlinks the file.
  begun_ = true;
  if (kind_ == Kind::regular && !standardOutput_ && !created_ && ftruncate(descriptor_, 0) != 0) {
    fail(errno);
    return false;
  }
  return true;
}

bool OutputFile::write(std::string_view bytes) {
  if (!beginWriting()) return false;
  // With 4096 bytes in place, a 100-byte record that stops after 60 is cut back to 4096; -1 means
  // there is nothing to cut back.
  const off_t before = kind_ == Kind::regular ? lseek(descriptor_, 0, SEEK_CUR) : -1;
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // errno is saved before cutBack can change it. A write of zero bytes sets no errno, so it
      // counts as EIO and ends the loop.
      const int error = written < 0 ? errno : EIO;
      if (before >= 0) cutBack(descriptor_, before);
      fail(error);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool OutputFile::close() {
  if (descriptor_ < 0) return !failed_;
  // Linux closes the descriptor even when close reports an error, so it is never retried.
  if (::close(std::exchange(descriptor_, -1)) != 0 && errno != EINTR) fail(errno);
  // Standard output never has created_ set, so no file named "-" is removed here.
  if (created_ && !begun_) unlink(path_.c_str());
  return !failed_;
}

bool OutputFile::sameFileAs(const OutputFile& other) const {
  return device_ == other.device_ && inode_ == other.inode_;
}

std::string OutputFile::named() const {
  return namedOutput(what_, path_);
}

void OutputFile::fail(int error) {
  fail(std::strerror(error) + writeFailureRemedy(error));
}

void OutputFile::fail(const std::string& why) {
  // The first cause wins: a close that fails after a failed write adds no second message.
  if (failed_) return;
  failed_ = true;
  if (sink_) sink_("Cannot write " + named() + ": " + why + "; nothing more is written to it.");
}

}  // namespace pellamorvint
