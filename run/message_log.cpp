#include "run/message_log.h"

#include <algorithm>

namespace pellamorvint {

MessageLog::MessageLog(std::ostream& out, bool heldForScreen) : out_(out), held_(heldForScreen) {}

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
  } else {
    ++notKept_;
  }
}

void MessageLog::screenGivenBack() {
  if (!held_) return;
  held_ = false;
  for (const std::string& message : kept_) write(message);
  if (notKept_ > 0) {
    out_ << "pellamorvint: and " << notKept_ << " more message" << (notKept_ == 1 ? "" : "s")
         << " not kept\n";
  }
  kept_.clear();
  notKept_ = 0;
}

void MessageLog::leaveOut(const std::string& said) {
  if (said.empty()) return;
  std::erase_if(kept_, [&said](const std::string& message) { return message.starts_with(said); });
}

void MessageLog::write(const std::string& message) {
  lastWritten_ = message;
  out_ << "pellamorvint: " << message << '\n' << std::flush;
}

}  // namespace pellamorvint
