// The exact 128-bit arithmetic behind AbsTime, written once over two
// interchangeable integer kernels:
//
//   NativeWide    the compiler's unsigned __int128 (where it has one);
//   PortableWide  two 64-bit words, for compilers without it.
//
// AbsTime uses DefaultWide: the native kernel when the compiler has one and
// QV_ABSTIME_PORTABLE is not defined, otherwise the portable one. Both kernels
// are always compiled where they can be, so that the tests run every operation
// on both.
//
// Values are handled as the 128-bit two's-complement integer V of AbsTime
// (V / 2^64 seconds). The unit conversions multiply and divide by integer
// factors only, which take a fast path: a 128-by-64-bit product or quotient.
#pragma once

#include "osdep/AbsTime.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv::brel::osdep::timemath {

// 128-bit unsigned integers as two 64-bit words.
struct PortableWide {
  struct U128 {
    std::uint64_t lo;
    std::uint64_t hi;
  };
  static constexpr const char* kName = "portable";

  static U128 Make(std::uint64_t hi, std::uint64_t lo) { return U128{lo, hi}; }
  static std::uint64_t Hi(const U128& v) { return v.hi; }
  static std::uint64_t Lo(const U128& v) { return v.lo; }

  static U128 Add(const U128& a, const U128& b) {
    U128 r;
    r.lo = a.lo + b.lo;
    r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
    return r;
  }
  static U128 Sub(const U128& a, const U128& b) {
    U128 r;
    r.lo = a.lo - b.lo;
    r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
    return r;
  }
  static U128 Negate(const U128& a) { return Sub(U128{0, 0}, a); }
  static bool Less(const U128& a, const U128& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
  static bool Equal(const U128& a, const U128& b) { return a.hi == b.hi && a.lo == b.lo; }

  // Shifts by n bits; n of 128 and more give 0.
  static U128 ShiftLeft(const U128& a, unsigned n) {
    if (n == 0) return a;
    if (n >= 128) return U128{0, 0};
    if (n >= 64) return U128{0, a.lo << (n - 64)};
    return U128{a.lo << n, (a.hi << n) | (a.lo >> (64 - n))};
  }
  static U128 ShiftRight(const U128& a, unsigned n) {
    if (n == 0) return a;
    if (n >= 128) return U128{0, 0};
    if (n >= 64) return U128{a.hi >> (n - 64), 0};
    return U128{(a.lo >> n) | (a.hi << (64 - n)), a.hi >> n};
  }

  // The full product of two 64-bit numbers, from four 32-bit products.
  static U128 Multiply64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return U128{(p00 & 0xFFFFFFFFu) | (middle << 32), p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32)};
  }

  // n / d and n % d for d != 0.
  static U128 Divide64(const U128& n, std::uint64_t d, std::uint64_t& remainder) {
    const std::uint64_t qHigh = n.hi / d;
    std::uint64_t r = n.hi % d;
    std::uint64_t qLow = 0;
    if (d <= 0xFFFFFFFFu) {
      // Two steps of 32-bit digits: r < d < 2^32, so each partial dividend
      // fits 64 bits.
      const std::uint64_t upper = (r << 32) | (n.lo >> 32);
      const std::uint64_t lower = ((upper % d) << 32) | (n.lo & 0xFFFFFFFFu);
      qLow = ((upper / d) << 32) | (lower / d);
      r = lower % d;
    } else {
      // Shift and subtract over the low word; the bit shifted out of r takes
      // part in the comparison.
      for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (r >> 63) != 0;
        r = (r << 1) | ((n.lo >> bit) & 1u);
        if (carry || r >= d) {
          r -= d;
          qLow |= std::uint64_t{1} << bit;
        }
      }
    }
    remainder = r;
    return U128{qLow, qHigh};
  }
};

#if defined(__SIZEOF_INT128__)
#define QV_HAVE_NATIVE_INT128 1

// 128-bit unsigned integers as the compiler's own type.
struct NativeWide {
  __extension__ typedef unsigned __int128 U128;
  static constexpr const char* kName = "native";

  static U128 Make(std::uint64_t hi, std::uint64_t lo) { return (static_cast<U128>(hi) << 64) | lo; }
  static std::uint64_t Hi(const U128& v) { return static_cast<std::uint64_t>(v >> 64); }
  static std::uint64_t Lo(const U128& v) { return static_cast<std::uint64_t>(v); }

