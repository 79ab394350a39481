// Inputs that the fuzz targets found to break a property, kept as ordinary
// tests so that the default and sanitizer builds run them every time.
#include "osdep/AbsTime.h"
#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/RegistryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qv::brel::WString;
using namespace qv::brel::osdep;

// A time in the last whole second of the range whose fraction rounds up to
// the next second: there is no next second (the step used to overflow a
// signed integer); the time has no calendar form and is refused.
TEST(FuzzFindings, FractionOfTheLastSecondRoundingUp) {
  struct Case {
    const char* name;
    std::int32_t mode;
    std::uint32_t digits;
  };
  const Case cases[] = {{"utc, 3 digits", 0, 3}, {"local, 1 digit", 1, 1}, {"file-time local, 2 digits", 2, 2}};
  const AbsTime lastSecond = AbsTime::FromParts(INT64_MAX, ~std::uint64_t{0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(AbsTimeToString(lastSecond, QV_W("%Y"), QV_W("%S"), c.digits, c.mode, false, nullptr),
                 qv::brel::exception::OutOfRange);
  }
  WString pattern(QV_W("%S"));
  AbsTime time = lastSecond;
  InsertFraction(pattern, time, 3);
  EXPECT_EQ(time.wholeSeconds(), INT64_MAX);
}

// A value a little below zero counted in a unit of several seconds: the count
// rounds as the exact value does, a negative number smaller than one unit.
TEST(FuzzFindings, SmallNegativeValueInUnitsAboveTheSecond) {
  struct Case {
    std::int32_t unit;
    std::int32_t mode;
    std::int64_t count;
  };
  const Case cases[] = {
      {AbsTime::kDay, AbsTime::kTowardPlusInfinity, 0},   {AbsTime::kDay, AbsTime::kTowardMinusInfinity, -1},
      {AbsTime::kDay, AbsTime::kTowardZero, 0},           {AbsTime::kDay, AbsTime::kToNearestEven, 0},
      {AbsTime::kMinute, AbsTime::kTowardPlusInfinity, 0}, {AbsTime::kHour, AbsTime::kTowardMinusInfinity, -1},
  };
  const AbsTime justBelowZero = AbsTime::FromParts(-1, ~std::uint64_t{0});  // -2^-64 s
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " mode " << c.mode);
    std::int32_t status = AbsTime::kNoError;
    EXPECT_EQ(justBelowZero.count64(c.unit, c.mode, &status), c.count);
    EXPECT_EQ(status, AbsTime::kNoError);
  }
}

// A sub-key deleted whose header alone made the key above it: the key above
// stays (the write used to take it away with the sub-key).
TEST(FuzzFindings, DeletedSubKeyLeavesTheKeyAboveIt) {
  qv_test::RegistryFolder registry;
  registry.create("qv-fuzz-finding");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\F\\K\\x", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\F\\K\\x"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\F\\K", 0, KEY_READ, &key), ERROR_SUCCESS);
  if (key) RegCloseKey(key);
}

}  // namespace
