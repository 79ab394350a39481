// The exception family: texts, codes, copies, throw sites, the error numbers
// of WinError and PosixError and the system text of a Windows error.
#include "osdep/Exception.h"

#include "support/Wine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace ex = qv::brel::exception;
namespace os = qv::brel::osdep;
using qv::brel::AString;
using qv::brel::WString;

const char kSourceFile[] = "tests\\ExceptionTest";

// Copying, and passing through WithLocation, keep the text and code; only
// WithLocation sets the throw site, and it leaves its argument alone.
template <class E>
void ExpectCopiesKeepEverything(const E& original) {
  const std::string text = original.what();
  const std::int32_t code = original.errorCode();

  const E copy(original);
  EXPECT_EQ(std::string(copy.what()), text);
  EXPECT_EQ(copy.errorCode(), code);
  EXPECT_EQ(copy.line, original.line);
  EXPECT_EQ(copy.file, original.file);

  static const char site[] = "osdep\\Somewhere";
  const E located = ex::WithLocation(original, site, 1234);
  EXPECT_EQ(located.file, site);
  EXPECT_EQ(located.line, 1234);
  EXPECT_EQ(std::string(located.what()), text);
  EXPECT_EQ(located.errorCode(), code);
  EXPECT_EQ(original.file, nullptr);
  EXPECT_EQ(original.line, 0);

  // A located copy copies its site on.
  const E again(located);
  EXPECT_EQ(again.file, site);
  EXPECT_EQ(again.line, 1234);
  E assigned = original;
  assigned = located;
  EXPECT_EQ(assigned.line, 1234);
  EXPECT_EQ(std::string(assigned.what()), text);
}

template <class E>
void ExpectOsFieldsKept(const E& original) {
  const E located = ex::WithLocation(original, kSourceFile, 7);
  EXPECT_EQ(located.osError(), original.osError());
  EXPECT_STREQ(located.message.c_str(), original.message.c_str());
  EXPECT_NE(located.message.c_str(), original.message.c_str()) << "a copy owns its message";
}

struct KindCase {
  const char* name;
  std::function<std::unique_ptr<ex::Exception>()> make;
  const char* what;
  std::uint32_t code;
  std::int32_t signedCode;
};

template <class E, class... Args>
std::function<std::unique_ptr<ex::Exception>()> Maker(Args... args) {
  return [=] { return std::unique_ptr<ex::Exception>(new E(args...)); };
}

TEST(ExceptionKinds, TextsAndCodes) {
  const KindCase cases[] = {
      {"Exception", Maker<ex::Exception>(), "unspecified exception", 0xFFFFFFFFu, -1},
      {"InvalidOperation", Maker<ex::InvalidOperation>(), "Invalid operation", 0x8ABC700Eu,
       -1967362034},
      {"InvalidArgument", Maker<ex::InvalidArgument>(), "Invalid argument(s)", 0x8ABC700Fu,
       -1967362033},
      {"ObjectAlreadyExists", Maker<ex::ObjectAlreadyExists>(), "Object already exists",
       0x8ABC7009u, -1967362039},
      {"OutOfRange", Maker<ex::OutOfRange>(), "Out of range", 0x8ABC7007u, -1967362041},
      {"UnableToConvert", Maker<ex::UnableToConvert>(), "Unable to convert.", 0xFFFFFFFFu, -1},
      {"InvalidLocale", Maker<ex::InvalidLocale>(), "Invalid locale", 0x8ABC7024u, -1967362012},
      {"AccessDenied", Maker<ex::AccessDenied>(WString(QV_W("C:\\x"))), "Access denied: C:\\x",
       0x8ABC7019u, -1967362023},
      {"OSException", Maker<os::OSException>(), "Unknown error", 0x2Au, 42},
      {"OSException message", Maker<os::OSException>(AString("disk on fire"), 99), "disk on fire",
       0x2Au, 42},
      {"WinError message", Maker<os::WinError>(AString("library not loaded"), 9999),
       "library not loaded", 0x2Au, 42},
      {"NotFound", Maker<ex::NotFound>(), "Not found", 7u, 7},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ex::Exception> e = c.make();
    // Through the base class, as a catcher sees it.
    const std::exception& standard = *e;
    EXPECT_STREQ(standard.what(), c.what);
    EXPECT_EQ(e->errorCode(), c.signedCode);
    EXPECT_EQ(static_cast<std::uint32_t>(e->errorCode()), c.code);
    EXPECT_EQ(e->line, 0);
    EXPECT_EQ(e->file, nullptr);
  }
}

