// AbsTime against expected values computed independently with exact rational
// arithmetic (tests/tools/abstime_cases.py, kept in AbsTimeCases.h) or by
// hand. Every table runs on both 128-bit kernels: the compiler's own integer
// and the portable two-word one.
#include "osdep/AbsTime.h"
#include "osdep/AbsTimeMath.h"
#include "platform/win32.h"

#include "AbsTimeCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using qv::brel::osdep::AbsTime;
using namespace qv::brel::osdep::timemath;

AbsTime Make(const abstime_cases::Value& v) { return AbsTime::FromParts(v.whole, v.fraction); }

// Seconds as whole and fraction, for readable expectations.
AbsTime Seconds(std::int64_t whole, std::uint64_t fraction = 0) {
  return AbsTime::FromParts(whole, fraction);
}

std::string Describe(const AbsTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "{%lld, 0x%016llx}", static_cast<long long>(t.wholeSeconds()),
                static_cast<unsigned long long>(t.fraction()));
  return text;
}

#define EXPECT_TIME(expected, actual) EXPECT_EQ(Describe(expected), Describe(actual))

template <class W>
class AbsTimeKernelTest : public testing::Test {
 protected:
  typedef Math<W> M;
};

#if defined(QV_HAVE_NATIVE_INT128)
typedef testing::Types<PortableWide, NativeWide> Kernels;
#else
typedef testing::Types<PortableWide> Kernels;
#endif

class KernelNames {
 public:
  template <class W>
  static std::string GetName(int) {
    return W::kName;
  }
};

TYPED_TEST_SUITE(AbsTimeKernelTest, Kernels, KernelNames);

TYPED_TEST(AbsTimeKernelTest, CountsInEveryUnitAndModeMatchExactArithmetic) {
  typedef typename TestFixture::M M;
  for (const auto& c : abstime_cases::kCountCases) {
    SCOPED_TRACE(testing::Message() << c.label << " unit " << c.unit << " mode " << c.mode);
    const AbsTime value = Make(c.value);
    std::int32_t status64 = 0;
    EXPECT_EQ(c.count64, M::Count64(value, c.unit, c.mode, &status64));
    EXPECT_EQ(c.status64, status64);
    std::int32_t status32 = 0;
    EXPECT_EQ(c.count32, M::Count32(value, c.unit, c.mode, &status32));
    EXPECT_EQ(c.status32, status32);
  }
}

TYPED_TEST(AbsTimeKernelTest, RemainderInEveryUnitMatchesExactArithmetic) {
  typedef typename TestFixture::M M;
  for (const auto& c : abstime_cases::kRemainderCases) {
    SCOPED_TRACE(testing::Message() << c.label << " unit " << c.unit);
    std::int32_t status = 0;
    EXPECT_TIME(Make(c.remainder), M::Remainder(Make(c.value), c.unit, &status));
    EXPECT_EQ(c.status, status);
  }
}

TYPED_TEST(AbsTimeKernelTest, FixedPointProductAndQuotientMatchExactArithmetic) {
  typedef typename TestFixture::M M;
  for (const auto& c : abstime_cases::kArithmeticCases) {
    const AbsTime a = Make(c.a), b = Make(c.b);
    SCOPED_TRACE(Describe(a) + " and " + Describe(b));
    std::int32_t status = 0;
    EXPECT_TIME(Make(c.product), M::Multiply(a, b, &status));
    EXPECT_EQ(c.productStatus, status);
    status = 0;
    AbsTime rest = Seconds(77, 77);
    EXPECT_TIME(Make(c.quotient), M::Divide(a, b, &rest, &status));
    EXPECT_TIME(Make(c.remainder), rest);
    EXPECT_EQ(c.quotientStatus, status);
  }
}

TYPED_TEST(AbsTimeKernelTest, ConversionFromDoubleTruncatesBelowTheResolution) {
  typedef typename TestFixture::M M;
  for (const auto& c : abstime_cases::kFromDoubleCases) {
    double x = 0;
    std::memcpy(&x, &c.bits, sizeof x);
    SCOPED_TRACE(testing::Message() << x);
    EXPECT_TIME(Make(c.value), M::FromDouble(x));
  }
}

