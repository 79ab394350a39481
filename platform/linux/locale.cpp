// The user's short-date and time pictures and decimal separator, from the
// environment or from the C library's current locale, with test controls.
#include "platform/linux/environment.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <langinfo.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Setting {
  bool hasValue = false;
  std::string value;
  DWORD failure = 0;
};

std::mutex& ControlMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<LCTYPE, Setting>& Settings() {
  static std::map<LCTYPE, Setting> settings;
  return settings;
}

// Whether any test control is in place; without one a query reads the
// environment or the locale without taking the controls' mutex.
std::atomic<bool> controlsInUse{false};

// The settings, each under its environment variable QV_LOCALE_<name>.
constexpr int kSettings = 3;
const struct {
  LCTYPE type;
  qv_environment::Variable variable;
} kSettingNames[kSettings] = {
    {LOCALE_SSHORTDATE, qv_environment::kShortDate},
    {LOCALE_STIMEFORMAT, qv_environment::kTimeFormat},
    {LOCALE_SDECIMAL, qv_environment::kDecimal},
};

// The index of type in kSettingNames, or -1.
int SettingOf(LCTYPE type) {
  for (int i = 0; i < kSettings; ++i)
    if (kSettingNames[i].type == type) return i;
  return -1;
}

// The values of the settings' variables, as getenv would give them; null for
// a variable that is not set.
void FromEnvironment(const char* (&values)[kSettings]) {
  const char* const* variables = qv_environment::Lookup();
  for (int i = 0; i < kSettings; ++i) values[i] = variables[kSettingNames[i].variable];
}

// Literal text of a picture: letters are quoted so that none is read as a
// picture letter; a single quote cannot be written in a picture and is left
// out.
void AppendLiteral(std::string& picture, char ch) {
  const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  if (ch == '\'') return;
  if (letter) {
    picture += '\'';
    picture += ch;
    picture += '\'';
  } else {
    picture += ch;
  }
}

// The picture of a C library date or time format. Flags, widths and the E and
// O modifiers are skipped; conversions without a picture form give nothing.
std::string PictureOfFormat(const char* format) {
  std::string picture;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      AppendLiteral(picture, *p);
      continue;
    }
    ++p;
    while (*p && std::strchr("-_0^#EO123456789", *p)) ++p;
    switch (*p) {
      case '\0': return picture;
      case 'd': picture += "dd"; break;
      case 'e': picture += "d"; break;
      case 'a': picture += "ddd"; break;
      case 'A': picture += "dddd"; break;
      case 'm': picture += "MM"; break;
      case 'b':
      case 'h': picture += "MMM"; break;
      case 'B': picture += "MMMM"; break;
      case 'y': picture += "yy"; break;
      case 'Y': picture += "yyyy"; break;
      case 'H': picture += "HH"; break;
      case 'k': picture += "H"; break;
      case 'I': picture += "hh"; break;
      case 'l': picture += "h"; break;
      case 'M': picture += "mm"; break;
      case 'S': picture += "ss"; break;
      case 'p':
      case 'P': picture += "tt"; break;
      case 'D': picture += "MM/dd/yy"; break;
      case 'F': picture += "yyyy-MM-dd"; break;
      case 'T': picture += "HH:mm:ss"; break;
      case 'R': picture += "HH:mm"; break;
      case 'r': picture += "hh:mm:ss tt"; break;
      case 'n':
      case 't': picture += ' '; break;
      case '%': picture += '%'; break;
      default: break;
    }
  }
  return picture;
}

// The picture of a C library format, kept per thread for the last format
// text seen: the picture depends on that text alone, which is compared whole
// at every call, so a change of locale shows at once.
struct PictureMemo {
  bool filled = false;
  std::string format;
  std::string picture;
};

const std::string& RememberedPicture(PictureMemo& memo, const char* format) {
  if (!memo.filled || std::strcmp(memo.format.c_str(), format) != 0) {
    memo.filled = false;
    memo.picture = PictureOfFormat(format);
    memo.format = format;
    memo.filled = true;
  }
  return memo.picture;
}

// The setting from the C library's current locale, in `scratch` when it is
// not kept elsewhere.
const std::string& FromCurrentLocale(LCTYPE type, std::string& scratch) {
  thread_local PictureMemo dateMemo;
  thread_local PictureMemo timeMemo;
  switch (type) {
    case LOCALE_SSHORTDATE: return RememberedPicture(dateMemo, nl_langinfo(D_FMT));
    case LOCALE_STIMEFORMAT: return RememberedPicture(timeMemo, nl_langinfo(T_FMT));
    default: return scratch = nl_langinfo(RADIXCHAR);
  }
}

