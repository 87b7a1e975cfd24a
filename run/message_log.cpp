#include "run/message_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pellamorvint {

namespace {

constexpr char linePrefix[] = "pellamorvint: ";

// "pellamorvint: and 3 more messages not kept\n" into `line`, with no allocation, as the signal
// handler needs it; its length.
std::size_t notKeptLine(std::size_t count, char (&line)[96]) noexcept {
  std::size_t size = 0;
  const auto add = [&](const char* text) {
    for (; *text != '\0'; ++text) line[size++] = *text;
  };
  add(linePrefix);
  add("and ");
  char digits[24];
  std::size_t digitCount = 0;
  for (std::size_t rest = count; digitCount == 0 || rest > 0; rest /= 10)
    digits[digitCount++] = static_cast<char>('0' + rest % 10);
  while (digitCount > 0) line[size++] = digits[--digitCount];
  add(count == 1 ? " more message not kept\n" : " more messages not kept\n");
  return size;
}

}  // namespace

MessageLog::MessageLog(std::ostream& out, bool heldForScreen, int descriptorOnSignal)
    : out_(out),
      held_(heldForScreen),
      descriptorOnSignal_(descriptorOnSignal),
      heldOnSignal_(heldForScreen) {}

void MessageLog::record(const std::string& message) {
  if (message.empty()) return;
  if (!held_) {
    // A message that comes back after the line was cleared in between is not news.
    if (message != lastWritten_) write(message);
    return;
  }
  if (std::find(kept_.begin(), kept_.end(), message) != kept_.end()) return;
  if (kept_.size() < mostKept) {
    kept_.push_back(message);
    keepForSignal(linePrefix + message + '\n');
  } else {
    ++notKept_;
    notKeptOnSignal_.store(notKeptOnSignal_.load() + 1);
  }
}

// The bytes first, then the size past them: the handler writes only what is whole.
void MessageLog::keepForSignal(const std::string& line) {
  const std::size_t size = signalTextSize_.load();
  if (line.size() > signalText_.size() - size) {
    notKeptOnSignal_.store(notKeptOnSignal_.load() + 1);
    return;
  }
  std::memcpy(signalText_.data() + size, line.data(), line.size());
  signalTextSize_.store(size + line.size());
}

void MessageLog::screenGivenBack() {
  if (!held_) return;
  held_ = false;
  heldOnSignal_.store(false);
  for (const std::string& message : kept_) write(message);
  if (notKept_ > 0) {
    char line[96];
    out_.write(line, static_cast<std::streamsize>(notKeptLine(notKept_, line))) << std::flush;
  }
  kept_.clear();
  notKept_ = 0;
}

void MessageLog::leaveOut(const std::string& said) {
  if (said.empty()) return;
  std::erase_if(kept_, [&said](const std::string& message) { return message.starts_with(said); });
  // The fatal signal's copy anew: none first, then the lines that are still kept.
  signalTextSize_.store(0);
  for (const std::string& message : kept_) keepForSignal(linePrefix + message + '\n');
}

void MessageLog::write(const std::string& message) {
  lastWritten_ = message;
  out_ << linePrefix << message << '\n' << std::flush;
}

void MessageLog::restoreFromSignalHandler() noexcept {
  if (!heldOnSignal_.exchange(false)) return;
  const auto writeAll = [this](const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(descriptorOnSignal_, bytes, size);
      if (written <= 0) return;
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
  };
  writeAll(signalText_.data(), signalTextSize_.load());
  if (const std::size_t notKept = notKeptOnSignal_.load(); notKept > 0) {
    char line[96];
    writeAll(line, notKeptLine(notKept, line));
  }
}

}  // namespace pellamorvint
