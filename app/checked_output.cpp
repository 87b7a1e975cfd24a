/*
 * Writes record the first failure, and close, which must come last, weighs that record with the
 * stream's own state into one message.
 */
#include "app/checked_output.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstring>

#include "output/output_file.h"

namespace pellamorvint {

void CheckedOutput::write(std::string_view text) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stream_) == text.size() && std::fflush(stream_) == 0;
  if (written || failed_) return;
  failed_ = true;
  firstError_ = errno;
}

std::string CheckedOutput::close() {
  // The error flag and pending count are read before fclose, after which the stream is gone.
  const bool failedBefore = failed_ || std::ferror(stream_) != 0;
  const bool pending = __fpending(stream_) != 0;
  errno = 0;
  const bool closeFailed = std::fclose(stream_) != 0;
  const int closeError = errno;
  if (!failedBefore && (!closeFailed || (closeError == EBADF && !pending))) return {};
  // ENOSPC from a write outranks EBADF from the close; an error flag alone leaves 0, so no reason
  // is printed.
  const int cause = firstError_ != 0 ? firstError_ : closeFailed ? closeError : 0;
  std::string line = "cannot write standard output";
  if (cause != 0) line += std::string(": ") + std::strerror(cause) + writeFailureRemedy(cause);
  return line;
}

}  // namespace pellamorvint
