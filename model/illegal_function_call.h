#pragma once
// The one failure of the program. On the PC the screen device answers an operation it cannot
// carry out with "Illegal function call"; the same failure stands for refused text counts.
// It travels up to the fatal error report in app/, which shows where the failing call was made.

#include <cstdint>
#include <source_location>
#include <stdexcept>

namespace pellamorvint {

class IllegalFunctionCall : public std::runtime_error {
 public:
  explicit IllegalFunctionCall(std::source_location where = std::source_location::current())
      : std::runtime_error("Illegal function call"), where_(where) {}

  // Where the refused call was made: the caller's source line where the operation takes the
  // caller's location, else the line that raised it.
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

}  // namespace pellamorvint