  static U128 Add(const U128& a, const U128& b) { return a + b; }
  static U128 Sub(const U128& a, const U128& b) { return a - b; }
  static U128 Negate(const U128& a) { return U128{0} - a; }
  static bool Less(const U128& a, const U128& b) { return a < b; }
  static bool Equal(const U128& a, const U128& b) { return a == b; }
  static U128 ShiftLeft(const U128& a, unsigned n) { return n >= 128 ? U128{0} : a << n; }
  static U128 ShiftRight(const U128& a, unsigned n) { return n >= 128 ? U128{0} : a >> n; }
  static U128 Multiply64(std::uint64_t a, std::uint64_t b) { return static_cast<U128>(a) * b; }
  static U128 Divide64(const U128& n, std::uint64_t d, std::uint64_t& remainder) {
    remainder = static_cast<std::uint64_t>(n % d);
    return n / d;
  }
};
#endif

#if defined(QV_HAVE_NATIVE_INT128) && !defined(QV_ABSTIME_PORTABLE)
typedef NativeWide DefaultWide;
#else
typedef PortableWide DefaultWide;
#endif

// Writes code into status while it is not negative: the first error sticks.
inline void Report(std::int32_t* status, std::int32_t code) {
  if (*status >= 0) *status = code;
}

// A unit's factor and the direction in which it scales.
struct UnitScale {
  std::int32_t code;
  std::uint64_t factor;
  bool multipliesToUnits;  // below the second and the second: units per second
};

// The unit table, or null for an unknown code.
inline const UnitScale* FindUnit(std::int32_t code) {
  static const UnitScale kUnits[] = {
      {AbsTime::kAttosecond, 1000000000000000000ull, true},
      {AbsTime::kFemtosecond, 1000000000000000ull, true},
      {AbsTime::kPicosecond, 1000000000000ull, true},
      {AbsTime::kNanosecond, 1000000000ull, true},
      {AbsTime::kFileTimeTick, 10000000ull, true},
      {AbsTime::kMicrosecond, 1000000ull, true},
      {AbsTime::kMillisecond, 1000ull, true},
      {AbsTime::kSecond, 1ull, true},
      {AbsTime::kMinute, 60ull, false},
      {AbsTime::kHour, 3600ull, false},
      {AbsTime::kDay, 86400ull, false},
  };
  // The codes are 919263159 plus an offset of 0 to 24: one comparison, then
  // the entry for that offset.
  static const signed char kIndex[25] = {0,  -1, -1, 1,  -1, -1, 2,  -1, -1, 3,  -1, 4, 5,
                                         -1, -1, 6,  -1, -1, 7,  -1, 8,  -1, 9,  -1, 10};
  const std::uint32_t offset = static_cast<std::uint32_t>(code) - static_cast<std::uint32_t>(AbsTime::kAttosecond);
  if (offset >= 25 || kIndex[offset] < 0) return nullptr;
  return &kUnits[kIndex[offset]];
}

// The offset of an epoch to 1904 in seconds; false for an unknown year.
inline bool EpochOffset(std::int32_t year, std::int64_t& offset) {
  switch (year) {
    case AbsTime::kEpoch0001: offset = AbsTime::kSecondsFrom0001; return true;
    case AbsTime::kEpoch1601: offset = AbsTime::kSecondsFrom1601; return true;
    case AbsTime::kEpoch1970: offset = AbsTime::kSecondsFrom1970; return true;
    default: return false;
  }
}

template <class W>
struct Math {
  typedef typename W::U128 U;

  static U From(const AbsTime& t) {
    return W::Make(static_cast<std::uint64_t>(t.wholeSeconds()), t.fraction());
  }
  static AbsTime To(const U& v) {
    return AbsTime::FromParts(static_cast<std::int64_t>(W::Hi(v)), W::Lo(v));
  }
  static bool Negative(const U& v) { return (W::Hi(v) >> 63) != 0; }
  static U Magnitude(const U& v) { return Negative(v) ? W::Negate(v) : v; }
  static U Zero() { return W::Make(0, 0); }
  static U SignBit() { return W::Make(std::uint64_t{1} << 63, 0); }