TYPED_TEST(AbsTimeKernelTest, ConversionFromInfinityAndNotANumber) {
  typedef typename TestFixture::M M;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TIME(AbsTime::kLargest, M::FromDouble(inf));
  EXPECT_TIME(AbsTime::kNoTime, M::FromDouble(-inf));
  EXPECT_TIME(AbsTime::kLargest, M::FromDouble(std::fabs(nan)));
  EXPECT_TIME(AbsTime::kNoTime, M::FromDouble(-std::fabs(nan)));
}

TYPED_TEST(AbsTimeKernelTest, ConversionToDoubleSumsTheWords) {
  typedef typename TestFixture::M M;
  for (const auto& c : abstime_cases::kToDoubleCases) {
    SCOPED_TRACE(Describe(Make(c.value)));
    EXPECT_EQ(c.expected, M::ToDouble(Make(c.value)));
  }
}

TYPED_TEST(AbsTimeKernelTest, EpochShiftsAndCountsSinceEpochsOfCalendarDates) {
  typedef typename TestFixture::M M;
  for (const auto& c : abstime_cases::kEpochCases) {
    SCOPED_TRACE(testing::Message() << c.label << " since " << c.epoch);
    const AbsTime value = Make(c.value);
    std::int32_t status = 0;
    const AbsTime shifted = M::ShiftEpoch(value, AbsTime::kToEpoch, c.epoch, &status);
    EXPECT_EQ(c.seconds, M::Count64(shifted, AbsTime::kSecond, AbsTime::kTowardMinusInfinity, &status));
    EXPECT_EQ(c.ticks, M::Count64(shifted, AbsTime::kFileTimeTick, AbsTime::kToNearestEven, &status));
    EXPECT_TIME(value, M::ShiftEpoch(shifted, AbsTime::kFromEpoch, c.epoch, &status));
    EXPECT_EQ(0, status);
  }
}

