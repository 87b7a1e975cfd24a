/*
 * Keeps a run's messages in first-come order without duplicates, and repeats them on a stream
 * later.
 */
#include "app/message_log.h"

#include <algorithm>

namespace pellamorvint {

void MessageLog::say(const std::string& message) {
  if (!message.empty() && std::find(messages_.begin(), messages_.end(), message) == messages_.end())
    messages_.push_back(message);
  // Repeats and the empty text reach the display too.
  if (display_ != nullptr) display_->showMessage(message);
}

void MessageLog::repeatOn(std::ostream& out) const {
  for (const std::string& message : messages_) out << "pellamorvint: " << message << '\n';
  out.flush();
}

}  // namespace pellamorvint
