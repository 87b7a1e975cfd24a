#pragma once
// The report that ends a run on the one failure, "Illegal function call", in the words and
// layout of the PC's runtime: "Illegal function call in module TARNEX   at address SSSS:OOOO".
// On the PC the address was the load segment and the offset after the failing call; here it
// names the failing call's place in the source: a 16-bit hash of its file name and its line.

#include <source_location>
#include <string>

namespace pellamorvint {

std::string fatalReportText(const std::source_location& where);

// What follows the report when a person is at the console: the prompt before the key wait,
// and the line end after it.
inline constexpr std::string_view hitAnyKeyPrompt = "\r\nHit any key to return to system";
inline constexpr std::string_view afterKeyLineEnd = "\r\n";

}  // namespace pellamorvint
