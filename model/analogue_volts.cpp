#include "model/analogue_volts.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "model/number_text.h"

namespace pellamorvint {

namespace {

// The analogue input spans 0 to 5 V in 255 counts: 0.51 counts per hundredth of a volt. The
// 0.0001 added keeps two decimals in the four characters shown for whole and half volts
// ("5.00", "2.50"), which the plain number text would write as " 5" and " 2.5".
constexpr float countsPerHundredthVolt = 0.51f;
constexpr float voltRoundingNudge = 0.0001f;
static_assert(std::bit_cast<std::uint32_t>(countsPerHundredthVolt) == 0x3F028F5Cu);
static_assert(std::bit_cast<std::uint32_t>(voltRoundingNudge) == 0x38D1B717u);

// The hundredths are taken whole from the counts, then the nudge is added; every step stays in
// double and only the result is rounded to single.
float analogueVolts(int analogueValue) {
  const double hundredths =
      std::floor(static_cast<double>(analogueValue) / static_cast<double>(countsPerHundredthVolt));
  return static_cast<float>(hundredths / 100.0 + static_cast<double>(voltRoundingNudge));
}

}  // namespace

std::string voltsShown(int analogueValue) {
  return leftPart(trimLeft(numberText(analogueVolts(analogueValue))), 4);
}

}  // namespace pellamorvint
