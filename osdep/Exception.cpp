#include "osdep/Exception.h"

#include "platform/win32.h"

#include <cerrno>
#include <cstring>

namespace qv::brel::exception {

Exception::~Exception() = default;
const char* Exception::what() const noexcept { return "unspecified exception"; }
std::int32_t Exception::errorCode() const { return -1; }

#define QV_SIMPLE_EXCEPTION_BODY(Name, text, code)                \
  Name::~Name() = default;                                        \
  const char* Name::what() const noexcept { return text; }        \
  std::int32_t Name::errorCode() const { return static_cast<std::int32_t>(code); }

QV_SIMPLE_EXCEPTION_BODY(InvalidOperation, "Invalid operation", 0x8ABC700Eu)
QV_SIMPLE_EXCEPTION_BODY(InvalidArgument, "Invalid argument(s)", 0x8ABC700Fu)
QV_SIMPLE_EXCEPTION_BODY(ObjectAlreadyExists, "Object already exists", 0x8ABC7009u)
QV_SIMPLE_EXCEPTION_BODY(OutOfRange, "Out of range", 0x8ABC7007u)
QV_SIMPLE_EXCEPTION_BODY(UnableToConvert, "Unable to convert.", 0xFFFFFFFFu)
QV_SIMPLE_EXCEPTION_BODY(InvalidLocale, "Invalid locale", 0x8ABC7024u)
// The family's code for a missing object, as for a missing file.
QV_SIMPLE_EXCEPTION_BODY(NotFound, "Not found", 7u)

#undef QV_SIMPLE_EXCEPTION_BODY

AccessDenied::AccessDenied(const WString& path)
    : message(AString("Access denied: ").append(AString(path))) {}
AccessDenied::~AccessDenied() = default;
const char* AccessDenied::what() const noexcept { return message.c_str(); }
std::int32_t AccessDenied::errorCode() const { return static_cast<std::int32_t>(0x8ABC7019u); }

}  // namespace qv::brel::exception

namespace qv::brel::osdep {

namespace {

// LocalFree's the buffer of FormatMessageA when it goes out of scope.
class LocalBuffer {
 public:
  LocalBuffer() = default;
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  ~LocalBuffer() {
    if (text_) LocalFree(text_);
  }
  char** address() { return &text_; }
  char* text() const { return text_; }

 private:
  char* text_ = nullptr;
};

}  // namespace

void AssignSystemErrorText(AString& message, std::uint32_t error) {
  LocalBuffer buffer;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, error, 0, reinterpret_cast<LPSTR>(buffer.address()), 0, nullptr);
  if (length == 0 || !buffer.text()) return;
  char* text = buffer.text();
  // The text ends at the character just before the first carriage return, so
  // "text.\r\n" loses its full stop as well. A text that starts with a
  // carriage return has no character before it and becomes empty.
  if (char* cr = std::strchr(text, '\r')) *(cr == text ? cr : cr - 1) = '\0';
  message = AString(text);
}

AString SystemErrorText(std::uint32_t error) {
  AString message("Unknown error");
  AssignSystemErrorText(message, error);
  return message;
}

OSException::OSException() : message("Unknown error"), osErrorNumber(0) {}
OSException::OSException(const AString& text, std::int32_t error)
    : message(text), osErrorNumber(error) {}
OSException::~OSException() = default;
const char* OSException::what() const noexcept { return message.c_str(); }
std::int32_t OSException::errorCode() const { return 42; }
std::int32_t OSException::osError() const { return osErrorNumber; }

namespace {

std::int32_t WinErrorCode(std::int32_t error) {
  switch (error) {
    case 0: return 0;
    case 2: case 3: case 15: return 7;
    case 4: return 11;
    case 5: return static_cast<std::int32_t>(0x80070005u);
    case 6: case 87: return 1;
    case 8: case 14: return 2;
    case 11: return 23;
    case 16: case 19: case 32: case 33: return 8;
    case 20: return 37;
    case 23: return -508;
    case 38: return 4;
    case 39: return 9;
    case 80: return -98;
    default: return 42;
  }
}

}  // namespace

WinError::WinError() : WinError(static_cast<std::uint32_t>(GetLastError())) {}
// The message starts as "Unknown error" and takes the system text by
// assignment when the number has one.
WinError::WinError(std::uint32_t error) : OSException() {
  osErrorNumber = static_cast<std::int32_t>(error);
  AssignSystemErrorText(message, error);
}
WinError::WinError(const AString& text, std::int32_t error) : OSException(text, error) {}
WinError::~WinError() = default;
std::int32_t WinError::errorCode() const { return WinErrorCode(osErrorNumber); }

// errno is read before anything else can change it.
PosixError::PosixError() : PosixError(errno) {}
PosixError::PosixError(int error) : OSException(AString(std::strerror(error)), error) {}
PosixError::~PosixError() = default;
std::int32_t PosixError::errorCode() const {
  if (osErrorNumber == 0) return 0;
  if (osErrorNumber == 2) return 7;
  return 42;
}

}  // namespace qv::brel::osdep
