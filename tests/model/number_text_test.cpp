#include "model/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/illegal_function_call.h"

namespace pellamorvint {
namespace {

std::string hexBits(float x) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", std::bit_cast<std::uint32_t>(x));
  return text;
}

float fromBits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// ---------------------------------------------------------------------------------------------
// The values the screen shows, written out.

struct Case {
  float x;
  const char* text;
};

TEST(NumberText, TextsOfKnownValues) {
  const Case cases[] = {
      // Whole numbers: word values, bit numbers, counts.
      {0.0f, " 0"},
      {1.0f, " 1"},
      {4.0f, " 4"},
      {15.0f, " 15"},
      {100.0f, " 100"},
      {255.0f, " 255"},
      {9999.0f, " 9999"},
      {65535.0f, " 65535"},
      {65536.0f, " 65536"},
      {-3.0f, "-3"},
      // Zero of either sign, and halves without a leading zero.
      {-0.0f, " 0"},
      {-0.5f, "-.5"},
      {0.5f, " .5"},
      {0.25f, " .25"},
      // Delay values.
      {133.1000061f, " 133.1"},
      {90.909088f, " 90.90909"},
      {100.0000076f, " 100"},
      // Limits of the plain form.
      {9999999.0f, " 9999999"},
      {1000000.0f, " 1000000"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {fromBits(0x3FFFFFFFu), " 2"},      // 1.99999988: the 8th digit carries through
      {fromBits(0x51BA43B7u), " 1E+11"},  // 99999997952: seven nines carried over
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {0.0000001f, " .0000001"},
      {0.00000001f, " 1E-08"},
      {1.5e-10f, " 1.5E-10"},
      {-1.5e-10f, "-1.5E-10"},
      // Ties at the 8th digit go away from zero.
      {0.00048828125f, " 4.882813E-04"},
      {1234567.5f, " 1234568"},
      {1234568.5f, " 1234569"},
      {-1234568.5f, "-1234569"},
      // Extremes.
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-std::numeric_limits<float>::min(), "-1.175494E-38"},
      // Values that are not finite.
      {std::numeric_limits<float>::infinity(), " 1.#INF"},
      {-std::numeric_limits<float>::infinity(), "-1.#INF"},
      {fromBits(0xFFC00000u), "-1.#IND"},  // the indefinite value
      {fromBits(0x7FC00000u), " 1.#NAN"},  // the same without its sign
      {fromBits(0xFFC00001u), "-1.#NAN"},  // with a payload
      {fromBits(0x7F800001u), " 1.#NAN"},  // signalling
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numberText(c.x), c.text) << "bits " << hexBits(c.x);
  }
}

// The volt cell shows four characters of the trimmed text. The singles lie just under or over
// the decimals; 0.0001 is 9.999999747...E-05, whose 8th digit carries through the seven nines.
TEST(NumberText, VoltValuesAndTheirCells) {
  struct VoltCase {
    float x;
    const char* text;
    const char* cell;
  };
  const VoltCase cases[] = {
      {fromBits(0x38D1B717u), " .0001", ".000"},
      {0.0101f, " .0101", ".010"},
      {0.0301f, " .0301", ".030"},
      {0.5001f, " .5001", ".500"},
      {1.0001f, " 1.0001", "1.00"},
      {2.5001f, " 2.5001", "2.50"},
      {4.9801f, " 4.9801", "4.98"},
      {5.0001f, " 5.0001", "5.00"},
  };
  for (const auto& c : cases) {
    const std::string text = numberText(c.x);
    EXPECT_EQ(text, c.text) << "bits " << hexBits(c.x);
    EXPECT_EQ(leftPart(trimLeft(text), 4), c.cell) << "bits " << hexBits(c.x);
  }
}

TEST(NumberText, PrintedNumberEndsInOneBlank) {
  EXPECT_EQ(printNumberText(0.0f), " 0 ");
  EXPECT_EQ(printNumberText(1.0f), " 1 ");
  EXPECT_EQ(printNumberText(-1.5e-10f), "-1.5E-10 ");
}