TEST(ExceptionKinds, CopiesAndLocationsOfEveryKind) {
  ExpectCopiesKeepEverything(ex::Exception());
  ExpectCopiesKeepEverything(ex::InvalidOperation());
  ExpectCopiesKeepEverything(ex::InvalidArgument());
  ExpectCopiesKeepEverything(ex::ObjectAlreadyExists());
  ExpectCopiesKeepEverything(ex::OutOfRange());
  ExpectCopiesKeepEverything(ex::UnableToConvert());
  ExpectCopiesKeepEverything(ex::InvalidLocale());
  ExpectCopiesKeepEverything(ex::NotFound());
  ExpectCopiesKeepEverything(ex::AccessDenied(WString(QV_W("C:\\x"))));
  ExpectCopiesKeepEverything(os::OSException(AString("text"), 3));
  ExpectCopiesKeepEverything(os::WinError(5u));
  ExpectCopiesKeepEverything(os::WinError(AString("library not loaded"), 9999));
  errno = ENOENT;
  ExpectCopiesKeepEverything(os::PosixError());

  ExpectOsFieldsKept(os::OSException(AString("text"), 3));
  ExpectOsFieldsKept(os::WinError(5u));
  ExpectOsFieldsKept(os::WinError(AString("library not loaded"), 9999));
  errno = EACCES;
  ExpectOsFieldsKept(os::PosixError());
}

TEST(ExceptionKinds, AccessDeniedCopiesItsMessage) {
  const ex::AccessDenied original(WString(QV_W("C:\\x")));
  const ex::AccessDenied copy = ex::WithLocation(original, kSourceFile, 3);
  EXPECT_STREQ(copy.message.c_str(), "Access denied: C:\\x");
  EXPECT_NE(copy.message.c_str(), original.message.c_str());
  EXPECT_EQ(original.message.capacity(), original.message.length());
}

TEST(ExceptionKinds, CaughtThroughTheirBases) {
  try {
    throw os::WinError(AString("library not loaded"), 9999);
  } catch (const os::OSException& e) {
    EXPECT_EQ(e.osError(), 9999);
    EXPECT_EQ(e.errorCode(), 42);
  }
  try {
    throw os::WinError(AString("access"), 5);
  } catch (const ex::Exception& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.errorCode()), 0x80070005u);
  }
  try {
    throw ex::InvalidLocale();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid locale");
  }
  // NotFound is caught by its own type and not mistaken for a sibling.
  bool caughtAsNotFound = false;
  try {
    try {
      throw ex::NotFound();
    } catch (const ex::OutOfRange&) {
      ADD_FAILURE() << "caught as OutOfRange";
    }
  } catch (const ex::NotFound&) {
    caughtAsNotFound = true;
  }
  EXPECT_TRUE(caughtAsNotFound);
}

TEST(ExceptionThrowSite, RecordsFileAndLine) {
  int expectedLine = 0;
  try {
    expectedLine = __LINE__ + 1;
    QV_THROW(ex::InvalidArgument());
  } catch (const ex::InvalidArgument& e) {
    EXPECT_EQ(e.file, kSourceFile);
    EXPECT_STREQ(e.file, "tests\\ExceptionTest");
    EXPECT_EQ(e.line, expectedLine);
  }
  try {
    QV_THROW_AT(os::WinError(AString("given"), 1), 4321);
  } catch (const os::WinError& e) {
    EXPECT_EQ(e.line, 4321);
    EXPECT_EQ(e.file, kSourceFile);
    EXPECT_STREQ(e.what(), "given");
    EXPECT_EQ(e.osError(), 1);
  }
}

struct WinCodeCase {
  std::uint32_t osError;
  std::int32_t code;
};

TEST(WinErrorCode, ByErrorNumber) {
  const WinCodeCase cases[] = {
      {0, 0},     {2, 7},    {3, 7},    {15, 7},   {4, 11},
      {5, static_cast<std::int32_t>(0x80070005u)},  {6, 1},   {87, 1},
      {8, 2},     {14, 2},   {11, 23},  {16, 8},   {19, 8},
      {32, 8},    {33, 8},   {20, 37},  {23, -508}, {38, 4},
      {39, 9},    {80, -98}, {1, 42},   {7, 42},   {53, 42},
      {122, 42},  {126, 42}, {2250, 42}, {9999, 42}, {0x80070005u, 42},
  };
  for (const WinCodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "error " << c.osError);
    const os::WinError given(AString("text"), static_cast<std::int32_t>(c.osError));
    EXPECT_EQ(given.errorCode(), c.code);
    const os::WinError looked(c.osError);
    EXPECT_EQ(looked.errorCode(), c.code);
    EXPECT_EQ(looked.osError(), static_cast<std::int32_t>(c.osError));
  }
  EXPECT_EQ(static_cast<std::uint32_t>(os::WinError(5u).errorCode()), 0x80070005u);
  EXPECT_EQ(os::WinError(5u).errorCode(), -2147024891);
}

