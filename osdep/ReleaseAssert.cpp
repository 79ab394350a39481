#include "osdep/ReleaseAssert.h"

#include "osdep/AbsTime.h"
#include "osdep/Exception.h"
#include "osdep/InternalEventLog.h"
#include "osdep/Lock.h"
#include "osdep/ProcessLocks.h"
#include "osdep/RegKey.h"
#include "osdep/TaskString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace qv::brel::osdep {

namespace {

// In the ANSI code page (ASCII), as the registry's ANSI functions take them.
const char kSettingsKey[] = "Common\\Brel Shared";
const char kModeValue[] = "ShowReleaseAsserts";
const char kRowsValue[] = "ReleaseAssertLogFileSize";

constexpr std::uint32_t kSilent = 0;
constexpr std::uint32_t kShowBox = 1;
constexpr std::uint32_t kWriteLog = 2;
constexpr std::uint32_t kDefaultRows = 1000;
constexpr std::uint32_t kAssertionPriority = 1000;

const char kBoxFormat[] =
    "An unexpected condition occurred. Contact Quorvane with this information.\n"
    "    Module: %s:\n"
    "    File: %s\n"
    "    Line: %d\n"
    "\n"
    "    Message: %s\n";
const char kBoxCaption[] = "Unexpected Program Condition!";
constexpr UINT kBoxFlags = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_SERVICE_NOTIFICATION;
constexpr std::size_t kBoxTextSize = 1000;
const char kUnknownPath[] = "<unknown>";

struct Settings {
  std::uint32_t mode = kSilent;
  std::uint32_t rows = kDefaultRows;
};

// Reads one DWORD setting into value; a missing value, one of another type or
// a bad argument leaves value as it is.
void ReadSetting(RegKey& key, const char* name, std::uint32_t& value) {
  try {
    value = key.getDWORD(name);
  } catch (const WinError&) {
  } catch (const exception::InvalidOperation&) {
  } catch (const exception::InvalidArgument&) {
  }
}

// The settings as the registry holds them now. Any other failure (the key
// missing, for one) ends the reading, keeping what was read so far.
Settings ReadSettings() noexcept {
  Settings settings;
  try {
    RegKey key(1, kSettingsKey, true, false);
    ReadSetting(key, kModeValue, settings.mode);
    if (settings.mode == kWriteLog) ReadSetting(key, kRowsValue, settings.rows);
  } catch (const std::exception&) {
  }
  return settings;
}

const char* TextOrNull(const char* text) { return text ? text : "(null)"; }

struct BoxRequest {
  HWND owner;
  const char* text;
  const char* caption;
  UINT flags;
};

unsigned __stdcall ShowBox(void* argument) {
  const auto* request = static_cast<const BoxRequest*>(argument);
  return static_cast<unsigned>(
      MessageBoxA(request->owner, request->text, request->caption, request->flags));
}

// The process's event log: created by the first assertion logged, kept to the
// end of the process, guarded by the event-log lock.
InternalEventLog* gProcessLog = nullptr;
bool gCleanupRegistered = false;
bool gProcessEnding = false;

// Run at exit: closes the log file and deletes the log. An assertion raised
// after it (from a later exit handler, say) is not logged any more.
void CloseProcessLog() {
  LockGuard guard(EventLogLock());
  delete gProcessLog;
  gProcessLog = nullptr;
  gProcessEnding = true;
}

}  // namespace

int MessageBoxOnThread(HWND owner, const char* text, const char* caption, UINT flags) {
  BoxRequest request{owner, text, caption, flags};
  const UINT_PTR thread = _beginthreadex(nullptr, 0, &ShowBox, &request, 0, nullptr);
  if (thread == 0) return 0;
  const auto handle = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(handle, INFINITE);
  DWORD result = 0;
  GetExitCodeThread(handle, &result);
  CloseHandle(handle);
  return static_cast<int>(result);
}

void LogReleaseAssert(const char* message, const char* executablePath, const char* file,
                      std::int32_t line, std::uint32_t rows) noexcept {
  try {
    LockGuard guard(EventLogLock());
    if (gProcessEnding) return;
    if (!gProcessLog) {
      const WString path = EventLogPath(executablePath);
      if (path.empty()) return;
      auto log = std::make_unique<InternalEventLog>(path, rows, 0);
      if (!gCleanupRegistered) gCleanupRegistered = std::atexit(&CloseProcessLog) == 0;
      gProcessLog = log.release();
    }
    if (gProcessLog->isOpen())
      gProcessLog->addEvent(AbsTime::now(), kAssertionPriority, file, line, message);
  } catch (const std::exception&) {
    // Not logged; without a log object the next assertion tries again.
  }
}

void ReleaseAssert(const char* /*expression*/, const char* message, const char* file,
                   std::int32_t line) noexcept {
  const Settings settings = ReadSettings();
  if (settings.mode == kSilent) return;

  char path[MAX_PATH];
  const bool pathKnown = GetModuleFileNameA(nullptr, path, MAX_PATH) != 0;
  if (pathKnown) {
    path[MAX_PATH - 1] = '\0';
  } else {
    std::memcpy(path, kUnknownPath, sizeof kUnknownPath);
  }

  if (settings.mode == kShowBox) {
    // snprintf cuts what does not fit and always terminates: at most 999
    // characters of text.
    char text[kBoxTextSize];
    std::snprintf(text, sizeof text, kBoxFormat, path, TextOrNull(file), static_cast<int>(line),
                  TextOrNull(message));
    MessageBoxOnThread(nullptr, text, kBoxCaption, kBoxFlags);
  } else if (settings.mode == kWriteLog && pathKnown) {
    LogReleaseAssert(message, path, file, line, settings.rows);
  }
}

}  // namespace qv::brel::osdep