// Copies text with its terminator to the query's buffer, or only measures
// it when the size is 0.
void Answer(const char* text, std::size_t length, QV_LOCALE_QUERY& query) {
  const int needed = static_cast<int>(length) + 1;
  if (query.size == 0) {
    query.length = needed;
    return;
  }
  if (query.size < needed) {
    // Windows writes what fits, without a terminator, before it fails.
    std::memcpy(query.data, text, static_cast<std::size_t>(query.size));
    query.error = ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  std::memcpy(query.data, text, static_cast<std::size_t>(needed));
  query.length = needed;
}

// The setting of index from the environment's value or the C library's
// current locale.
void AnswerUncontrolled(int index, const char* value, QV_LOCALE_QUERY& query) {
  if (value) {
    std::size_t length = 0;  // a setting is a few characters long
    while (value[length] != '\0') ++length;
    return Answer(value, length, query);
  }
  std::string scratch;
  const std::string& text = FromCurrentLocale(kSettingNames[index].type, scratch);
  Answer(text.c_str(), text.size(), query);
}

}  // namespace

namespace {

// The setting that a query asks for, or -1 with its error set when
// GetLocaleInfoA refuses it.
int CheckedSetting(LCID locale, QV_LOCALE_QUERY& query) {
  if ((locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT) || query.size < 0 ||
      (query.size > 0 && !query.data)) {
    query.error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  const int index = SettingOf(query.type & ~LOCALE_NOUSEROVERRIDE);
  if (index < 0) query.error = ERROR_INVALID_FLAGS;
  return index;
}

}  // namespace

void qv_GetLocaleInfosA(LCID locale, QV_LOCALE_QUERY* queries, int count) {
  bool any = false;
  for (int i = 0; i < count; ++i) {
    queries[i].length = 0;
    queries[i].error = 0;
    if (CheckedSetting(locale, queries[i]) >= 0) any = true;
  }
  if (!any) return;
  const char* values[kSettings] = {};
  if (!controlsInUse.load(std::memory_order_acquire)) {
    FromEnvironment(values);
    for (int i = 0; i < count; ++i) {
      if (queries[i].error != 0) continue;
      const int index = SettingOf(queries[i].type & ~LOCALE_NOUSEROVERRIDE);
      AnswerUncontrolled(index, values[index], queries[i]);
    }
    return;
  }
  std::lock_guard<std::mutex> guard(ControlMutex());
  FromEnvironment(values);
  for (int i = 0; i < count; ++i) {
    QV_LOCALE_QUERY& query = queries[i];
    if (query.error != 0) continue;
    const int index = SettingOf(query.type & ~LOCALE_NOUSEROVERRIDE);
    const auto found = Settings().find(kSettingNames[index].type);
    if (found != Settings().end() && found->second.failure != 0) {
      query.error = found->second.failure;
    } else if (found != Settings().end() && found->second.hasValue) {
      Answer(found->second.value.c_str(), found->second.value.size(), query);
    } else {
      AnswerUncontrolled(index, values[index], query);
    }
  }
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  QV_LOCALE_QUERY query = {type, data, size, 0, 0};
  qv_GetLocaleInfosA(locale, &query, 1);
  if (query.length <= 0) SetLastError(query.error);
  return query.length;
}
namespace qv_platform_testing {

std::string PictureOfFormat(const char* format) { return ::PictureOfFormat(format); }

void SetLocaleInfo(LCTYPE type, const char* value) {
  std::lock_guard<std::mutex> guard(ControlMutex());
  Setting& setting = Settings()[type];
  setting.hasValue = value != nullptr;
  setting.value = value ? value : "";
  controlsInUse.store(true, std::memory_order_release);
}

void FailLocaleInfo(LCTYPE type, DWORD error) {
  std::lock_guard<std::mutex> guard(ControlMutex());
  Settings()[type].failure = error;
  controlsInUse.store(true, std::memory_order_release);
}

void ResetLocaleInfo() {
  std::lock_guard<std::mutex> guard(ControlMutex());
  Settings().clear();
  controlsInUse.store(false, std::memory_order_release);
}

ScopedLocaleInfo::ScopedLocaleInfo(LCTYPE type, const char* value)
    : type_(type), hadValue_(false), previous_(nullptr) {
  {
    std::lock_guard<std::mutex> guard(ControlMutex());
    const auto found = Settings().find(type);
    if (found != Settings().end() && found->second.hasValue) {
      hadValue_ = true;
      previous_ = strdup(found->second.value.c_str());
    }
  }
  SetLocaleInfo(type, value);
}

ScopedLocaleInfo::~ScopedLocaleInfo() {
  SetLocaleInfo(type_, hadValue_ ? previous_ : nullptr);
  std::free(previous_);
}

}  // namespace qv_platform_testing
