// AbsTime from arbitrary words and doubles, through every unit, rounding mode
// and epoch (and codes that are none), checked against a reference computed
// here with the compiler's 128-bit integers straight from the value's
// definition (V / 2^64 seconds):
//   - count64 and count32 give the exactly rounded count of the unit (of the
//     exact value, also for the units that divide) and no status when it
//     fits, and the overflow status when it does not;
//   - an unknown unit or rounding mode gives the invalid-argument status, and
//     a status already set is never overwritten;
//   - the epoch shift adds or subtracts the epoch's offset, reports signed
//     overflow exactly, and shifting there and back restores the value;
//   - conversion from a double keeps every bit at or above 2^-64 s, and back
//     to a double gives the same number;
//   - scaling into a unit and back, the remainder in a unit, addition,
//     negation, multiplication and division by one keep their definitions.
#include "FuzzCheck.h"

#include "osdep/AbsTime.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using qv::brel::osdep::AbsTime;
__extension__ typedef __int128 I128;
__extension__ typedef unsigned __int128 U128;

struct Unit {
  std::int32_t code;
  std::int64_t factor;  // units per second, or seconds per unit
  bool belowSecond;     // factor is units per second
};
const Unit kUnits[] = {
    {AbsTime::kAttosecond, 1000000000000000000LL, true}, {AbsTime::kFemtosecond, 1000000000000000LL, true},
    {AbsTime::kPicosecond, 1000000000000LL, true},       {AbsTime::kNanosecond, 1000000000LL, true},
    {AbsTime::kFileTimeTick, 10000000LL, true},          {AbsTime::kMicrosecond, 1000000LL, true},
    {AbsTime::kMillisecond, 1000LL, true},               {AbsTime::kSecond, 1, true},
    {AbsTime::kMinute, 60, false},                       {AbsTime::kHour, 3600, false},
    {AbsTime::kDay, 86400, false},
};

struct Epoch {
  std::int32_t year;
  std::int64_t offset;
};
const Epoch kEpochs[] = {{1, 60052752000LL}, {1601, 9561628800LL}, {1970, -2082844800LL}};

I128 Value(const AbsTime& t) {
  return static_cast<I128>((static_cast<U128>(static_cast<std::uint64_t>(t.wholeSeconds())) << 64) |
                           t.fraction());
}

const Unit* FindUnit(std::int32_t code) {
  for (const Unit& u : kUnits)
    if (u.code == code) return &u;
  return nullptr;
}

// A whole number plus a fraction r / 2^64 (0 <= r < 2^64), rounded by mode.
I128 Round(I128 whole, std::uint64_t r, std::int32_t mode) {
  const std::uint64_t half = std::uint64_t{1} << 63;
  switch (mode) {
    case AbsTime::kToNearestEven:
      if (r > half || (r == half && (whole & 1) != 0)) return whole + 1;
      return whole;
    case AbsTime::kTowardZero: return (whole < 0 && r != 0) ? whole + 1 : whole;
    case AbsTime::kTowardPlusInfinity: return r != 0 ? whole + 1 : whole;
    case AbsTime::kTowardMinusInfinity: return whole;
  }
  return whole;
}

// The exact count of a unit above the second: V / (k * 2^64) = q + r / k
// with 0 <= r < k, rounded by mode.
I128 RoundQuotient(I128 v, std::int64_t k, std::int32_t mode) {
  const I128 divisor = static_cast<I128>(k) << 64;  // |v| < 2^127, k * 2^64 < 2^81
  I128 q = v / divisor;
  I128 r = v % divisor;
  if (r < 0) {
    q -= 1;
    r += divisor;
  }
  switch (mode) {
    case AbsTime::kToNearestEven:
      if (2 * r > divisor || (2 * r == divisor && (q & 1) != 0)) return q + 1;
      return q;
    case AbsTime::kTowardZero: return (q < 0 && r != 0) ? q + 1 : q;
    case AbsTime::kTowardPlusInfinity: return r != 0 ? q + 1 : q;
    default: return q;
  }
}

