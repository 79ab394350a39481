#include "osdep/AbsTime.h"

#include "osdep/AbsTimeMath.h"
#include "osdep/ProcessLocks.h"
#include "platform/win32.h"

namespace qv::brel::osdep {

namespace {

typedef timemath::Math<timemath::DefaultWide> TimeMath;

// Writes to the caller's status, or to a private one when there is none.
class StatusSink {
 public:
  explicit StatusSink(std::int32_t* status) : target_(status ? status : &own_) {}
  std::int32_t* get() { return target_; }

 private:
  std::int32_t own_ = 0;
  std::int32_t* target_;
};

// 100-ns ticks from 1601-01-01 to 1904-01-01.
constexpr std::int64_t kTicksFrom1601To1904 = 95616288000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

}  // namespace

const AbsTime AbsTime::kNoTime{};
const AbsTime AbsTime::kLargest{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu};

AbsTime::AbsTime(double wholeSeconds, double fraction) {
  *this = FromDouble(wholeSeconds) + FromDouble(fraction);
}

AbsTime AbsTime::FromDouble(double x) { return TimeMath::FromDouble(x); }

// The clock gives 100-ns ticks; the rest below the second becomes the double
// nearest rest / 10^7, so that rounding back to ticks gives the same count.
AbsTime AbsTime::now() {
  FILETIME clock;
  {
    LockGuard guard(TimeLock());
    GetSystemTimeAsFileTime(&clock);
  }
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(clock.dwHighDateTime) << 32) | clock.dwLowDateTime;
  const std::int64_t since1904 = static_cast<std::int64_t>(ticks - kTicksFrom1601To1904);
  const std::int64_t whole = since1904 / kTicksPerSecond;
  const std::int64_t rest = since1904 % kTicksPerSecond;
  return AbsTime(static_cast<double>(whole), static_cast<double>(rest) / 1e7);
}

double AbsTime::toDouble() const { return TimeMath::ToDouble(*this); }

double AbsTime::fractionOfSecond() const { return TimeMath::FractionOfSecond(*this); }

AbsTime AbsTime::remainder(std::int32_t unit, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::Remainder(*this, unit, sink.get());
}

AbsTime& AbsTime::shiftEpoch(std::int32_t direction, std::int32_t epochYear, std::int32_t* status) {
  StatusSink sink(status);
  *this = TimeMath::ShiftEpoch(*this, direction, epochYear, sink.get());
  return *this;
}

std::int64_t AbsTime::count64(std::int32_t unit, std::int32_t mode, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::Count64(*this, unit, mode, sink.get());
}

std::int32_t AbsTime::count32(std::int32_t unit, std::int32_t mode, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::Count32(*this, unit, mode, sink.get());
}

std::int64_t AbsTime::countSinceEpoch(std::int32_t epochYear, std::int32_t unit, std::int32_t mode,
                                      std::int32_t* status) const {
  StatusSink sink(status);
  AbsTime shifted(*this);
  shifted.shiftEpoch(kToEpoch, epochYear, sink.get());
  return shifted.count64(unit, mode, sink.get());
}

AbsTime AbsTime::toUnits(std::int32_t unit, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::ToUnits(*this, unit, sink.get());
}

AbsTime AbsTime::fromUnits(std::int32_t unit, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::FromUnits(*this, unit, sink.get());
}

AbsTime AbsTime::multiply(const AbsTime& factor, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::Multiply(*this, factor, sink.get());
}

AbsTime AbsTime::divide(const AbsTime& divisor, AbsTime* remainder, std::int32_t* status) const {
  StatusSink sink(status);
  return TimeMath::Divide(*this, divisor, remainder, sink.get());
}

AbsTime AbsTime::operator-() const { return TimeMath::Negate(*this); }

AbsTime& AbsTime::operator+=(const AbsTime& other) {
  *this = TimeMath::Add(*this, other);
  return *this;
}

AbsTime& AbsTime::operator-=(const AbsTime& other) {
  *this = TimeMath::Sub(*this, other);
  return *this;
}

}  // namespace qv::brel::osdep
