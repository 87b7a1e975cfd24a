#include "model/number_text.h"

#include <array>
#include <bit>
#include <cstdint>

#include "model/illegal_function_call.h"

// How the digits are found. A finite single is m x 2^q with m < 2^24, so its exact value is
// known without a general decimal conversion. Let k be the decimal exponent of the value
// (10^k <= v < 10^(k+1)) and U = v x 10^(15-k), the value with 16 digits before the point.
// Rounding U to a whole number is the 16-digit stage; the 7-digit stage then looks only at the
// 8th digit of that result. The two stages together round the first seven digits of U up
// exactly when the part of U below them (U mod 10^9) is at least 499999999.5: an 8th digit of
// 5 or more, or an 8th digit of 4 followed by eight nines that the 16-digit stage carries into
// it. An exact tie at the 16th digit only matters in that last case, where it rounds up. (No
// single actually lands in that last case, as a run over all 2^32 bit patterns shows, but the
// threshold costs nothing and follows the two stages exactly.)
//
// So one whole number carries everything: W = floor(2U) = floor(m x 2^(q+16-k) x 5^(15-k)),
// below 2 x 10^16. The digits are W / (2 x 10^9), raised by one when W mod (2 x 10^9) is at least
// 999999999. W is found exactly: for small values by a 192-bit product and a shift, for values
// of 10^16 and more by a 128-bit quotient.