  // A magnitude with the sign applied; kOverflow when it does not fit the
  // signed range (2^127 - 1 for a positive result, 2^127 for a negative one).
  static U Signed(const U& magnitude, bool negative, bool lostBits, std::int32_t* status) {
    const bool fits = negative ? !W::Less(SignBit(), magnitude) : W::Less(magnitude, SignBit());
    if (lostBits || !fits) Report(status, AbsTime::kOverflow);
    return negative ? W::Negate(magnitude) : magnitude;
  }

  static AbsTime Add(const AbsTime& a, const AbsTime& b) { return To(W::Add(From(a), From(b))); }
  static AbsTime Sub(const AbsTime& a, const AbsTime& b) { return To(W::Sub(From(a), From(b))); }
  static AbsTime Negate(const AbsTime& a) { return To(W::Negate(From(a))); }

  // The exact product of two magnitudes, shifted right by 64 bits and rounded
  // (a dropped half rounds up); lostBits when it exceeds 128 bits.
  static U MultiplyMagnitudes(const U& a, const U& b, bool& lostBits) {
    if (W::Lo(b) == 0) {
      // Integral factor N: the product in units of 2^-64 s is a * N exactly.
      const U low = W::Multiply64(W::Lo(a), W::Hi(b));
      const U high = W::Multiply64(W::Hi(a), W::Hi(b));
      const U sum = W::Add(low, W::Make(W::Lo(high), 0));
      lostBits = W::Hi(high) != 0 || W::Less(sum, low);
      return sum;
    }
    const U ll = W::Multiply64(W::Lo(a), W::Lo(b));
    const U lh = W::Multiply64(W::Lo(a), W::Hi(b));
    const U hl = W::Multiply64(W::Hi(a), W::Lo(b));
    const U hh = W::Multiply64(W::Hi(a), W::Hi(b));
    const U t = W::Add(W::Add(W::Make(0, W::Hi(ll)), W::Make(0, W::Lo(lh))), W::Make(0, W::Lo(hl)));
    const U u = W::Add(W::Add(W::Make(0, W::Hi(lh)), W::Make(0, W::Hi(hl))),
                       W::Add(W::Make(0, W::Lo(hh)), W::Make(0, W::Hi(t))));
    const std::uint64_t w0 = W::Lo(ll), w1 = W::Lo(t), w2 = W::Lo(u);
    const std::uint64_t w3 = W::Hi(hh) + W::Hi(u);
    const U middle = W::Make(w2, w1);
    const U rounded = W::Add(middle, W::Make(0, w0 >> 63));
    lostBits = w3 != 0 || W::Less(rounded, middle);
    return rounded;
  }

  static AbsTime Multiply(const AbsTime& a, const AbsTime& b, std::int32_t* status) {
    const U va = From(a), vb = From(b);
    bool lostBits = false;
    const U product = MultiplyMagnitudes(Magnitude(va), Magnitude(vb), lostBits);
    return To(Signed(product, Negative(va) != Negative(vb), lostBits, status));
  }

  // (a * 2^64) / b for magnitudes, truncated, with the remainder in units of
  // 2^-64 s (truncated); lostBits when the quotient exceeds 128 bits.
  static U DivideMagnitudes(const U& a, const U& b, U& remainder, bool& lostBits) {
    lostBits = false;
    if (W::Lo(b) == 0) {
      // Integral divisor N: the quotient in units of 2^-64 s is a / N.
      std::uint64_t r = 0;
      const U q = W::Divide64(a, W::Hi(b), r);
      remainder = W::Make(0, r);
      return q;
    }
    // Shift and subtract over the 192 bits of a * 2^64.
    U r = Zero();
    U q = Zero();
    for (int bit = 191; bit >= 0; --bit) {
      const std::uint64_t next =
          bit >= 128 ? (W::Hi(a) >> (bit - 128)) & 1u : bit >= 64 ? (W::Lo(a) >> (bit - 64)) & 1u : 0u;
      const bool carry = Negative(r);
      r = W::Add(W::ShiftLeft(r, 1), W::Make(0, next));
      if (Negative(q)) lostBits = true;
      q = W::ShiftLeft(q, 1);
      if (carry || !W::Less(r, b)) {
        r = W::Sub(r, b);
        q = W::Add(q, W::Make(0, 1));
      }
    }
    remainder = W::ShiftRight(r, 64);
    return q;
  }