TYPED_TEST(AbsTimeKernelTest, EpochShiftOverflowAtTheEndsOfTheRange) {
  typedef typename TestFixture::M M;
  const struct {
    const char* label;
    AbsTime value;
    std::int32_t direction;
    std::int32_t epoch;
    std::int32_t status;
  } cases[] = {
      // Adding the negative 1970 offset to the smallest value wraps.
      {"no time to 1970", AbsTime::kNoTime, AbsTime::kToEpoch, 1970, AbsTime::kOverflow},
      {"no time from 1970", AbsTime::kNoTime, AbsTime::kFromEpoch, 1970, AbsTime::kNoError},
      {"largest to 1601", AbsTime::kLargest, AbsTime::kToEpoch, 1601, AbsTime::kOverflow},
      {"largest from 1601", AbsTime::kLargest, AbsTime::kFromEpoch, 1601, AbsTime::kNoError},
      {"largest from 1970", AbsTime::kLargest, AbsTime::kFromEpoch, 1970, AbsTime::kOverflow},
      {"no time from 0001", AbsTime::kNoTime, AbsTime::kFromEpoch, 1, AbsTime::kOverflow},
      {"zero to 1970", Seconds(0), AbsTime::kToEpoch, 1970, AbsTime::kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::int32_t status = 0;
    M::ShiftEpoch(c.value, c.direction, c.epoch, &status);
    EXPECT_EQ(c.status, status);
  }
}

TYPED_TEST(AbsTimeKernelTest, UnknownEpochOrDirectionLeavesTheValueUnchanged) {
  typedef typename TestFixture::M M;
  const AbsTime value = Seconds(3029529600, 12345);
  const struct {
    std::int32_t direction;
    std::int32_t epoch;
  } cases[] = {{AbsTime::kToEpoch, 2000}, {AbsTime::kFromEpoch, 1904}, {AbsTime::kToEpoch, 0},
               {0, 1970}, {3, 1601}};
  for (const auto& c : cases) {
    std::int32_t status = 0;
    EXPECT_TIME(value, M::ShiftEpoch(value, c.direction, c.epoch, &status));
    EXPECT_EQ(AbsTime::kInvalidArgument, status);
  }
}

TYPED_TEST(AbsTimeKernelTest, AdditionSubtractionAndNegationWrapWithoutStatus) {
  typedef typename TestFixture::M M;
  EXPECT_TIME(AbsTime::kNoTime, M::Add(AbsTime::kLargest, Seconds(0, 1)));
  EXPECT_TIME(AbsTime::kLargest, M::Sub(AbsTime::kNoTime, Seconds(0, 1)));
  EXPECT_TIME(AbsTime::kNoTime, M::Negate(AbsTime::kNoTime));
  EXPECT_TIME(Seconds(-1, 3ull << 62), M::Negate(Seconds(0, 1ull << 62)));
  // Carry from the fraction into the whole seconds, both ways.
  EXPECT_TIME(Seconds(2, 0), M::Add(Seconds(1, 1ull << 63), Seconds(0, 1ull << 63)));
  EXPECT_TIME(Seconds(0, 0xFFFFFFFFFFFFFFFFull), M::Sub(Seconds(1), Seconds(0, 1)));
  EXPECT_TIME(Seconds(-4294967296LL, 0), M::Add(Seconds(-4294967297LL, 0x8000000000000000ull),
                                                 Seconds(0, 0x8000000000000000ull)));
}

TYPED_TEST(AbsTimeKernelTest, FractionOfSecondNearOneIsZero) {
  typedef typename TestFixture::M M;
  const struct {
    std::uint64_t fraction;
    double expected;
  } cases[] = {
      {0, 0.0},
      {1ull << 63, 0.5},
      {1, 0x1p-64},
      {0xFFFFFFFFFFFFFFFFull, 0.0},  // rounds to 1
      {0xFFFFFFFFFFFFF800ull, 0.0},  // 1 - 2^-53
      {0xFFFFFFFFFFFFF000ull, 0.0},  // 1 - 2^-52, within the tolerance
      {0xFFFFFFFFFFFFE000ull, 1.0 - 0x1p-51},
      {0x199999999999999Aull, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fraction);
    EXPECT_EQ(c.expected, M::FractionOfSecond(Seconds(5, c.fraction)));
    EXPECT_EQ(c.expected, M::FractionOfSecond(Seconds(-5, c.fraction)));
  }
}

TYPED_TEST(AbsTimeKernelTest, ScalingIntoAndOutOfUnits) {
  typedef typename TestFixture::M M;
  std::int32_t status = 0;
  // 90 s are 1.5 minutes; 1.5 minutes are 90 s.
  EXPECT_TIME(Seconds(1, 1ull << 63), M::ToUnits(Seconds(90), AbsTime::kMinute, &status));
  EXPECT_TIME(Seconds(90), M::FromUnits(Seconds(1, 1ull << 63), AbsTime::kMinute, &status));
  // 1 s is 10^18 attoseconds and back.
  EXPECT_TIME(Seconds(1000000000000000000LL), M::ToUnits(Seconds(1), AbsTime::kAttosecond, &status));
  EXPECT_TIME(Seconds(1), M::FromUnits(Seconds(1000000000000000000LL), AbsTime::kAttosecond, &status));
  // 1 s is 1/86400 day, truncated toward zero at 2^-64: 2^64 / 86400 = 213503982334601.06...
  EXPECT_TIME(Seconds(0, 213503982334601ull), M::ToUnits(Seconds(1), AbsTime::kDay, &status));
  EXPECT_TIME(Seconds(-1, 0ull - 213503982334601ull), M::ToUnits(Seconds(-1), AbsTime::kDay, &status));
  EXPECT_EQ(0, status);
  // Unknown units leave the value.
  EXPECT_TIME(Seconds(90), M::ToUnits(Seconds(90), 919263169, &status));
  EXPECT_EQ(AbsTime::kInvalidArgument, status);
}

// The kernels' two primitives at the ends of their ranges (values worked out
// with Python's integers), including divisors above 2^63, whose shifted rest
// overflows 64 bits.
TYPED_TEST(AbsTimeKernelTest, PrimitiveProductsAndQuotients) {
  typedef TypeParam W;
  const struct {
    std::uint64_t a, b, hi, lo;
  } products[] = {
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull, 0x0000000000000001ull},
      {0xDEADBEEFCAFEBABEull, 0x0123456789ABCDEFull, 0x00FD5BDEEEB2A01Dull, 0x7EB689F4EA447D62ull},
      {0, 0xFFFFFFFFFFFFFFFFull, 0, 0},
  };
  for (const auto& c : products) {
    const auto p = W::Multiply64(c.a, c.b);
    EXPECT_EQ(c.hi, W::Hi(p));
    EXPECT_EQ(c.lo, W::Lo(p));
  }
  const struct {
    std::uint64_t nHi, nLo, d, qHi, qLo, r;
  } quotients[] = {
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 1, 1, 0},
      {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0xF000000000000001ull, 1, 0x0FDA60A2A059CEFEull,
       0xD148E4C4E951FEF1ull},
      {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x8000000000000001ull, 1, 0xFDB97530ECA8641Cull,
       0x0369D0369D0369D3ull},
      {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x12345, 0xE0004FA01C4Dull, 0xEA0FC3339A6357E1ull,
       0x5B4A},
  };
  for (const auto& c : quotients) {
    std::uint64_t r = 0;
    const auto q = W::Divide64(W::Make(c.nHi, c.nLo), c.d, r);
    EXPECT_EQ(c.qHi, W::Hi(q));
    EXPECT_EQ(c.qLo, W::Lo(q));
    EXPECT_EQ(c.r, r);
  }
}

