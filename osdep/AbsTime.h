// An absolute point in time: a signed 128-bit fixed-point number of seconds
// since 1904-01-01 00:00:00 UTC.
//
// Representation: four unsigned 32-bit words, least significant first:
//
//   word 0  fraction, low word        } the fraction, an unsigned 64-bit count
//   word 1  fraction, high word       } of 2^-64 s, always in [0, 1) s
//   word 2  whole seconds, low word   } the whole seconds, signed 64-bit: the
//   word 3  whole seconds, high word  } time rounded toward minus infinity
//
// Read together as one two's-complement integer V, the time is V / 2^64 s
// after the epoch (before it when V is negative). So 1.5 s is whole 1 and
// fraction 2^63, and -0.25 s is whole -1 and fraction 3 * 2^62. The range is
// about +-2.9e11 years at a resolution of 2^-64 s.
//
// Special values: kNoTime (whole -2^63, fraction 0), the smallest value and the
// default, stands for a missing time; kLargest is whole 2^63 - 1 and fraction
// 2^64 - 1.
//
// Addition, subtraction and negation wrap around without a status. The
// conversions that can fail take a pointer to a status that the caller sets to
// kNoError; an error code is written only while the status is not negative, so
// the first error sticks. A null status pointer means a private one that is
// thrown away.
//
// Rounding: multiplication rounds the exact product to the nearest multiple of
// 2^-64 (a dropped half rounds the magnitude up); division truncates toward
// zero; counts in a unit round the exact scaled value (also where the scaling
// divides and its quotient is truncated at 2^-64) by an explicit RoundingMode.
#pragma once

#include <cstdint>

namespace qv::brel::osdep {

class AbsTime {
 public:
  // Status codes of the conversions.
  enum Status : std::int32_t {
    kNoError = 0,
    kInvalidArgument = -50003,  // unknown unit, rounding mode, epoch or direction
    kOverflow = -50175,         // the result does not fit its range
  };

  // Unit codes: 919263159 plus the unit's offset.
  enum TimeUnit : std::int32_t {
    kAttosecond = 919263159,
    kFemtosecond = 919263162,
    kPicosecond = 919263165,
    kNanosecond = 919263168,
    kFileTimeTick = 919263170,  // 100 ns
    kMicrosecond = 919263171,
    kMillisecond = 919263174,
    kSecond = 919263177,
    kMinute = 919263179,
    kHour = 919263181,
    kDay = 919263183,
  };

  // Rounding of a value to a whole number.
  enum RoundingMode : std::int32_t {
    kToNearestEven = 1,  // an exact half goes to the even neighbour
    kTowardZero = 2,
    kTowardPlusInfinity = 3,
    kTowardMinusInfinity = 4,
  };

  // Directions of the epoch shift.
  enum EpochDirection : std::int32_t {
    kFromEpoch = 1,  // a time since the given epoch back to one since 1904
    kToEpoch = 2,    // a time since 1904 to one since the given epoch
  };

  // Epochs known to the shift, by year, and their distance to 1904-01-01 in
  // seconds (proleptic Gregorian calendar, no leap seconds).
  static constexpr std::int32_t kEpoch0001 = 1;
  static constexpr std::int32_t kEpoch1601 = 1601;
  static constexpr std::int32_t kEpoch1970 = 1970;
  static constexpr std::int64_t kSecondsFrom0001 = 60052752000LL;
  static constexpr std::int64_t kSecondsFrom1601 = 9561628800LL;
  static constexpr std::int64_t kSecondsFrom1970 = -2082844800LL;

  // The no-time value.
  constexpr AbsTime() : words_{0, 0, 0, 0x80000000u} {}
  // From the four words, least significant first.
  constexpr AbsTime(std::uint32_t fractionLow, std::uint32_t fractionHigh,
                    std::uint32_t wholeLow, std::uint32_t wholeHigh)
      : words_{fractionLow, fractionHigh, wholeLow, wholeHigh} {}
  // A whole number of seconds.
  constexpr explicit AbsTime(std::int32_t seconds)
      : words_{0, 0, static_cast<std::uint32_t>(seconds),
               seconds < 0 ? 0xFFFFFFFFu : 0u} {}
  // The sum of the conversions of the two doubles (FromDouble).
  AbsTime(double wholeSeconds, double fraction);
  constexpr AbsTime(const AbsTime&) = default;
  AbsTime& operator=(const AbsTime&) = default;

  // From whole seconds and fraction (in 2^-64 s).
  static constexpr AbsTime FromParts(std::int64_t wholeSeconds, std::uint64_t fraction) {
    return AbsTime(static_cast<std::uint32_t>(fraction), static_cast<std::uint32_t>(fraction >> 32),
                   static_cast<std::uint32_t>(static_cast<std::uint64_t>(wholeSeconds)),
                   static_cast<std::uint32_t>(static_cast<std::uint64_t>(wholeSeconds) >> 32));
  }

