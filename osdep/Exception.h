// The exception family of the support library.
//
// Every kind answers a fixed 32-bit errorCode and records where it was thrown
// (WithLocation). OSException and its kinds also carry the operating system's
// (or the C runtime's) error number and its text. The types are shared with the
// host, so that an exception thrown on one side of the plug-in boundary is
// caught by type on the other.
#pragma once

#include "osdep/TaskString.h"
#include "osdep/Visibility.h"

#include <cstdint>
#include <exception>

namespace qv::brel::exception {

class QV_SHARED_TYPE Exception : public std::exception {
 public:
  Exception() = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  QV_HIDDEN ~Exception() override;

  QV_HIDDEN const char* what() const noexcept override;
  QV_HIDDEN virtual std::int32_t errorCode() const;

  std::int32_t line = 0;        // source line of the throw site; 0 when not set
  const char* file = nullptr;   // source file of the throw site (static text)
};

#define QV_SIMPLE_EXCEPTION(Name)                           \
  class QV_SHARED_TYPE Name : public Exception {            \
   public:                                                  \
    Name() = default;                                       \
    Name(const Name&) = default;                            \
    Name& operator=(const Name&) = default;                 \
    QV_HIDDEN ~Name() override;                             \
    QV_HIDDEN const char* what() const noexcept override;   \
    QV_HIDDEN std::int32_t errorCode() const override;      \
  };

QV_SIMPLE_EXCEPTION(InvalidOperation)
QV_SIMPLE_EXCEPTION(InvalidArgument)
QV_SIMPLE_EXCEPTION(ObjectAlreadyExists)
QV_SIMPLE_EXCEPTION(OutOfRange)
QV_SIMPLE_EXCEPTION(UnableToConvert)
QV_SIMPLE_EXCEPTION(InvalidLocale)

// What a host's configuration object throws for a property that does not
// exist. This library never throws it; it catches it by its exact type.
QV_SIMPLE_EXCEPTION(NotFound)

#undef QV_SIMPLE_EXCEPTION

class QV_SHARED_TYPE AccessDenied : public Exception {
 public:
  // message: "Access denied: " followed by the path in the ANSI code page.
  QV_HIDDEN explicit AccessDenied(const WString& path);
  AccessDenied(const AccessDenied&) = default;
  AccessDenied& operator=(const AccessDenied&) = default;
  QV_HIDDEN ~AccessDenied() override;
  QV_HIDDEN const char* what() const noexcept override;
  QV_HIDDEN std::int32_t errorCode() const override;

  AString message;
};

// Returns a copy of the exception with its throw site set.
template <class E>
E WithLocation(E exception, const char* file, std::int32_t line) {
  exception.file = file;
  exception.line = line;
  return exception;
}

}  // namespace qv::brel::exception

namespace qv::brel::osdep {

class QV_SHARED_TYPE OSException : public exception::Exception {
 public:
  // "Unknown error", error number 0.
  QV_HIDDEN OSException();
  QV_HIDDEN OSException(const AString& message, std::int32_t osError);
  OSException(const OSException&) = default;
  OSException& operator=(const OSException&) = default;
  QV_HIDDEN ~OSException() override;
  QV_HIDDEN const char* what() const noexcept override;
  QV_HIDDEN std::int32_t errorCode() const override;
  QV_HIDDEN virtual std::int32_t osError() const;

  AString message;
  std::int32_t osErrorNumber = 0;
};

class QV_SHARED_TYPE WinError : public OSException {
 public:
  // The calling thread's last error and its system text.
  QV_HIDDEN WinError();
  // The given error number and its system text ("Unknown error" when none).
  QV_HIDDEN explicit WinError(std::uint32_t error);
  // Message and number as given; no system text is looked up.
  QV_HIDDEN WinError(const AString& message, std::int32_t error);
  WinError(const WinError&) = default;
  WinError& operator=(const WinError&) = default;
  QV_HIDDEN ~WinError() override;
  QV_HIDDEN std::int32_t errorCode() const override;
};

class QV_SHARED_TYPE PosixError : public OSException {
 public:
  // The calling thread's errno and its strerror text.
  QV_HIDDEN PosixError();
  PosixError(const PosixError&) = default;
  PosixError& operator=(const PosixError&) = default;
  QV_HIDDEN ~PosixError() override;
  QV_HIDDEN std::int32_t errorCode() const override;

 private:
  QV_HIDDEN explicit PosixError(int error);
};

// The system text of a Windows error number without its final full stop,
// carriage return and line feed, or "Unknown error" when it has none.
AString SystemErrorText(std::uint32_t error);

// Assigns the system text of a Windows error number to message, as above;
// leaves message alone when the number has no text.
void AssignSystemErrorText(AString& message, std::uint32_t error);

}  // namespace qv::brel::osdep

// Throws the exception with the throw site of the current source file. Each
// source file that throws defines kSourceFile as its subject's name, for
// example "osdep\\RegKey".
#define QV_THROW(exceptionValue) \
  throw ::qv::brel::exception::WithLocation((exceptionValue), kSourceFile, __LINE__)
#define QV_THROW_AT(exceptionValue, lineNumber) \
  throw ::qv::brel::exception::WithLocation((exceptionValue), kSourceFile, (lineNumber))