// The public interface uses the default kernel.

TEST(AbsTimeTest, RepresentationOfTheConstantsAndConstructors) {
  const AbsTime noTime;
  EXPECT_EQ(0u, noTime.word(0));
  EXPECT_EQ(0u, noTime.word(1));
  EXPECT_EQ(0u, noTime.word(2));
  EXPECT_EQ(0x80000000u, noTime.word(3));
  EXPECT_EQ(AbsTime::kNoTime, noTime);
  EXPECT_EQ(0xFFFFFFFFu, AbsTime::kLargest.word(0));
  EXPECT_EQ(0xFFFFFFFFu, AbsTime::kLargest.word(2));
  EXPECT_EQ(0x7FFFFFFFu, AbsTime::kLargest.word(3));

  const AbsTime words(1u, 2u, 3u, 4u);
  EXPECT_EQ(1u, words.word(0));
  EXPECT_EQ(2u, words.word(1));
  EXPECT_EQ(3u, words.word(2));
  EXPECT_EQ(4u, words.word(3));
  EXPECT_EQ(0x0000000400000003LL, words.wholeSeconds());
  EXPECT_EQ(0x0000000200000001ull, words.fraction());

  EXPECT_TIME(Seconds(-7), AbsTime(std::int32_t{-7}));
  EXPECT_TIME(Seconds(INT32_MIN), AbsTime(std::int32_t{INT32_MIN}));
  EXPECT_TIME(Seconds(INT32_MAX), AbsTime(std::int32_t{INT32_MAX}));

  // Two doubles add up: 3029529600 + 0.5; -3 + 0.25 is -2.75.
  EXPECT_TIME(Seconds(3029529600LL, 1ull << 63), AbsTime(3029529600.0, 0.5));
  EXPECT_TIME(Seconds(-3, 1ull << 62), AbsTime(-3.0, 0.25));
  const AbsTime copy(words);
  EXPECT_EQ(words, copy);
}

