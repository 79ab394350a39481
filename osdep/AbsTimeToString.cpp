#include "osdep/AbsTimeToString.h"

#include "osdep/Exception.h"
#include "osdep/ProcessLocks.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\AbsTimeToString";

// Appends the pattern code of a run of n picture letters; nothing for a run
// length without one.
void AppendPictureRun(std::string& pattern, char letter, std::size_t n) {
  static const struct {
    char letter;
    const char* codes[4];
  } kCodes[] = {
      {'d', {"%#d", "%d", "%a", "%A"}}, {'M', {"%#m", "%m", "%b", "%B"}},
      {'y', {"%#y", "%y", nullptr, "%Y"}}, {'H', {"%#H", "%H", nullptr, nullptr}},
      {'h', {"%#I", "%I", nullptr, nullptr}}, {'m', {"%#M", "%M", nullptr, nullptr}},
      {'s', {"%#S", "%S", nullptr, nullptr}}, {'t', {"%p", "%p", nullptr, nullptr}},
  };
  if (n < 1 || n > 4) return;
  for (const auto& entry : kCodes) {
    if (entry.letter == letter) {
      if (entry.codes[n - 1]) pattern += entry.codes[n - 1];
      return;
    }
  }
}

// A character copied from the picture: '%' is doubled so that it reaches the
// text as itself and is not read as a conversion.
void AppendLiteral(std::string& pattern, char ch) {
  if (ch == '%') pattern += '%';
  pattern += ch;
}

WString Join(const WString& first, const WString& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  WString joined(first);
  joined.append(1, WCHAR(' '));
  joined.append(second);
  return joined;
}

// The decimal separator followed by number in decimal, padded with zeros to
// digits places.
WString FractionText(std::uint64_t number, std::uint32_t digits) {
  std::string decimal = std::to_string(number);
  if (decimal.size() < digits) decimal.insert(0, digits - decimal.size(), '0');
  WString text = GetDecimalSeparator();
  for (char ch : decimal) text.append(1, static_cast<WCHAR>(ch));
  return text;
}

// The calendar fields of a FILETIME count; OutOfRange when it has none or its
// year has more than four digits.
void ToSystemTime(const FILETIME& fileTime, SYSTEMTIME& systemTime) {
  if (!FileTimeToSystemTime(&fileTime, &systemTime)) QV_THROW_AT(exception::OutOfRange(), 144);
  if (systemTime.wYear >= 10000) QV_THROW_AT(exception::OutOfRange(), 149);
}

// The time's 100-ns count since 1601 (to the nearest tick) as a FILETIME;
// false when the count does not fit 64 bits, since the cut count would be a
// different time.
bool ToFileTime(const AbsTime& time, FILETIME& fileTime) {
  std::int32_t status = AbsTime::kNoError;
  const std::int64_t ticks =
      time.countSinceEpoch(AbsTime::kEpoch1601, AbsTime::kFileTimeTick, AbsTime::kToNearestEven, &status);
  const std::uint64_t bits = static_cast<std::uint64_t>(ticks);
  fileTime.dwLowDateTime = static_cast<DWORD>(bits);
  fileTime.dwHighDateTime = static_cast<DWORD>(bits >> 32);
  return status == AbsTime::kNoError;
}