TEST(WinErrorText, SystemTextWithoutItsEnding) {
  for (std::uint32_t number : {2u, 3u, 5u, 87u, 122u, 126u, 127u}) {
    SCOPED_TRACE(testing::Message() << "error " << number);
    const os::WinError e(number);
    const std::string message = e.what();
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message, "Unknown error");
    EXPECT_EQ(message.find('\r'), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_NE(message.back(), '.');
    EXPECT_EQ(os::SystemErrorText(number).c_str(), message);
    // The system's own text begins with the message.
    char* buffer = nullptr;
    ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_FROM_SYSTEM,
                             nullptr, number, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr),
              0u);
    EXPECT_EQ(std::string(buffer).compare(0, message.size(), message), 0);
    LocalFree(buffer);
  }
  if (!qv_test::RunningUnderWine()) {
    EXPECT_STREQ(os::WinError(2u).what(), "The system cannot find the file specified");
    EXPECT_STREQ(os::WinError(5u).what(), "Access is denied");
  }
}

TEST(WinErrorText, NumberWithoutTextIsUnknownError) {
  const std::uint32_t number = 0x2A2A2A2Au;
  const os::WinError e(number);
  EXPECT_STREQ(e.what(), "Unknown error");
  EXPECT_EQ(e.osError(), static_cast<std::int32_t>(number));
  EXPECT_EQ(e.errorCode(), 42);
  EXPECT_STREQ(os::SystemErrorText(number).c_str(), "Unknown error");
}

TEST(WinErrorText, DefaultReadsTheThreadsLastError) {
  SetLastError(ERROR_ACCESS_DENIED);
  const os::WinError e;
  EXPECT_EQ(e.osError(), 5);
  EXPECT_EQ(static_cast<std::uint32_t>(e.errorCode()), 0x80070005u);
  EXPECT_STREQ(e.what(), os::SystemErrorText(5).c_str());

  SetLastError(0);
  const os::WinError none;
  EXPECT_EQ(none.osError(), 0);
  EXPECT_EQ(none.errorCode(), 0);
}

TEST(WinErrorText, GivenMessageIsNotLookedUp) {
  const os::WinError e(AString("library not loaded"), 9999);
  EXPECT_STREQ(e.what(), "library not loaded");
  EXPECT_EQ(e.osError(), 9999);
  EXPECT_EQ(e.errorCode(), 42);
  const os::WinError known(AString("my own words"), 2);
  EXPECT_STREQ(known.what(), "my own words");
  EXPECT_EQ(known.errorCode(), 7);
}

struct PosixCase {
  int error;
  std::int32_t code;
};

TEST(PosixErrorCode, FromErrno) {
  const PosixCase cases[] = {{0, 0}, {ENOENT, 7}, {EACCES, 42}, {EEXIST, 42}, {EINVAL, 42}};
  for (const PosixCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.error);
    const std::string expectedText = std::strerror(c.error);
    errno = c.error;
    const os::PosixError e;
    EXPECT_EQ(e.osError(), c.error);
    EXPECT_EQ(e.errorCode(), c.code);
    EXPECT_EQ(std::string(e.what()), expectedText);
  }
}

TEST(OSException, DefaultAndGiven) {
  const os::OSException unknown;
  EXPECT_STREQ(unknown.what(), "Unknown error");
  EXPECT_EQ(unknown.osError(), 0);
  EXPECT_EQ(unknown.errorCode(), 42);
  const os::OSException given(AString("as given"), -5);
  EXPECT_STREQ(given.message.c_str(), "as given");
  EXPECT_EQ(given.osError(), -5);
  // osError is a virtual operation: WinError answers it through the base.
  const os::WinError win(AString("x"), 80);
  const os::OSException& base = win;
  EXPECT_EQ(base.osError(), 80);
  EXPECT_EQ(base.errorCode(), -98);
}

}  // namespace