  static AbsTime Divide(const AbsTime& a, const AbsTime& b, AbsTime* remainder, std::int32_t* status) {
    const U va = From(a), vb = From(b);
    if (W::Equal(vb, Zero())) {
      Report(status, AbsTime::kInvalidArgument);
      if (remainder) *remainder = To(Zero());
      return To(Zero());
    }
    U rest = Zero();
    bool lostBits = false;
    const U q = DivideMagnitudes(Magnitude(va), Magnitude(vb), rest, lostBits);
    if (remainder) *remainder = To(Negative(va) ? W::Negate(rest) : rest);
    return To(Signed(q, Negative(va) != Negative(vb), lostBits, status));
  }

  // inexact (optional) tells whether a division dropped a remainder: 0 when
  // not, otherwise the sign of the exact scaled value (the dividend's), which
  // lies less than 2^-64 beyond the result, away from zero.
  static AbsTime Scale(const AbsTime& value, std::int32_t unit, bool toUnits, std::int32_t* status,
                       int* inexact = nullptr) {
    if (inexact) *inexact = 0;
    const UnitScale* scale = FindUnit(unit);
    if (!scale) {
      Report(status, AbsTime::kInvalidArgument);
      return value;
    }
    // Scaling by 1 (seconds) is exact and cannot overflow.
    if (scale->factor == 1) return value;
    const AbsTime factor = To(W::Make(scale->factor, 0));
    if (scale->multipliesToUnits == toUnits) return Multiply(value, factor, status);
    AbsTime rest;
    const AbsTime quotient = Divide(value, factor, &rest, status);
    if (inexact && rest != To(Zero())) *inexact = value.wholeSeconds() < 0 ? -1 : 1;
    return quotient;
  }
  static AbsTime ToUnits(const AbsTime& value, std::int32_t unit, std::int32_t* status,
                         int* inexact = nullptr) {
    return Scale(value, unit, true, status, inexact);
  }
  static AbsTime FromUnits(const AbsTime& value, std::int32_t unit, std::int32_t* status) {
    return Scale(value, unit, false, status);
  }

  // The value rounded to a whole number by mode; kOverflow when the whole
  // number lies outside [smallest, largest] or a step wrapped around. A
  // non-zero inexact is the sign of an exact value that lies less than 2^-64
  // beyond the value, away from zero: its part below the whole number is then
  // a little more than the value's, and the rounding is that of the exact
  // value.
  static AbsTime Round(const AbsTime& value, std::int32_t mode, std::int64_t largest,
                       std::int64_t smallest, std::int32_t* status, int inexactSign = 0) {
    const bool inexact = inexactSign != 0;
    const bool negative = value.wholeSeconds() < 0 || (inexactSign < 0 && value == To(Zero()));
    const std::uint64_t f = value.fraction();
    std::uint64_t whole = static_cast<std::uint64_t>(value.wholeSeconds());
    std::uint64_t removed = f;  // in 2^-64 units
    if (negative && f != 0) {
      whole += 1;         // toward zero
      removed = 0 - f;    // 1 - f
    }
    const std::uint64_t half = std::uint64_t{1} << 63;
    const bool aboveHalf = removed > half || (removed == half && inexact);
    const bool exactHalf = removed == half && !inexact;
    const bool anything = removed != 0 || inexact;
    int step = 0;
    switch (mode) {
      case AbsTime::kToNearestEven:
        if (aboveHalf || (exactHalf && (whole & 1u) != 0)) step = negative ? -1 : 1;
        break;
      case AbsTime::kTowardZero:
        break;
      case AbsTime::kTowardPlusInfinity:
        if (!negative && anything) step = 1;
        break;
      case AbsTime::kTowardMinusInfinity:
        if (negative && anything) step = -1;
        break;
      default:
        Report(status, AbsTime::kInvalidArgument);
        break;
    }
    bool wrapped = false;
    if (step > 0) {
      wrapped = whole == 0x7FFFFFFFFFFFFFFFull;
      whole += 1;
    } else if (step < 0) {
      wrapped = whole == 0x8000000000000000ull;
      whole -= 1;
    }
    const std::int64_t result = static_cast<std::int64_t>(whole);
    if (wrapped || result > largest || result < smallest) Report(status, AbsTime::kOverflow);
    return AbsTime::FromParts(result, 0);
  }

