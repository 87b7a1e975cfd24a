#pragma once
// Where a part of the run sends a line for the user: the message line of the screen, and
// through the message log standard error. Every part that has something to say takes one.

#include <functional>
#include <string>

namespace pellamorvint {

using MessageSink = std::function<void(const std::string&)>;

}  // namespace pellamorvint
