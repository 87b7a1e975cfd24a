#pragma once
// Number text: the one rule by which every number on the status screen becomes text, and the
// few text operations the screen uses to fit those texts into fixed-width cells.
//
// A number text is a sign character (a blank, or "-") and at most seven significant digits,
// written plainly (" 133.1", " .0001", " 9999999") or scaled (" 1.234568E+07"). It comes from
// the exact value of the single: rounded first to 16 significant digits, then to 7 by the 8th
// of those digits alone, away from zero on a tie. The single nearest 0.0001 is 9.999999747...E-05;
// its 8th digit carries through the seven nines and it shows " .0001".
//
// Texts hold code page 437 bytes and are at most 32767 characters long; an operation that would
// go past that, or a negative count, is refused with IllegalFunctionCall. The refusing
// operations take the caller's location so that the fatal report points at the call.

#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace pellamorvint {

// The longest text the screen's texts may have.
inline constexpr int maxTextLength = 32767;

// The sign character (" " or "-") followed by the number: " 0", "-.5", " 1.5E-10", "-1.#INF".
std::string numberText(float x);

// The text a number takes when written as an item by itself: numberText(x) and one blank.
std::string printNumberText(float x);

// The last n characters of s, or all of s when n is at least its length.
std::string rightPart(const std::string& s, int n,
                      std::source_location where = std::source_location::current());

// The first n characters of s, or all of s when n is at least its length.
std::string leftPart(const std::string& s, int n,
                     std::source_location where = std::source_location::current());

// s without its leading blanks (character 32 only; a tab ends the trimming).
std::string trimLeft(const std::string& s);

// n blanks.
std::string spaces(int n, std::source_location where = std::source_location::current());

// a followed by b; refused when the result would be longer than maxTextLength.
std::string joinText(std::string_view a, std::string_view b,
                     std::source_location where = std::source_location::current());

// The parts one after the other; refused when the result would be longer than maxTextLength.
std::string joinText(std::initializer_list<std::string_view> parts,
                     std::source_location where = std::source_location::current());

}  // namespace pellamorvint