  static std::int64_t Count64(const AbsTime& value, std::int32_t unit, std::int32_t mode,
                              std::int32_t* status) {
    int inexact = 0;
    const AbsTime scaled = ToUnits(value, unit, status, &inexact);
    return Round(scaled, mode, INT64_MAX, INT64_MIN, status, inexact).wholeSeconds();
  }
  static std::int32_t Count32(const AbsTime& value, std::int32_t unit, std::int32_t mode,
                              std::int32_t* status) {
    int inexact = 0;
    const AbsTime scaled = ToUnits(value, unit, status, &inexact);
    const std::int64_t whole = Round(scaled, mode, INT32_MAX, INT32_MIN, status, inexact).wholeSeconds();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
  }

  static AbsTime Remainder(const AbsTime& value, std::int32_t unit, std::int32_t* status) {
    if (unit == AbsTime::kSecond) return AbsTime::FromParts(0, value.fraction());
    const AbsTime scaled = ToUnits(value, unit, status);
    const AbsTime whole = Round(scaled, AbsTime::kTowardZero, INT64_MAX, INT64_MIN, status);
    return Sub(value, FromUnits(whole, unit, status));
  }

  static AbsTime ShiftEpoch(const AbsTime& value, std::int32_t direction, std::int32_t year,
                            std::int32_t* status) {
    std::int64_t offset = 0;
    if (!EpochOffset(year, offset) ||
        (direction != AbsTime::kFromEpoch && direction != AbsTime::kToEpoch)) {
      Report(status, AbsTime::kInvalidArgument);
      return value;
    }
    const std::int64_t addend = direction == AbsTime::kToEpoch ? offset : -offset;
    const std::uint64_t old = static_cast<std::uint64_t>(value.wholeSeconds());
    const std::uint64_t shifted = old + static_cast<std::uint64_t>(addend);
    const bool oldNegative = (old >> 63) != 0;
    if (((shifted >> 63) != 0) != oldNegative && (addend < 0) == oldNegative)
      Report(status, AbsTime::kOverflow);
    return AbsTime::FromParts(static_cast<std::int64_t>(shifted), value.fraction());
  }

  static AbsTime FromDouble(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FFu);
    if (exponent == 0x7FF) return negative ? AbsTime::kNoTime : AbsTime::kLargest;
    if (exponent == 0) return AbsTime::FromParts(0, 0);
    const U mantissa = W::Make(0, (bits & 0xFFFFFFFFFFFFFull) | (std::uint64_t{1} << 52));
    // The mantissa is m * 2^(exponent - 1075) s, that is m * 2^(exponent - 1011)
    // in units of 2^-64 s.
    const int shift = exponent - 1011;
    const U magnitude = shift >= 0 ? W::ShiftLeft(mantissa, static_cast<unsigned>(shift))
                                   : W::ShiftRight(mantissa, static_cast<unsigned>(-shift));
    return To(negative ? W::Negate(magnitude) : magnitude);
  }

  static double ToDouble(const AbsTime& value) {
    const U v = From(value);
    const U m = Magnitude(v);
    const double w0 = static_cast<double>(static_cast<std::uint32_t>(W::Lo(m)));
    const double w1 = static_cast<double>(static_cast<std::uint32_t>(W::Lo(m) >> 32));
    const double w2 = static_cast<double>(static_cast<std::uint32_t>(W::Hi(m)));
    const double w3 = static_cast<double>(static_cast<std::uint32_t>(W::Hi(m) >> 32));
    const double d = w0 * 0x1p-64 + w1 * 0x1p-32 + w2 + w3 * 0x1p32;
    return Negative(v) ? -d : d;
  }

  static double FractionOfSecond(const AbsTime& value) {
    const std::uint64_t f = value.fraction();
    const double x = static_cast<double>(static_cast<std::uint32_t>(f)) * 0x1p-64 +
                     static_cast<double>(static_cast<std::uint32_t>(f >> 32)) * 0x1p-32;
    if (!(x < 1.0)) return 0.0;
    if (std::fabs(x - 1.0) <= std::fmax(std::fabs(x), 1.0) * 0x1p-52) return 0.0;
    return x;
  }
};

}  // namespace qv::brel::osdep::timemath