namespace pellamorvint {
namespace {

using uint128 = unsigned __int128;

// 5^0 to 5^60 as three 64-bit limbs, lowest first: 5^60 needs 140 bits.
struct Limbs192 {
  std::uint64_t limb[3];
};

constexpr int maxPowerOfFive = 60;

constexpr std::array<Limbs192, maxPowerOfFive + 1> powersOfFive = [] {
  std::array<Limbs192, maxPowerOfFive + 1> table{};
  Limbs192 power{{1, 0, 0}};
  for (auto& entry : table) {
    entry = power;
    std::uint64_t carry = 0;
    for (auto& limb : power.limb) {
      const uint128 product = static_cast<uint128>(limb) * 5 + carry;
      limb = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
  }
  return table;
}();

// floor(m x 2^binaryShift x 5^fiveExponent) for 0 <= fiveExponent <= 60, known to be below 2^64.
std::uint64_t scaleByPowerOfFive(std::uint32_t m, int binaryShift, int fiveExponent) {
  const Limbs192& power = powersOfFive[fiveExponent];
  std::uint64_t product[4];
  std::uint64_t carry = 0;
  for (int i = 0; i < 3; ++i) {
    const uint128 partial = static_cast<uint128>(power.limb[i]) * m + carry;
    product[i] = static_cast<std::uint64_t>(partial);
    carry = static_cast<std::uint64_t>(partial >> 64);
  }
  product[3] = carry;
  if (binaryShift >= 0) return product[0] << binaryShift;
  const int dropBits = -binaryShift;
  const int limb = dropBits / 64;
  const uint128 window = (static_cast<uint128>(product[limb + 1]) << 64) | product[limb];
  return static_cast<std::uint64_t>(window >> (dropBits % 64));
}

// floor(m x 2^binaryShift / 5^fiveDivisor) for 0 < fiveDivisor <= 27, with binaryShift >= 0
// and m x 2^binaryShift below 2^128.
std::uint64_t divideByPowerOfFive(std::uint32_t m, int binaryShift, int fiveDivisor) {
  const std::uint64_t divisor = powersOfFive[fiveDivisor].limb[0];
  return static_cast<std::uint64_t>((static_cast<uint128>(m) << binaryShift) / divisor);
}

// Writes the decimal digits of value (below 10^7) ending just before end; returns the start.
char* writeDigits(std::uint32_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// Number texts are written straight into a string made at their greatest length, which lives in
// the string's own short storage, and then cut to length: no copy of bytes just written one by
// one, which the processor would have to gather again, for every value on every pass.
constexpr std::size_t longestNumberText = 14;  // 13, and one for an exponent of three digits

// The whole numbers 0 to 65535 that the screen shows on every pass: the plain form, all digits.
std::string wholeNumberText(std::uint32_t whole) {
  const std::size_t length = whole < 10      ? 2
                             : whole < 100   ? 3
                             : whole < 1000  ? 4
                             : whole < 10000 ? 5
                                             : 6;
  std::string text(longestNumberText, ' ');
  writeDigits(whole, text.data() + length);
  text.resize(length);
  return text;
}

std::string notFiniteText(char sign, std::uint32_t bits) {
  constexpr std::uint32_t magnitudeMask = 0x7FFFFFFFu;
  constexpr std::uint32_t infinity = 0x7F800000u;
  // The indefinite value is the NaN the FPU makes for an invalid operation: sign set, quiet,
  // no payload.
  constexpr std::uint32_t indefinite = 0xFFC00000u;
  const char* name = "1.#NAN";
  if ((bits & magnitudeMask) == infinity) name = "1.#INF";
  if (bits == indefinite) name = "1.#IND";
  return sign + std::string(name);
}

// The value rounded by the two stages: at most seven digits, no trailing zeros, times 10^e.
struct SevenDigits {
  std::uint32_t digits;
  int exponent;
};

SevenDigits roundToSevenDigits(std::uint32_t m, int q) {
  // 10^k <= v < 10^(k+1) for k = estimate or estimate + 1, from v's binary exponent.
  const int binaryExponent = q + 31 - std::countl_zero(m);
  int k = (binaryExponent * 78913) >> 18;  // floor(binaryExponent x log10(2))

  const int fiveExponent = 15 - k;
  const int binaryShift = q + 16 - k;
  std::uint64_t twiceU = fiveExponent >= 0 ? scaleByPowerOfFive(m, binaryShift, fiveExponent)
                                           : divideByPowerOfFive(m, binaryShift, -fiveExponent);
  // floor(floor(x) / 10) = floor(x / 10), so a low estimate of k is put right by one division.
  constexpr std::uint64_t twiceUpperLimit = 20000000000000000u;  // 2 x 10^16
  if (twiceU >= twiceUpperLimit) {
    twiceU /= 10;
    ++k;
  }

  constexpr std::uint64_t twiceNineDigitUnit = 2000000000u;  // 2 x 10^9
  constexpr std::uint64_t roundUpFrom = 999999999u;          // 2 x 499999999.5
  SevenDigits result{static_cast<std::uint32_t>(twiceU / twiceNineDigitUnit), k - 6};
  if (twiceU % twiceNineDigitUnit >= roundUpFrom) ++result.digits;
  while (result.digits % 10 == 0) {  // seven nines carried over give 10^7: one digit left
    result.digits /= 10;
    ++result.exponent;
  }
  return result;
}

// Lays the digits out after the sign, plainly when there are at most seven places on either
// side of the point, else scaled with a two-digit exponent.
std::string layOut(char sign, SevenDigits value) {
  char digitBuffer[8];
  char* const digitsEnd = digitBuffer + sizeof digitBuffer;
  const char* const digits = writeDigits(value.digits, digitsEnd);
  const int n = static_cast<int>(digitsEnd - digits);
  const int e = value.exponent;
  const int beforePoint = n + e;

  std::string text(longestNumberText, ' ');
  char* out = text.data();
  *out++ = sign;
  if (e >= -7 && beforePoint <= 7) {
    if (beforePoint >= n) {
      for (int i = 0; i < n; ++i) *out++ = digits[i];
      for (int i = n; i < beforePoint; ++i) *out++ = '0';
    } else if (beforePoint > 0) {
      for (int i = 0; i < beforePoint; ++i) *out++ = digits[i];
      *out++ = '.';
      for (int i = beforePoint; i < n; ++i) *out++ = digits[i];
    } else {
      *out++ = '.';
      for (int i = beforePoint; i < 0; ++i) *out++ = '0';
      for (int i = 0; i < n; ++i) *out++ = digits[i];
    }
  } else {
    const int scale = beforePoint - 1;
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      for (int i = 1; i < n; ++i) *out++ = digits[i];
    }
    *out++ = 'E';
    *out++ = scale >= 0 ? '+' : '-';
    const int magnitude = scale >= 0 ? scale : -scale;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace

std::string numberText(float x) {
  if (x >= 0.0f && x <= 65535.0f) {
    const auto whole = static_cast<std::uint32_t>(x);
    if (static_cast<float>(whole) == x) return wholeNumberText(whole);
  }

  const auto bits = std::bit_cast<std::uint32_t>(x);
  const char sign = (bits >> 31) != 0 ? '-' : ' ';
  const std::uint32_t exponentField = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  if (exponentField == 0xFFu) return notFiniteText(sign, bits);
  if (exponentField == 0 && fraction == 0) return " 0";

  // Normal values carry the hidden leading bit; subnormals have the exponent of the smallest.
  const std::uint32_t m = exponentField != 0 ? fraction | 0x800000u : fraction;
  const int q = static_cast<int>(exponentField != 0 ? exponentField : 1) - 150;
  return layOut(sign, roundToSevenDigits(m, q));
}

std::string printNumberText(float x) {
  return numberText(x) + ' ';
}

std::string rightPart(const std::string& s, int n, std::source_location where) {
  if (n < 0) throw IllegalFunctionCall(where);
  const auto count = static_cast<std::size_t>(n);
  if (count >= s.size()) return s;
  return s.substr(s.size() - count);
}

std::string leftPart(const std::string& s, int n, std::source_location where) {
  if (n < 0) throw IllegalFunctionCall(where);
  return s.substr(0, static_cast<std::size_t>(n));
}

std::string trimLeft(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first);
}

std::string spaces(int n, std::source_location where) {
  // A text longer than the longest text cannot be made, so such a count is refused as well.
  if (n < 0 || n > maxTextLength) throw IllegalFunctionCall(where);
  return std::string(static_cast<std::size_t>(n), ' ');
}

std::string joinText(std::string_view a, std::string_view b, std::source_location where) {
  return joinText({a, b}, where);
}

std::string joinText(std::initializer_list<std::string_view> parts, std::source_location where) {
  std::size_t length = 0;
  for (const auto part : parts) length += part.size();
  if (length > static_cast<std::size_t>(maxTextLength)) throw IllegalFunctionCall(where);
  std::string joined;
  joined.reserve(length);
  for (const auto part : parts) joined += part;
  return joined;
}

}  // namespace pellamorvint