// The reference count: the exactly rounded count of the unit in the value.
I128 ReferenceCount(const AbsTime& t, const Unit& unit, std::int32_t mode) {
  if (unit.belowSecond) {
    const I128 whole = static_cast<I128>(t.wholeSeconds()) * unit.factor;
    const U128 scaledFraction = static_cast<U128>(t.fraction()) * static_cast<std::uint64_t>(unit.factor);
    return Round(whole + static_cast<I128>(scaledFraction >> 64), static_cast<std::uint64_t>(scaledFraction),
                 mode);
  }
  return RoundQuotient(Value(t), unit.factor, mode);
}

void CheckCounts(const AbsTime& t, std::int32_t unitCode, std::int32_t mode) {
  const Unit* unit = FindUnit(unitCode);
  const bool modeKnown = mode >= 1 && mode <= 4;

  std::int32_t status = AbsTime::kNoError;
  const std::int64_t count = t.count64(unitCode, mode, &status);
  std::int32_t status32 = AbsTime::kNoError;
  const std::int32_t count32 = t.count32(unitCode, mode, &status32);
  if (!unit) {
    FUZZ_CHECK(status == AbsTime::kInvalidArgument, "unit %d: status %d", unitCode, status);
    FUZZ_CHECK(status32 == AbsTime::kInvalidArgument, "unit %d: status32 %d", unitCode, status32);
  } else if (!modeKnown) {
    // The scaling comes first: when it overflows, that error is the one that
    // sticks.
    const I128 truncated = ReferenceCount(t, *unit, AbsTime::kTowardZero);
    const bool scales = truncated >= -(static_cast<I128>(1) << 62) && truncated < (static_cast<I128>(1) << 62);
    if (scales) {
      FUZZ_CHECK(status == AbsTime::kInvalidArgument && status32 == AbsTime::kInvalidArgument,
                 "mode %d: status %d and %d", mode, status, status32);
    } else {
      FUZZ_CHECK(status == AbsTime::kInvalidArgument || status == AbsTime::kOverflow, "mode %d: status %d",
                 mode, status);
    }
  } else {
    const I128 expected = ReferenceCount(t, *unit, mode);
    const bool fits64 = expected >= INT64_MIN && expected <= INT64_MAX;
    const bool fits32 = expected >= INT32_MIN && expected <= INT32_MAX;
    if (fits64) {
      FUZZ_CHECK(status == AbsTime::kNoError && count == static_cast<std::int64_t>(expected),
                 "count64 unit %d mode %d of %lld+%llu/2^64: %lld status %d, expected %lld", unitCode,
                 mode, static_cast<long long>(t.wholeSeconds()),
                 static_cast<unsigned long long>(t.fraction()), static_cast<long long>(count), status,
                 static_cast<long long>(expected));
    } else {
      FUZZ_CHECK(status == AbsTime::kOverflow, "count64 unit %d mode %d: status %d for a count beyond 64 bits",
                 unitCode, mode, status);
    }
    if (fits32) {
      FUZZ_CHECK(status32 == AbsTime::kNoError && count32 == static_cast<std::int32_t>(expected),
                 "count32 unit %d mode %d: %d status %d", unitCode, mode, count32, status32);
    } else {
      FUZZ_CHECK(status32 == AbsTime::kOverflow, "count32 unit %d mode %d: status %d beyond 32 bits",
                 unitCode, mode, status32);
    }
  }

  // The first error sticks.
  std::int32_t preset = AbsTime::kInvalidArgument;
  t.count64(unitCode, mode, &preset);
  FUZZ_CHECK(preset == AbsTime::kInvalidArgument, "a set status was overwritten: %d", preset);
  preset = -7;
  t.count32(unitCode, mode, &preset);
  FUZZ_CHECK(preset == -7, "a set status was overwritten: %d", preset);
  t.count64(unitCode, mode, nullptr);  // a private status
}