  // The nearest value at or toward zero from x seconds, truncated to 2^-64 s.
  // Positive infinity and NaN with the sign bit clear give kLargest, with it
  // set kNoTime. Magnitudes of 2^63 s and more lose their high bits.
  static AbsTime FromDouble(double x);

  // The current time, read from the system clock under the time lock.
  static AbsTime now();

  std::uint32_t word(int index) const { return words_[index]; }
  std::int64_t wholeSeconds() const {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(words_[3]) << 32) | words_[2]);
  }
  std::uint64_t fraction() const { return (static_cast<std::uint64_t>(words_[1]) << 32) | words_[0]; }

  // The value in seconds as a double: the magnitude's words summed in double
  // precision, least significant first, with the sign put back.
  double toDouble() const;
  // The fraction as a double; 0 when it rounds to 1 or lies within one unit of
  // the last place below 1.
  double fractionOfSecond() const;

  // The part of the value below a whole unit, toward zero: for the second the
  // fraction alone; for other units the value minus its count in the unit
  // rounded toward zero.
  AbsTime remainder(std::int32_t unit, std::int32_t* status = nullptr) const;

  // Adds (kToEpoch) or subtracts (kFromEpoch) the epoch's offset to 1904, in
  // whole seconds. An unknown epoch or direction sets kInvalidArgument and
  // leaves the value unchanged; a signed overflow sets kOverflow (the value
  // wraps).
  AbsTime& shiftEpoch(std::int32_t direction, std::int32_t epochYear, std::int32_t* status = nullptr);

  // The value as a count of the unit, rounded by mode: the whole part of the
  // scaled and rounded value. After an overflow the count is the rounded whole
  // part cut to the width.
  std::int64_t count64(std::int32_t unit, std::int32_t mode, std::int32_t* status = nullptr) const;
  std::int32_t count32(std::int32_t unit, std::int32_t mode, std::int32_t* status = nullptr) const;
  // The epoch shift (kToEpoch) of a copy followed by count64.
  std::int64_t countSinceEpoch(std::int32_t epochYear, std::int32_t unit, std::int32_t mode,
                               std::int32_t* status = nullptr) const;

  // The value scaled into the unit (seconds to a count of the unit, kept as a
  // fixed-point number) and back. An unknown unit sets kInvalidArgument and
  // leaves the value unchanged; an overflow sets kOverflow.
  AbsTime toUnits(std::int32_t unit, std::int32_t* status = nullptr) const;
  AbsTime fromUnits(std::int32_t unit, std::int32_t* status = nullptr) const;

  // Fixed-point product, rounded to 2^-64 s; kOverflow when the exact product
  // does not fit the range (the low 128 bits are kept).
  AbsTime multiply(const AbsTime& factor, std::int32_t* status = nullptr) const;
  // Fixed-point quotient truncated toward zero; the remainder (optional) has
  // the sign of the dividend and is truncated to 2^-64 s. A zero divisor sets
  // kInvalidArgument and gives 0; a quotient that does not fit sets kOverflow.
  AbsTime divide(const AbsTime& divisor, AbsTime* remainder = nullptr,
                 std::int32_t* status = nullptr) const;

  AbsTime operator-() const;
  AbsTime& operator+=(const AbsTime& other);
  AbsTime& operator-=(const AbsTime& other);
  friend AbsTime operator+(AbsTime a, const AbsTime& b) { return a += b; }
  friend AbsTime operator-(AbsTime a, const AbsTime& b) { return a -= b; }
  friend AbsTime operator*(const AbsTime& a, const AbsTime& b) { return a.multiply(b); }
  friend AbsTime operator/(const AbsTime& a, const AbsTime& b) { return a.divide(b); }

  friend bool operator==(const AbsTime& a, const AbsTime& b) {
    return a.words_[0] == b.words_[0] && a.words_[1] == b.words_[1] && a.words_[2] == b.words_[2] &&
           a.words_[3] == b.words_[3];
  }
  friend bool operator!=(const AbsTime& a, const AbsTime& b) { return !(a == b); }
  friend bool operator<(const AbsTime& a, const AbsTime& b) {
    if (a.wholeSeconds() != b.wholeSeconds()) return a.wholeSeconds() < b.wholeSeconds();
    return a.fraction() < b.fraction();
  }
  friend bool operator>(const AbsTime& a, const AbsTime& b) { return b < a; }
  friend bool operator<=(const AbsTime& a, const AbsTime& b) { return !(b < a); }
  friend bool operator>=(const AbsTime& a, const AbsTime& b) { return !(a < b); }

  static const AbsTime kNoTime;
  static const AbsTime kLargest;

 private:
  std::uint32_t words_[4];
};

}  // namespace qv::brel::osdep