// ---------------------------------------------------------------------------------------------
// The text operations.

TEST(TextOperations, CutTrimAndPad) {
  struct TextCase {
    const char* what;
    std::string got;
    std::string expected;
  };
  const TextCase cases[] = {
      {"rightPart of a padded word value", rightPart("     " + std::string(" 100"), 4), " 100"},
      {"rightPart of a padded bit number", rightPart("   " + std::string(" 15"), 2), "15"},
      {"rightPart longer than the text", rightPart(" 12", 5), " 12"},
      {"rightPart of exactly the length", rightPart(" 12", 3), " 12"},
      {"rightPart of none", rightPart(" 12", 0), ""},
      {"leftPart of a volt text", leftPart(".0001", 4), ".000"},
      {"leftPart of the empty text", leftPart("", 4), ""},
      {"leftPart of none", leftPart("abc", 0), ""},
      {"leftPart longer than the text", leftPart("abc", 17), "abc"},
      {"trimLeft of a number text", trimLeft(" .5001"), ".5001"},
      {"trimLeft of blanks only", trimLeft("   "), ""},
      {"trimLeft stops at a tab", trimLeft("  \t 1"), "\t 1"},
      {"trimLeft keeps inner and trailing blanks", trimLeft("  a b "), "a b "},
      {"spaces of none", spaces(0), ""},
      {"spaces of a table row", spaces(17), "                 "},
      {"joinText of two", joinText(spaces(2), "QW"), "  QW"},
      {"joinText of three", joinText({"a", "", "bc"}), "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(TextOperations, RefuseNegativeCountsAndOverlongTexts) {
  const std::string text = "abc";
  EXPECT_THROW(rightPart(text, -1), IllegalFunctionCall);
  EXPECT_THROW(leftPart(text, -1), IllegalFunctionCall);
  EXPECT_THROW(spaces(-1), IllegalFunctionCall);
  EXPECT_THROW(spaces(maxTextLength + 1), IllegalFunctionCall);

  const std::string longest = spaces(maxTextLength);
  EXPECT_EQ(joinText(longest, "").size(), 32767u);
  EXPECT_EQ(joinText(spaces(32766), "x").size(), 32767u);
  EXPECT_THROW(joinText(longest, "x"), IllegalFunctionCall);
  EXPECT_THROW(joinText({spaces(20000), spaces(10000), spaces(2768)}), IllegalFunctionCall);
}

// The fatal report shows where the refused call was made, so the failure carries the caller's line.
TEST(TextOperations, RefusalNamesTheFailureAndTheCallersLine) {
  std::string message;
  int refusedLine = 0;
  const int callLine = __LINE__ + 2;
  try {
    leftPart("abc", -1);
  } catch (const IllegalFunctionCall& failure) {
    message = failure.what();
    refusedLine = static_cast<int>(failure.where().line());
  }
  EXPECT_EQ(message, "Illegal function call");
  EXPECT_EQ(refusedLine, callLine);
}

// ---------------------------------------------------------------------------------------------
// The rule checked against an independent exact computation: the float's full decimal expansion
// in base 10^9 limbs, rounded and laid out digit by digit. (A subnormal's expansion has over a
// hundred digits; fixed arrays keep the reference quick enough to run millions of times.)

// A magnitude as the whole number digits[0..length) times 10^exponent.
struct Decimal {
  char digits[128];
  int length;
  int exponent;
};

struct Limbs {
  std::uint32_t limb[16];  // little-endian base 10^9; 2^128 and 2^24 x 5^149 fit in 13
  int count;
};

void multiplyLimbs(Limbs& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < n.count; ++i) {
    const std::uint64_t product = static_cast<std::uint64_t>(n.limb[i]) * factor + carry;
    n.limb[i] = static_cast<std::uint32_t>(product % 1000000000u);
    carry = product / 1000000000u;
  }
  while (carry != 0) {
    n.limb[n.count++] = static_cast<std::uint32_t>(carry % 1000000000u);
    carry /= 1000000000u;
  }
}

// m x 2^q exactly: for q < 0 it is m x 5^-q x 10^q.
Decimal exactDecimal(std::uint32_t m, int q) {
  Limbs n{{m % 1000000000u, m / 1000000000u}, m >= 1000000000u ? 2 : 1};
  int twos = q > 0 ? q : 0;
  int fives = q < 0 ? -q : 0;
  for (; twos >= 16; twos -= 16) multiplyLimbs(n, 1u << 16);
  multiplyLimbs(n, 1u << twos);
  constexpr std::uint32_t fiveTo13 = 1220703125u;
  for (; fives >= 13; fives -= 13) multiplyLimbs(n, fiveTo13);
  for (; fives > 0; --fives) multiplyLimbs(n, 5);

  // Nine digits a limb, highest limb first, then the leading zeros cut off.
  char all[16 * 9];
  for (int i = 0; i < n.count; ++i) {
    std::uint32_t limb = n.limb[i];
    for (int place = 9 * (n.count - i) - 1; place >= 9 * (n.count - i - 1); --place) {
      all[place] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
  }
  int first = 0;
  while (all[first] == '0') ++first;
  Decimal d{{}, 9 * n.count - first, q < 0 ? q : 0};
  std::memcpy(d.digits, all + first, static_cast<std::size_t>(d.length));
  return d;
}

void dropTrailingZeros(Decimal& d) {
  while (d.length > 1 && d.digits[d.length - 1] == '0') {
    --d.length;
    ++d.exponent;
  }
}

// Keeps the first `keep` digits, adding one unit of the last kept digit (with carry) when
// roundUp says so.
void keepDigits(Decimal& d, int keep, bool roundUp) {
  d.exponent += d.length - keep;
  d.length = keep;
  if (!roundUp) return;
  int i = keep;
  while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
  if (i > 0) {
    ++d.digits[i - 1];
    return;
  }
  std::memmove(d.digits + 1, d.digits, static_cast<std::size_t>(d.length));
  d.digits[0] = '1';
  ++d.length;
}

// To nearest, ties to even, looking at every digit after the kept ones.
void roundToNearest(Decimal& d, int keep) {
  if (d.length <= keep) return;
  bool restAfterFirstIsZero = true;
  for (int i = keep + 1; i < d.length; ++i) restAfterFirstIsZero &= d.digits[i] == '0';
  const char first = d.digits[keep];
  const bool above = first > '5' || (first == '5' && !restAfterFirstIsZero);
  const bool tie = first == '5' && restAfterFirstIsZero;
  const bool lastOdd = (d.digits[keep - 1] - '0') % 2 == 1;
  keepDigits(d, keep, above || (tie && lastOdd));
}

std::string referenceText(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  if (x == 0.0f) return " 0";
  const std::string sign = (bits >> 31) != 0 ? "-" : " ";
  if (std::isinf(x)) return sign + "1.#INF";
  if (std::isnan(x)) return sign + (bits == 0xFFC00000u ? "1.#IND" : "1.#NAN");

  const int field = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction = bits & 0x7FFFFF;
  Decimal d =
      field == 0 ? exactDecimal(fraction, -149) : exactDecimal(fraction | 0x800000, field - 150);
  roundToNearest(d, 16);
  dropTrailingZeros(d);
  if (d.length > 7) keepDigits(d, 7, d.digits[7] >= '5');
  dropTrailingZeros(d);

  const std::string digits(d.digits, static_cast<std::size_t>(d.length));
  const int n = d.length;
  const int p = n + d.exponent;
  if (d.exponent >= -7 && p <= 7) {
    if (p >= n) return sign + digits + std::string(p - n, '0');
    if (p > 0) return sign + digits.substr(0, p) + "." + digits.substr(p);
    return sign + "." + std::string(-p, '0') + digits;
  }
  const int t = p - 1;
  std::string scaled = sign + digits.substr(0, 1);
  if (n > 1) scaled += "." + digits.substr(1);
  const int magnitude = t >= 0 ? t : -t;
  const char exponent[] = {'E', t >= 0 ? '+' : '-', static_cast<char>('0' + magnitude / 10),
                           static_cast<char>('0' + magnitude % 10), '\0'};
  return scaled + exponent;
}

// The floats within `reach` steps of x, on both sides.
void addNeighbours(std::vector<float>& values, float x, int reach) {
  values.push_back(x);
  float up = x;
  float down = x;
  for (int i = 0; i < reach; ++i) {
    up = std::nextafter(up, std::numeric_limits<float>::infinity());
    down = std::nextafter(down, -std::numeric_limits<float>::infinity());
    values.push_back(up);
    values.push_back(down);
  }
}

std::vector<float> variedValues() {
  std::vector<float> values;
  std::mt19937 random(20240611u);

  // Every exponent, both signs, random fractions (and the edges of each binade).
  for (std::uint32_t sign = 0; sign < 2; ++sign) {
    for (std::uint32_t field = 0; field < 256; ++field) {
      const std::uint32_t top = sign << 31 | field << 23;
      values.push_back(fromBits(top));
      values.push_back(fromBits(top | 0x7FFFFF));
      for (int i = 0; i < 2500; ++i) values.push_back(fromBits(top | (random() & 0x7FFFFF)));
    }
  }

  // Next to the limits of the forms and the decades: 10^j, and 9999999.5 x 10^(j-7) where the
  // seven-digit rounding carries into the next decade.
  for (int j = -45; j <= 38; ++j) {
    for (const double limit : {1.0, 0.99999995}) {
      const float x = static_cast<float>(limit * std::pow(10.0, j));
      addNeighbours(values, x, 40);
      addNeighbours(values, -x, 40);
    }
  }

  // Next to ties at the 8th digit, and just below them where nines at the 16-digit stage decide.
  std::uniform_int_distribution<int> digits(1000000, 9999999);
  std::uniform_int_distribution<int> decade(-45, 38);
  for (int i = 0; i < 80000; ++i) {
    const double step = std::pow(10.0, decade(random) - 6);
    addNeighbours(values, static_cast<float>((digits(random) + 0.5) * step), 2);
    addNeighbours(values, static_cast<float>((digits(random) + 0.4999999995) * step), 1);
  }

  // Around every whole number the screen shows, where a short cut may be taken.
  for (int whole = 0; whole <= 65536; ++whole) {
    addNeighbours(values, static_cast<float>(whole), 1);
    values.push_back(static_cast<float>(-whole));
  }
  return values;
}

std::string mismatchWithReference(float x) {
  const std::string expected = referenceText(x);
  const std::string got = numberText(x);
  if (got == expected) return {};
  return "bits " + hexBits(x) + ": got \"" + got + "\", expected \"" + expected + "\"";
}

// Checks every value, spread over a few threads (the sanitizer build is slow), and gives the
// first mismatches each thread found.
std::vector<std::string> firstMismatches(const std::vector<float>& values) {
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::vector<std::string>> found(workers);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::size_t i = w; i < values.size(); i += workers) {
        std::string report = mismatchWithReference(values[i]);
        if (!report.empty() && found[w].size() < 10) found[w].push_back(std::move(report));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::string> all;
  for (const auto& some : found) all.insert(all.end(), some.begin(), some.end());
  return all;
}

TEST(NumberText, MatchesExactDecimalExpansionOnVariedBitPatterns) {
  const std::vector<float> values = variedValues();
  ASSERT_GT(values.size(), 2000000u);
  for (const auto& report : firstMismatches(values)) ADD_FAILURE() << report;
}

// Every one of the 2^32 bit patterns; minutes on all cores, so run on demand:
//   pellamorvint_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryBitPattern*'
TEST(NumberText, DISABLED_MatchesExactDecimalExpansionOnEveryBitPattern) {
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint32_t> firstMismatch{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::uint64_t bits = w; bits <= 0xFFFFFFFFu; bits += workers) {
        const float x = fromBits(static_cast<std::uint32_t>(bits));
        if (numberText(x) != referenceText(x) && mismatches++ == 0) {
          firstMismatch = static_cast<std::uint32_t>(bits);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0u) << "first at bits " << hexBits(fromBits(firstMismatch));
}

}  // namespace
}  // namespace pellamorvint