void CheckEpochs(const AbsTime& t, std::int32_t year, std::int32_t direction, std::int32_t unitCode,
                 std::int32_t mode) {
  const Epoch* epoch = nullptr;
  for (const Epoch& e : kEpochs)
    if (e.year == year) epoch = &e;
  const bool directionKnown = direction == AbsTime::kFromEpoch || direction == AbsTime::kToEpoch;

  AbsTime shifted(t);
  std::int32_t status = AbsTime::kNoError;
  shifted.shiftEpoch(direction, year, &status);
  if (!epoch || !directionKnown) {
    FUZZ_CHECK(status == AbsTime::kInvalidArgument && shifted == t, "epoch %d direction %d: status %d",
               year, direction, status);
    return;
  }
  const I128 signedOffset = static_cast<I128>(epoch->offset) * (static_cast<I128>(1) << 64);
  I128 expected = 0;
  const bool overflow = direction == AbsTime::kToEpoch
                            ? __builtin_add_overflow(Value(t), signedOffset, &expected)
                            : __builtin_sub_overflow(Value(t), signedOffset, &expected);
  FUZZ_CHECK(Value(shifted) == expected, "epoch %d direction %d: wrong value", year, direction);
  FUZZ_CHECK(status == (overflow ? AbsTime::kOverflow : AbsTime::kNoError),
             "epoch %d direction %d: status %d, overflow %d", year, direction, status, overflow);

  AbsTime back(shifted);
  back.shiftEpoch(direction == AbsTime::kToEpoch ? AbsTime::kFromEpoch : AbsTime::kToEpoch, year, nullptr);
  FUZZ_CHECK(back == t, "epoch %d: there and back changed the value", year);

  if (direction == AbsTime::kToEpoch) {
    std::int32_t s1 = AbsTime::kNoError, s2 = AbsTime::kNoError;
    const std::int64_t since = t.countSinceEpoch(year, unitCode, mode, &s1);
    AbsTime copy(t);
    copy.shiftEpoch(AbsTime::kToEpoch, year, &s2);
    const std::int64_t direct = copy.count64(unitCode, mode, &s2);
    FUZZ_CHECK(since == direct && s1 == s2, "countSinceEpoch differs from shift and count");
  }
}

void CheckDouble(double x) {
  const AbsTime t = AbsTime::FromDouble(x);
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const bool negative = (bits >> 63) != 0;
  if (exponent == 0x7FF) {
    FUZZ_CHECK(t == (negative ? AbsTime::kNoTime : AbsTime::kLargest), "infinity or NaN");
    return;
  }
  if (exponent == 0) {
    FUZZ_CHECK(Value(t) == 0, "zero exponent field gives 0");
    return;
  }
  const double magnitude = std::fabs(x);
  if (magnitude < std::ldexp(1.0, 63)) {
    FUZZ_CHECK(Value(AbsTime::FromDouble(-x)) == -Value(t), "the sign is a negation");
    // Every mantissa bit at or above 2^-64 s is kept; with all 53 of them
    // there, the double comes back exactly.
    if (magnitude >= std::ldexp(1.0, -11)) FUZZ_CHECK(t.toDouble() == x, "%a did not come back", x);
    // Otherwise the value is the magnitude truncated to 2^-64 s.
    const long double truncated = std::floor(std::ldexp(static_cast<long double>(magnitude), 64));
    const long double got = static_cast<long double>(static_cast<U128>(negative ? -Value(t) : Value(t)));
    FUZZ_CHECK(got == truncated, "%a: not truncated to 2^-64 s", x);
  }
}

