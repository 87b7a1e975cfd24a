// Number text against the standard library's exact 16-digit conversion on the same values:
// the whole numbers the screen shows on every pass (0 to 255), the 256 volt values of the
// analogue input, and random finite singles over every exponent. Each benchmark converts the
// whole set once per iteration; compare items per second between the pairs.
//
// Targets: random finite singles no slower than std::to_chars; whole numbers at least 5 times
// faster.

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "model/number_text.h"

namespace {

std::vector<float> wholeNumbers() {
  std::vector<float> values;
  for (int whole = 0; whole <= 255; ++whole) values.push_back(static_cast<float>(whole));
  return values;
}

// The analogue input's counts in volts: floor(A / 0.51) / 100 + 0.0001, with the single
// constants, stored once to single precision.
std::vector<float> voltValues() {
  const double countsPerHundredthVolt = 0.51f;
  const double offset = 0.0001f;
  std::vector<float> values;
  for (int counts = 0; counts <= 255; ++counts) {
    values.push_back(
        static_cast<float>(std::floor(counts / countsPerHundredthVolt) / 100.0 + offset));
  }
  return values;
}

std::vector<float> randomFiniteValues() {
  std::mt19937 random(7u);
  std::vector<float> values;
  while (values.size() < 65536) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(x)) values.push_back(x);
  }
  return values;
}

void runNumberText(benchmark::State& state, const std::vector<float>& values) {
  for (auto _ : state) {
    for (const float x : values) benchmark::DoNotOptimize(pellamorvint::numberText(x));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void runToChars(benchmark::State& state, const std::vector<float>& values) {
  char buffer[64];
  for (auto _ : state) {
    for (const float x : values) {
      const auto result =
          std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 15);
      benchmark::DoNotOptimize(result.ptr);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

void BM_NumberText_Whole0To255(benchmark::State& state) {
  runNumberText(state, wholeNumbers());
}
void BM_ToChars_Whole0To255(benchmark::State& state) {
  runToChars(state, wholeNumbers());
}
void BM_NumberText_Volts(benchmark::State& state) {
  runNumberText(state, voltValues());
}
void BM_ToChars_Volts(benchmark::State& state) {
  runToChars(state, voltValues());
}
void BM_NumberText_RandomFinite(benchmark::State& state) {
  runNumberText(state, randomFiniteValues());
}
void BM_ToChars_RandomFinite(benchmark::State& state) {
  runToChars(state, randomFiniteValues());
}

BENCHMARK(BM_NumberText_Whole0To255);
BENCHMARK(BM_ToChars_Whole0To255);
BENCHMARK(BM_NumberText_Volts);
BENCHMARK(BM_ToChars_Volts);
BENCHMARK(BM_NumberText_RandomFinite);
BENCHMARK(BM_ToChars_RandomFinite);

}  // namespace