// Formats pattern with the C runtime's strftime. The pattern is formatted
// behind one leading character, so that an answer of 0 can only mean that the
// buffer is too small (or that the runtime refused the pattern); the buffer
// then grows.
WString Format(const WString& pattern, const struct tm& broken) {
  const AString narrow(pattern);
  std::string marked = "x";
  marked.append(narrow.c_str(), narrow.length());
  std::vector<char> buffer(512);
  for (;;) {
    errno = 0;
    const std::size_t length = qv_ms_strftime(buffer.data(), buffer.size(), marked.c_str(), &broken);
    if (length > 0) return WString(buffer.data() + 1);
    if (errno == EINVAL || buffer.size() >= (std::size_t{1} << 24)) return WString();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

namespace {

// The strftime pattern of a locale picture, in the picture's own bytes.
std::string PicturePattern(const char* picture, std::int32_t length) {
  const std::size_t limit = length < 0 ? 0 : static_cast<std::size_t>(length);
  std::string pattern;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < limit ? picture[k] : '\0'; };
  while (at(i) != '\0') {
    const char ch = at(i);
    if (ch == '\'') {
      ++i;
      while (at(i) != '\0' && at(i) != '\'') AppendLiteral(pattern, at(i++));
      if (at(i) == '\'') ++i;
    } else if (std::strchr("HMdhmsty", ch)) {
      std::size_t n = 0;
      while (at(i) == ch) {
        ++n;
        ++i;
      }
      AppendPictureRun(pattern, ch, n);
    } else if (ch == 'g') {
      ++i;
    } else {
      AppendLiteral(pattern, ch);
      ++i;
    }
  }
  return pattern;
}

// Text of ASCII characters only is the same in the ANSI code page and in
// UTF-16, so the time text can be made in narrow text without converting
// patterns to UTF-16 and back; other text takes the general path.
bool IsAscii(const char* text, std::size_t length) {
  unsigned char any = 0;  // without an early exit, so that the loop runs on whole vectors
  for (std::size_t i = 0; i < length; ++i) any |= static_cast<unsigned char>(text[i]);
  return any < 0x80;
}

bool AsciiOf(const WCHAR* text, std::string& out) {
  out.clear();
  for (const WCHAR* p = text; *p; ++p) {
    if (*p >= 0x80) return false;
    out += static_cast<char>(*p);
  }
  return true;
}

std::string JoinNarrow(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + ' ' + second;
}

// The time's fraction of a second in digits decimal places, rounded to
// nearest. A fraction that rounds up to a whole second gives 0 and moves the
// time to the next whole second; its fraction is dropped, so that no later
// rounding of the time to a tick carries a second time. The largest whole
// second has no next one; it has no calendar form either, so the conversion
// that follows refuses it.
std::uint64_t RoundedFraction(AbsTime& time, std::uint32_t digits) {
  double scale = 1.0;
  for (std::uint32_t i = 0; i < digits; ++i) scale *= 10.0;
  const double x = time.fractionOfSecond() * scale + 0.5;
  if (x < scale) return static_cast<std::uint64_t>(x);
  const std::int64_t whole = time.wholeSeconds();
  time = AbsTime::FromParts(whole == INT64_MAX ? whole : whole + 1, 0);
  return 0;
}

// The fraction's digits, as InsertFraction makes them.
void FractionDigits(AbsTime& time, std::uint32_t digits, char* out) {
  // At most three digits: the number is below 1000.
  const std::uint32_t number = static_cast<std::uint32_t>(RoundedFraction(time, digits));
  const char all[3] = {static_cast<char>('0' + number / 100), static_cast<char>('0' + number / 10 % 10),
                       static_cast<char>('0' + number % 10)};
  std::memcpy(out, all + (3 - digits), digits);
}

// InsertFraction on a narrow pattern, with the separator given and zeros in
// place of the digits; the offset of each run of digits goes to `at`.
void InsertFractionPlaces(std::string& pattern, std::uint32_t digits, const char* separator,
                          std::vector<std::size_t>& at) {
  const std::string fraction = separator + std::string(digits, '0');
  const std::size_t separatorLength = std::strlen(separator);
  std::string result;
  result.reserve(pattern.size() + 2 * fraction.size());
  const std::size_t n = pattern.size();
  for (std::size_t i = 0; i < n; ++i) {
    result += pattern[i];
    if (pattern[i] != '%' || i + 1 >= n) continue;
    if (pattern[i + 1] == '%') {
      result += pattern[++i];
    } else if (pattern[i + 1] == 'S' || (pattern[i + 1] == '#' && i + 2 < n && pattern[i + 2] == 'S')) {
      if (pattern[i + 1] == '#') result += pattern[++i];
      result += pattern[++i];
      at.push_back(result.size() + separatorLength);
      result += fraction;
    }
  }
  pattern.swap(result);
}

// Narrow time text as strftime made it, in a buffer of its own.
struct NarrowText {
  char small[512];
  std::vector<char> large;
  const char* text = "";
  std::size_t length = 0;
};

// strftime of a marked narrow pattern (a leading character, then the
// pattern), as Format does it; empty text when the runtime refuses it.
void FormatNarrow(const char* marked, const struct tm& broken, NarrowText& out) {
  char* buffer = out.small;
  std::size_t size = sizeof out.small;
  for (;;) {
    errno = 0;
    const std::size_t length = qv_ms_strftime(buffer, size, marked, &broken);
    if (length > 0) {
      out.text = buffer + 1;
      out.length = length - 1;
      return;
    }
    if (errno == EINVAL || size >= (std::size_t{1} << 24)) return;
    out.large.resize(size * 2);
    buffer = out.large.data();
    size = out.large.size();
  }
}

// The text in UTF-16: ASCII text is the same in every code page, so it
// widens unit for unit, straight into the string's block; other text is
// converted from the ANSI code page.
WString Widened(const NarrowText& narrow) {
  WString text(static_cast<WString::size_type>(narrow.length), WCHAR(0));
  WCHAR* units = text.begin();
  unsigned char any = 0;
  for (std::size_t i = 0; i < narrow.length; ++i) {
    const unsigned char unit = static_cast<unsigned char>(narrow.text[i]);
    any |= unit;
    units[i] = unit;
  }
  if (any >= 0x80) text = WString(narrow.text);
  return text;
}

// What the narrow path made of its last inputs, per thread: the pictures or
// patterns as given, suffix, digits and order, the date and time patterns
// they give, and, for the separator last used, the marked pattern (a leading
// character, then the pattern) with zeros where the fraction's digits go.
// Only pure work on the inputs is kept: the settings themselves are read at
// every call, and whatever differs from the last call is made again.
struct NarrowMemo {
  bool filled = false;
  std::string dateSource;
  std::string timeSource;
  std::string suffix;
  std::uint32_t digits = 0;
  bool timeFirst = false;
  std::uint32_t flags = 0;  // FlagsOf: whether date and time are pictures, and timeFirst

  std::string date;   // the patterns before the fraction is inserted
  std::string clock;
  bool fraction = false;  // digits are shown: the separator is needed

  bool built = false;
  std::string separator;
  std::string marked;
  std::vector<std::size_t> fractionAt;
};

// A pattern, picture or suffix of one call: text passed in, or a picture as
// the locale answered it.
struct Source {
  const WCHAR* given;
  const char* answer;
  std::size_t length;  // of answer
};

// Whether source holds the text of kept, which is ASCII.
bool Same(const std::string& kept, const Source& source) {
  if (!source.given)
    return source.length == kept.size() && std::memcmp(source.answer, kept.data(), kept.size()) == 0;
  const std::size_t n = kept.size();
  std::size_t i = 0;
  for (; source.given[i] != 0; ++i)
    if (i >= n || source.given[i] != static_cast<unsigned char>(kept[i])) return false;
  return i == n;
}

// The text of source in out; false when it is not ASCII.
bool AsciiCopy(const Source& source, std::string& out) {
  if (source.given) return AsciiOf(source.given, out);
  if (!IsAscii(source.answer, source.length)) return false;
  out.assign(source.answer, source.length);
  return true;
}

// The inputs of one call.
struct NarrowInputs {
  Source date;
  Source time;
  Source suffix;
  bool datePicture;
  bool timePicture;
  std::uint32_t digits;
  bool timeFirst;
  // The three flags above, a bit each, compared at once.
  std::uint32_t flags;
};

std::uint32_t FlagsOf(bool datePicture, bool timePicture, bool timeFirst) {
  return (datePicture ? 1u : 0u) | (timePicture ? 2u : 0u) | (timeFirst ? 4u : 0u);
}

bool SameInputs(const NarrowMemo& memo, const NarrowInputs& in) {
  return memo.filled && memo.flags == in.flags && memo.digits == in.digits &&
         Same(memo.dateSource, in.date) && Same(memo.timeSource, in.time) &&
         Same(memo.suffix, in.suffix);
}

// The pattern of a picture or of a pattern as given.
std::string PatternOf(const std::string& source, bool picture) {
  return picture ? PicturePattern(source.c_str(), static_cast<std::int32_t>(source.size()) + 1)
                 : source;
}

// Makes the memo of the inputs; false, with the memo as it was, when one of
// them is not ASCII.
bool Remember(NarrowMemo& memo, const NarrowInputs& in) {
  std::string dateSource, timeSource, suffix;
  if (!AsciiCopy(in.date, dateSource) || !AsciiCopy(in.time, timeSource) ||
      !AsciiCopy(in.suffix, suffix))
    return false;
  memo.filled = false;
  memo.digits = in.digits;
  memo.timeFirst = in.timeFirst;
  memo.flags = in.flags;
  memo.date = PatternOf(dateSource, in.datePicture);
  memo.clock = PatternOf(timeSource, in.timePicture);
  if (!suffix.empty() && !memo.clock.empty()) {
    memo.clock += ' ';
    memo.clock += suffix;
  }
  memo.dateSource.swap(dateSource);
  memo.timeSource.swap(timeSource);
  memo.suffix.swap(suffix);
  memo.fraction = in.digits > 0 && !memo.clock.empty();
  memo.built = false;
  memo.filled = true;
  return true;
}

// The marked pattern of the remembered patterns with the separator given.
void Build(NarrowMemo& memo, const char* separator) {
  std::string clock = memo.clock;
  memo.fractionAt.clear();
  if (memo.fraction) InsertFractionPlaces(clock, memo.digits, separator, memo.fractionAt);
  const std::string& date = memo.date;
  const bool clockAfterDate = !memo.timeFirst && !date.empty() && !clock.empty();
  const std::size_t shift = 1 + (clockAfterDate ? date.size() + 1 : 0);
  for (std::size_t& at : memo.fractionAt) at += shift;
  memo.marked = "x";
  memo.marked += memo.timeFirst ? JoinNarrow(clock, date) : JoinNarrow(date, clock);
  memo.separator = separator;
  memo.built = true;
}

}  // namespace

WString ConvertLocalePicture(const char* picture, std::int32_t length) {
  return WString(PicturePattern(picture, length).c_str());
}

WString GetDecimalSeparator() {
  char separator[5];
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
  if (length <= 0) QV_THROW_AT(WinError(), 184);
  return WString(separator);
}

void InsertFraction(WString& pattern, AbsTime& time, std::uint32_t digits) {
  if (digits == 0) return;
  if (digits > 18) digits = 18;
  const WString fraction = FractionText(RoundedFraction(time, digits), digits);

  WString result;
  const WCHAR* p = pattern.c_str();
  const std::uint32_t n = pattern.length();
  for (std::uint32_t i = 0; i < n; ++i) {
    result.append(1, p[i]);
    if (p[i] != '%' || i + 1 >= n) continue;
    if (p[i + 1] == '%') {
      // A literal percent sign: the S after it is text.
      result.append(1, p[++i]);
    } else if (p[i + 1] == 'S' || (p[i + 1] == '#' && i + 2 < n && p[i + 2] == 'S')) {
      if (p[i + 1] == '#') result.append(1, p[++i]);
      result.append(1, p[++i]);
      result.append(fraction);
    }
  }
  pattern = result;
}

void SystemTimeToTm(const SYSTEMTIME& st, struct tm& out) {
  static const int kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int year = st.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int month = st.wMonth >= 1 && st.wMonth <= 12 ? st.wMonth : 1;
  std::memset(&out, 0, sizeof out);
  out.tm_sec = st.wSecond;
  out.tm_min = st.wMinute;
  out.tm_hour = st.wHour;
  out.tm_mday = st.wDay;
  out.tm_mon = st.wMonth - 1;
  out.tm_year = year - 1900;
  out.tm_wday = st.wDayOfWeek;
  out.tm_yday = kDaysBeforeMonth[month - 1] + st.wDay - 1 + (leap && month > 2 ? 1 : 0);
  out.tm_isdst = -1;
}

void UtcTm(const AbsTime& time, struct tm& out) {
  FILETIME fileTime;
  if (!ToFileTime(time, fileTime)) QV_THROW_AT(exception::OutOfRange(), 144);
  SYSTEMTIME systemTime;
  ToSystemTime(fileTime, systemTime);
  SystemTimeToTm(systemTime, out);
}

void FileTimeLocalTm(const AbsTime& time, struct tm& out) {
  FILETIME fileTime, localTime;
  if (!ToFileTime(time, fileTime) || !FileTimeToLocalFileTime(&fileTime, &localTime))
    QV_THROW_AT(exception::OutOfRange(), 164);
  SYSTEMTIME systemTime;
  ToSystemTime(localTime, systemTime);
  SystemTimeToTm(systemTime, out);
}

void LocalTm(const AbsTime& time, struct tm& out, bool noDigits) {
  try {
    LockGuard guard(TimeLock());
    std::int32_t status = AbsTime::kNoError;
    AbsTime since1970(time);
    since1970.shiftEpoch(AbsTime::kToEpoch, AbsTime::kEpoch1970, &status);
    const std::int32_t seconds = since1970.count32(
        AbsTime::kSecond, noDigits ? AbsTime::kToNearestEven : AbsTime::kTowardZero, &status);
    // A count that does not fit 32 bits would be another time: the FILETIME
    // conversion takes it, as it takes a time that localtime refuses.
    if (status != AbsTime::kNoError) QV_THROW_AT(exception::OutOfRange(), 374);
    const time_t count = seconds;
    const struct tm* local = qv_ms_localtime(&count);
    if (!local) QV_THROW_AT(exception::OutOfRange(), 374);
    out = *local;
  } catch (const exception::OutOfRange&) {
    FileTimeLocalTm(time, out);
  }
}

namespace {

// A stretch of calls that leave the environment as it is
// (platform/steadyenvironment.h), ended however the scope is left.
class SteadyEnvironment {
 public:
  SteadyEnvironment() { qv_BeginSteadyEnvironment(); }
  ~SteadyEnvironment() { qv_EndSteadyEnvironment(); }
  SteadyEnvironment(const SteadyEnvironment&) = delete;
  SteadyEnvironment& operator=(const SteadyEnvironment&) = delete;
};

// What AbsTimeToString does after its argument checks, in narrow text: the date
// and time patterns (given, or made of the locale's pictures), the suffix
// after the time pattern, the fraction's digits after its seconds, the two
// joined in the order asked, the calendar fields of the time in the mode
// asked, and the formatting. Taken when every pattern, picture, suffix and the
// separator are ASCII; false, before anything is converted or thrown, when one
// is not or a locale query fails (the general path then repeats the queries
// and reports the failure). The settings that the general path would query
// are read at every call, all three in one request (which leaves the last
// error alone, so that a separator that the pattern turns out not to need
// leaves no trace); the pattern made of them is made again whenever one
// differs.
bool AsciiTimeText(AbsTime time, const WCHAR* datePattern, const WCHAR* timePattern,
                   std::uint32_t digits, std::int32_t mode, bool timeFirst, const WCHAR* suffix,
                   NarrowText& text) {
  // The call changes nothing in the environment between reading the settings
  // and converting to local time, so the layer may look at it once for both.
  const SteadyEnvironment steady;
  // The settings that this call needs, read together.
  char datePicture[512];
  char timePicture[512];
  char separator[5];
  QV_LOCALE_QUERY queries[3];
  int count = 0;
  const auto ask = [&queries, &count](LCTYPE type, char* buffer, int size) {
    queries[count] = {type, buffer, size, 0, 0};
    return &queries[count++];
  };
  QV_LOCALE_QUERY* dateQuery =
      datePattern ? nullptr : ask(LOCALE_SSHORTDATE, datePicture, sizeof datePicture);
  QV_LOCALE_QUERY* timeQuery =
      timePattern ? nullptr : ask(LOCALE_STIMEFORMAT, timePicture, sizeof timePicture);
  QV_LOCALE_QUERY* separatorQuery =
      digits > 0 ? ask(LOCALE_SDECIMAL, separator, sizeof separator) : nullptr;
  if (count > 0) qv_GetLocaleInfosA(LOCALE_USER_DEFAULT, queries, count);
  if ((dateQuery && dateQuery->length <= 0) || (timeQuery && timeQuery->length <= 0)) return false;

  // Each answer holds its terminator.
  const NarrowInputs in = {
      dateQuery ? Source{nullptr, datePicture, static_cast<std::size_t>(dateQuery->length - 1)}
                : Source{datePattern, nullptr, 0},
      timeQuery ? Source{nullptr, timePicture, static_cast<std::size_t>(timeQuery->length - 1)}
                : Source{timePattern, nullptr, 0},
      Source{suffix ? suffix : QV_W(""), nullptr, 0},
      dateQuery != nullptr,
      timeQuery != nullptr,
      digits,
      timeFirst,
      FlagsOf(dateQuery != nullptr, timeQuery != nullptr, timeFirst),
  };
  thread_local NarrowMemo memo;
  if (!SameInputs(memo, in) && !Remember(memo, in)) return false;

  if (memo.fraction) {
    if (separatorQuery->length <= 0) return false;
    const std::size_t separatorLength = static_cast<std::size_t>(separatorQuery->length - 1);
    if (!memo.built || memo.separator.size() != separatorLength ||
        std::memcmp(memo.separator.data(), separator, separatorLength) != 0) {
      if (!IsAscii(separator, separatorLength)) return false;
      Build(memo, separator);
    }
    char fraction[3];
    FractionDigits(time, digits, fraction);
    for (std::size_t at : memo.fractionAt) std::memcpy(&memo.marked[at], fraction, digits);
  } else if (!memo.built) {
    Build(memo, "");
  }

  struct tm broken;
  switch (mode) {
    case kUtcTime: UtcTm(time, broken); break;
    case kFileTimeLocal: FileTimeLocalTm(time, broken); break;
    default: LocalTm(time, broken, digits == 0); break;
  }
  FormatNarrow(memo.marked.c_str(), broken, text);
  return true;
}

}  // namespace

WString AbsTimeToString(AbsTime time, const WCHAR* datePattern, const WCHAR* timePattern,
                        std::uint32_t digits, std::int32_t mode, bool timeFirst,
                        const WCHAR* suffix) {
  if (digits > 3) QV_THROW_AT(exception::InvalidArgument(), 508);
  if (time == AbsTime::kNoTime) return WString();
  {
    NarrowText text;
    if (AsciiTimeText(time, datePattern, timePattern, digits, mode, timeFirst, suffix, text))
      return Widened(text);
  }
  const WString date = datePattern ? WString(datePattern) : GetSystemDateFormat();
  WString clock = timePattern ? WString(timePattern) : GetSystemTimeFormat();
  if (suffix && *suffix && !clock.empty()) {
    clock.append(1, WCHAR(' '));
    clock.append(suffix);
  }
  if (digits > 0 && !clock.empty()) InsertFraction(clock, time, digits);
  const WString pattern = timeFirst ? Join(clock, date) : Join(date, clock);

  struct tm broken;
  switch (mode) {
    case kUtcTime: UtcTm(time, broken); break;
    case kFileTimeLocal: FileTimeLocalTm(time, broken); break;
    default: LocalTm(time, broken, digits == 0); break;
  }
  return Format(pattern, broken);
}

std::size_t AbsTimeToNarrowString(AbsTime time, const WCHAR* datePattern, const WCHAR* timePattern,
                                  std::uint32_t digits, std::int32_t mode, bool timeFirst,
                                  const WCHAR* suffix, char* buffer, std::size_t size) {
  NarrowText narrow;
  AString general;
  const char* text = narrow.text;
  std::size_t length = 0;
  if (digits <= 3 && time != AbsTime::kNoTime &&
      AsciiTimeText(time, datePattern, timePattern, digits, mode, timeFirst, suffix, narrow)) {
    text = narrow.text;
    length = narrow.length;
  } else {
    general = AString(AbsTimeToString(time, datePattern, timePattern, digits, mode, timeFirst, suffix));
    text = general.c_str();
    length = general.length();
  }
  const std::size_t copied = std::min(length, size - 1);
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return length;
}

}  // namespace qv::brel::osdep
