// AbsTime: from a double, the count of 100-ns ticks with each rounding mode,
// and the epoch shift to 1970, beside the same arithmetic written directly on
// the compiler's 128-bit integers: the same calls (not inlined, unit and mode
// at run time), without the fixed-point type and its status plumbing.
#include "osdep/AbsTime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using qv::brel::osdep::AbsTime;

// Times as the clock and the conversions meet them: seconds since 1904 from
// 1990 to 2040 with a fraction, and a few before 1904.
const std::vector<double>& Seconds() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(1904);
    std::uniform_real_distribution<double> recent(2724000000.0, 4302000000.0);
    std::uniform_real_distribution<double> early(-1.0e9, 0.0);
    std::vector<double> v;
    for (int i = 0; i < 1024; ++i) v.push_back(i % 16 == 0 ? early(random) : recent(random));
    return v;
  }();
  return values;
}

void BM_AbsTimeConversions(benchmark::State& state) {
  const std::vector<double>& seconds = Seconds();
  for (auto _ : state) {
    std::int64_t sum = 0;
    std::int32_t status = AbsTime::kNoError;
    for (double x : seconds) {
      const AbsTime t = AbsTime::FromDouble(x);
      for (std::int32_t mode = 1; mode <= 4; ++mode) sum += t.count64(AbsTime::kFileTimeTick, mode, &status);
      AbsTime shifted(t);
      shifted.shiftEpoch(AbsTime::kToEpoch, AbsTime::kEpoch1970, &status);
      sum += shifted.wholeSeconds();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seconds.size()));
}

// ---------------------------------------------------------------------------
// The baseline: the value as a signed 128-bit integer of 2^-64 s.

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 Uint128;

constexpr std::int32_t kOverflow = -50175;

__attribute__((noinline)) Int128 DirectFromDouble(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (exponent == 0x7FF) {
    const Uint128 largest = ~Uint128{0} >> 1;
    return negative ? -static_cast<Int128>(largest) - 1 : static_cast<Int128>(largest);
  }
  if (exponent == 0) return 0;
  const Uint128 mantissa = (bits & 0xFFFFFFFFFFFFFull) | (std::uint64_t{1} << 52);
  const int shift = exponent - 1011;
  Uint128 magnitude = 0;
  if (shift >= 0) {
    magnitude = shift >= 128 ? 0 : mantissa << shift;
  } else {
    magnitude = -shift >= 128 ? 0 : mantissa >> -shift;
  }
  return negative ? -static_cast<Int128>(magnitude) : static_cast<Int128>(magnitude);
}

// Units per second of the units below the second, by unit code, as the
// product must find them.
std::uint64_t UnitsPerSecond(std::int32_t unit, std::int32_t& status) {
  switch (unit) {
    case AbsTime::kNanosecond: return 1000000000u;
    case AbsTime::kFileTimeTick: return 10000000u;
    case AbsTime::kMicrosecond: return 1000000u;
    case AbsTime::kMillisecond: return 1000u;
    case AbsTime::kSecond: return 1u;
    default: status = -50003; return 1u;
  }
}

// Not inlined, with the unit and mode as run-time values: the same call that
// the product answers, not one folded for constants.
__attribute__((noinline)) std::int64_t DirectCount(Int128 value, std::int32_t unit,
                                                   std::int32_t mode, std::int32_t& status) {
  const std::uint64_t unitsPerSecond = UnitsPerSecond(unit, status);
  const bool negative = value < 0;
  const Uint128 magnitude = negative ? -static_cast<Uint128>(value) : static_cast<Uint128>(value);
  Uint128 product;
  if (__builtin_mul_overflow(magnitude, static_cast<Uint128>(unitsPerSecond), &product))
    status = kOverflow;
  Uint128 whole = product >> 64;
  const std::uint64_t rest = static_cast<std::uint64_t>(product);
  const std::uint64_t half = std::uint64_t{1} << 63;
  switch (mode) {
    case 1: whole += (rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0; break;
    case 2: break;
    case 3: whole += (!negative && rest != 0) ? 1 : 0; break;
    case 4: whole += (negative && rest != 0) ? 1 : 0; break;
  }
  const Uint128 limit = negative ? Uint128{1} << 63 : (Uint128{1} << 63) - 1;
  if (whole > limit) status = kOverflow;
  const std::uint64_t bitsOfWhole = static_cast<std::uint64_t>(whole);
  return static_cast<std::int64_t>(negative ? 0 - bitsOfWhole : bitsOfWhole);
}

__attribute__((noinline)) Int128 DirectShift(Int128 value, std::int64_t offsetSeconds,
                                             std::int32_t& status) {
  Int128 shifted;
  if (__builtin_add_overflow(value, static_cast<Int128>(offsetSeconds) * (Int128{1} << 64), &shifted))
    status = kOverflow;
  return shifted;
}

void BM_Int128Conversions(benchmark::State& state) {
  const std::vector<double>& seconds = Seconds();
  for (auto _ : state) {
    std::int64_t sum = 0;
    std::int32_t status = 0;
    for (double x : seconds) {
      const Int128 t = DirectFromDouble(x);
      for (std::int32_t mode = 1; mode <= 4; ++mode) sum += DirectCount(t, AbsTime::kFileTimeTick, mode, status);
      sum += static_cast<std::int64_t>(DirectShift(t, AbsTime::kSecondsFrom1970, status) >> 64);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seconds.size()));
}

}  // namespace

BENCHMARK(BM_AbsTimeConversions);
BENCHMARK(BM_Int128Conversions);