TEST(AbsTimeTest, DoubleConversionsOfTheDocumentedValues) {
  EXPECT_TIME(Seconds(1, 1ull << 63), AbsTime::FromDouble(1.5));
  EXPECT_TIME(Seconds(-1, 3ull << 62), AbsTime::FromDouble(-0.25));
  EXPECT_EQ(AbsTime::kLargest, AbsTime::FromDouble(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(AbsTime::kNoTime, AbsTime::FromDouble(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(-0.25, Seconds(-1, 3ull << 62).toDouble());
  EXPECT_EQ(0.0, Seconds(9, 0xFFFFFFFFFFFFFFFFull).fractionOfSecond());
}

TEST(AbsTimeTest, ComparisonsAsSignedIntegers) {
  const AbsTime ordered[] = {AbsTime::kNoTime, Seconds(INT64_MIN, 1), Seconds(-1, 0),
                             Seconds(-1, 0xFFFFFFFFFFFFFFFFull), Seconds(0), Seconds(0, 1),
                             Seconds(1, 0), Seconds(0x100000000LL, 0), AbsTime::kLargest};
  const std::size_t n = sizeof ordered / sizeof ordered[0];
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(testing::Message() << i << " " << j);
      EXPECT_EQ(i == j, ordered[i] == ordered[j]);
      EXPECT_EQ(i != j, ordered[i] != ordered[j]);
      EXPECT_EQ(i < j, ordered[i] < ordered[j]);
      EXPECT_EQ(i > j, ordered[i] > ordered[j]);
      EXPECT_EQ(i <= j, ordered[i] <= ordered[j]);
      EXPECT_EQ(i >= j, ordered[i] >= ordered[j]);
    }
  }
  EXPECT_EQ(AbsTime(), AbsTime::kNoTime);
}

TEST(AbsTimeTest, DocumentedCountsOf2000AndOf2038) {
  const AbsTime y2000 = Seconds(3029529600LL);
  std::int32_t status = 0;
  EXPECT_EQ(125911584000000000LL,
            y2000.countSinceEpoch(AbsTime::kEpoch1601, AbsTime::kFileTimeTick, AbsTime::kToNearestEven, &status));
  AbsTime since1970 = y2000;
  since1970.shiftEpoch(AbsTime::kToEpoch, AbsTime::kEpoch1970, &status);
  EXPECT_EQ(946684800, since1970.count32(AbsTime::kSecond, AbsTime::kToNearestEven, &status));
  EXPECT_EQ(0, status);

  // 2038-01-19 03:14:08 UTC is 2^31 s after 1970.
  AbsTime y2038 = Seconds(4230328448LL);
  y2038.shiftEpoch(AbsTime::kToEpoch, AbsTime::kEpoch1970, &status);
  EXPECT_EQ(INT32_MIN, y2038.count32(AbsTime::kSecond, AbsTime::kTowardZero, &status));
  EXPECT_EQ(AbsTime::kOverflow, status);
}

TEST(AbsTimeTest, DocumentedRoundingOfSeconds) {
  const struct {
    double seconds;
    std::int32_t mode;
    std::int64_t expected;
  } cases[] = {
      {2.5, 1, 2}, {3.5, 1, 4}, {-2.5, 1, -2}, {-2.7, 1, -3}, {-0.3, 1, 0}, {-2.7, 2, -2},
      {2.1, 3, 3}, {-2.1, 3, -2}, {2.9, 4, 2}, {-2.1, 4, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " mode " << c.mode);
    std::int32_t status = 0;
    EXPECT_EQ(c.expected, AbsTime::FromDouble(c.seconds).count64(AbsTime::kSecond, c.mode, &status));
    EXPECT_EQ(0, status);
  }
}

TEST(AbsTimeTest, FirstErrorSticks) {
  std::int32_t status = 0;
  // An unknown unit, then an overflow: the first code stays.
  AbsTime::kLargest.count32(919263169, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(AbsTime::kInvalidArgument, status);
  Seconds(1LL << 40).count32(AbsTime::kSecond, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(AbsTime::kInvalidArgument, status);

  status = 0;
  AbsTime t = Seconds(3029529600LL);
  t.shiftEpoch(AbsTime::kToEpoch, 2000, &status);
  EXPECT_EQ(Seconds(3029529600LL), t);
  EXPECT_EQ(AbsTime::kInvalidArgument, status);
  EXPECT_EQ(3029529600LL * 10000000LL, t.count64(AbsTime::kFileTimeTick, 9, &status));
  EXPECT_EQ(AbsTime::kInvalidArgument, status);
  AbsTime::kLargest.count64(AbsTime::kAttosecond, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(AbsTime::kInvalidArgument, status);

  // An overflow first stays against a later unknown mode.
  status = 0;
  AbsTime::kLargest.count64(AbsTime::kAttosecond, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(AbsTime::kOverflow, status);
  Seconds(1).count64(AbsTime::kSecond, 0, &status);
  EXPECT_EQ(AbsTime::kOverflow, status);

  // A negative status that the caller passes is never overwritten.
  status = -1;
  AbsTime::kLargest.count32(AbsTime::kSecond, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(-1, status);
  // A positive one is.
  status = 5;
  AbsTime::kLargest.count32(AbsTime::kSecond, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(AbsTime::kOverflow, status);
}

TEST(AbsTimeTest, NoStatusPointerIsAllowedEverywhere) {
  EXPECT_EQ(-1, AbsTime::kLargest.count32(AbsTime::kSecond, AbsTime::kTowardZero));
  EXPECT_EQ(0, AbsTime::kLargest.count32(AbsTime::kSecond, AbsTime::kToNearestEven));
  EXPECT_EQ(INT64_MAX, AbsTime::kLargest.count64(AbsTime::kSecond, AbsTime::kTowardZero));
  EXPECT_EQ(-1, Seconds(-2, 1).countSinceEpoch(2000, AbsTime::kSecond, AbsTime::kTowardZero));
  AbsTime t = Seconds(5);
  t.shiftEpoch(7, 1970);
  EXPECT_EQ(Seconds(5), t);
  EXPECT_EQ(Seconds(0, 1ull << 63), Seconds(-3, 1ull << 63).remainder(AbsTime::kSecond));
  EXPECT_EQ(Seconds(2), Seconds(4).divide(Seconds(2)));
  EXPECT_EQ(Seconds(0), Seconds(4).divide(Seconds(0)));
  EXPECT_EQ(Seconds(8), Seconds(4).multiply(Seconds(2)));
  EXPECT_EQ(Seconds(90), Seconds(1, 1ull << 63).fromUnits(AbsTime::kMinute));
}

TEST(AbsTimeTest, OperatorsOfTheValue) {
  AbsTime t = Seconds(10, 1ull << 63);
  t += Seconds(0, 1ull << 63);
  EXPECT_EQ(Seconds(11), t);
  t -= Seconds(12);
  EXPECT_EQ(Seconds(-1), t);
  EXPECT_EQ(Seconds(1), -t);
  EXPECT_EQ(Seconds(3, 1ull << 63), Seconds(1, 1ull << 63) + Seconds(2));
  EXPECT_EQ(Seconds(-1, 1ull << 63), Seconds(1) - Seconds(1, 1ull << 63));
  EXPECT_EQ(Seconds(0, 3ull << 61), Seconds(1, 1ull << 63) * Seconds(0, 1ull << 62));
  EXPECT_EQ(Seconds(6), Seconds(1, 1ull << 63) / Seconds(0, 1ull << 62));
}

TEST(AbsTimeTest, TheDefaultKernelGivesThePublicResults) {
  // The class forwards to the default kernel; the typed tests check both.
  typedef Math<DefaultWide> M;
  for (const auto& c : abstime_cases::kCountCases) {
    std::int32_t a = 0, b = 0;
    ASSERT_EQ(M::Count64(Make(c.value), c.unit, c.mode, &a), Make(c.value).count64(c.unit, c.mode, &b));
    ASSERT_EQ(a, b);
  }
#if defined(QV_HAVE_NATIVE_INT128) && !defined(QV_ABSTIME_PORTABLE)
  EXPECT_STREQ("native", DefaultWide::kName);
#else
  EXPECT_STREQ("portable", DefaultWide::kName);
#endif
}

// The clock in 100-ns ticks since 1601 as a signed count.
std::int64_t ClockTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                   now.dwLowDateTime);
}

TEST(AbsTimeTest, NowLiesBetweenTwoReadingsOfTheClockAndRoundsBackToItsTick) {
  const std::int64_t before = ClockTicks();
  const AbsTime now = AbsTime::now();
  const std::int64_t after = ClockTicks();
  std::int32_t status = 0;
  const std::int64_t ticks =
      now.countSinceEpoch(AbsTime::kEpoch1601, AbsTime::kFileTimeTick, AbsTime::kToNearestEven, &status);
  EXPECT_EQ(0, status);
  EXPECT_LE(before, ticks);
  EXPECT_GE(after, ticks);
  // After 2020 and before 2100.
  EXPECT_GT(now, Seconds(3660595200LL));
  EXPECT_LT(now, Seconds(6189350400LL));
}

}  // namespace