void CheckArithmetic(const AbsTime& a, const AbsTime& b, std::int32_t unitCode) {
  FUZZ_CHECK((a + b) - b == a, "addition and subtraction");
  FUZZ_CHECK(-(-a) == a, "double negation");
  FUZZ_CHECK((a < b) == (Value(a) < Value(b)), "ordering");
  FUZZ_CHECK(!(a < AbsTime::kNoTime), "nothing is below the no-time value");
  std::int32_t status = AbsTime::kNoError;
  FUZZ_CHECK(a.multiply(AbsTime(1), &status) == a && status == AbsTime::kNoError, "times one");
  FUZZ_CHECK(a.divide(AbsTime(1), nullptr, &status) == a && status == AbsTime::kNoError, "by one");
  AbsTime zeroRemainder;
  status = AbsTime::kNoError;
  FUZZ_CHECK(Value(a.divide(AbsTime(0), &zeroRemainder, &status)) == 0 && status == AbsTime::kInvalidArgument,
             "a zero divisor");
  if (Value(b) != 0) {
    status = AbsTime::kNoError;
    AbsTime rest;
    a.divide(b, &rest, &status);
    FUZZ_CHECK(status == AbsTime::kNoError || status == AbsTime::kOverflow, "divide status %d", status);
    if (status == AbsTime::kNoError && Value(rest) != 0)
      FUZZ_CHECK((Value(rest) < 0) == (Value(a) < 0), "the remainder has the dividend's sign");
  }

  const Unit* unit = FindUnit(unitCode);
  if (!unit) return;
  status = AbsTime::kNoError;
  const AbsTime scaled = a.toUnits(unitCode, &status);
  if (status == AbsTime::kNoError) {
    std::int32_t backStatus = AbsTime::kNoError;
    const AbsTime back = scaled.fromUnits(unitCode, &backStatus);
    if (unit->belowSecond) {
      FUZZ_CHECK(back == a && backStatus == AbsTime::kNoError, "unit %d: into units and back", unitCode);
    } else {
      // The quotient is truncated toward zero, so the way back falls short by
      // less than one unit of 2^-64 s per second of the unit.
      const I128 shortfall = Value(a) - Value(back);
      FUZZ_CHECK(backStatus == AbsTime::kNoError, "unit %d: the way back overflowed", unitCode);
      FUZZ_CHECK(shortfall == 0 || ((shortfall > 0) == (Value(a) > 0) && shortfall < unit->factor &&
                                    shortfall > -unit->factor),
                 "unit %d: into units and back lost too much", unitCode);
    }
  }
  status = AbsTime::kNoError;
  const AbsTime rest = a.remainder(unitCode, &status);
  if (unitCode == AbsTime::kSecond) {
    FUZZ_CHECK(rest.wholeSeconds() == 0 && rest.fraction() == a.fraction(), "the second's remainder");
  } else if (status == AbsTime::kNoError && Value(rest) != 0) {
    FUZZ_CHECK((Value(rest) < 0) == (Value(a) < 0), "unit %d: the remainder has the value's sign", unitCode);
    const I128 limit = unit->belowSecond ? (static_cast<I128>(1) << 64) / unit->factor + 2
                                         : static_cast<I128>(unit->factor) << 64;
    FUZZ_CHECK(Value(rest) < limit && Value(rest) > -limit, "unit %d: the remainder is a unit or more",
               unitCode);
  }
}

std::int32_t PickUnit(FuzzedDataProvider& input) {
  const auto pick = input.ConsumeIntegral<std::uint8_t>();
  if (pick < 220) return kUnits[pick % 11].code;
  if (pick < 250) return AbsTime::kAttosecond + pick % 30 - 2;  // around and between the codes
  return input.ConsumeIntegral<std::int32_t>();
}

AbsTime PickTime(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      const double whole = input.ConsumeFloatingPoint<double>();
      const double fraction = input.ConsumeFloatingPoint<double>();
      return AbsTime(whole, fraction);
    }
    case 1: return AbsTime::FromDouble(input.ConsumeFloatingPoint<double>());
    case 2: {
      // Small whole seconds with an arbitrary fraction: exact halves and the
      // range boundaries of the units.
      const auto whole = input.ConsumeIntegralInRange<std::int64_t>(-100000, 100000);
      return AbsTime::FromParts(whole, input.ConsumeIntegral<std::uint64_t>());
    }
    default: {
      const auto w0 = input.ConsumeIntegral<std::uint32_t>();
      const auto w1 = input.ConsumeIntegral<std::uint32_t>();
      const auto w2 = input.ConsumeIntegral<std::uint32_t>();
      const auto w3 = input.ConsumeIntegral<std::uint32_t>();
      return AbsTime(w0, w1, w2, w3);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const AbsTime a = PickTime(input);
  const AbsTime b = PickTime(input);
  const std::int32_t unit = PickUnit(input);
  const std::int32_t mode = input.ConsumeIntegralInRange<std::int32_t>(-1, 6);
  const std::int32_t years[] = {1, 1601, 1970, 0, 1904, 2000, input.ConsumeIntegral<std::int32_t>()};
  const std::int32_t year = years[input.ConsumeIntegralInRange<int>(0, 6)];
  const std::int32_t direction = input.ConsumeIntegralInRange<std::int32_t>(0, 3);
  const double x = input.ConsumeFloatingPoint<double>();

  for (std::int32_t m = 1; m <= 4; ++m) CheckCounts(a, unit, m);
  CheckCounts(a, unit, mode);
  CheckCounts(b, unit, mode);
  CheckEpochs(a, year, direction, unit, mode >= 1 && mode <= 4 ? mode : 1);
  CheckDouble(x);
  CheckDouble(a.toDouble());
  CheckArithmetic(a, b, unit);
  return 0;
}
