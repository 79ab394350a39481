#include "TimeText.h"

#include "osdep/AbsTimeToString.h"
#include "osdep/TaskString.h"
#include "platform/win32.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <vector>

namespace qv::eventlog {

namespace {

// Two-digit years as Windows reads them by default: 50 to 99 are 1950 to 1999.
constexpr int kTwoDigitYearMax = 2049;

// The C runtime's text of one conversion for a broken-down time.
std::string Formatted(const char* conversion, const std::tm& broken) {
  char text[128];
  const std::size_t n = qv_ms_strftime(text, sizeof text, conversion, &broken);
  return std::string(text, n);
}

bool StartsWithFolded(std::string_view text, const std::string& word) {
  if (word.empty() || text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

// The index of the longest of names that text starts with, or -1.
int Name(std::string_view& text, const std::vector<std::string>& names) {
  int best = -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (StartsWithFolded(text, names[i]) && (best < 0 || names[i].size() > names[best].size()))
      best = static_cast<int>(i);
  if (best >= 0) text.remove_prefix(names[best].size());
  return best;
}

std::vector<std::string> Names(const char* conversion, int count, int std::tm::*field) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::tm broken{};
    broken.tm_year = 100;
    broken.tm_mday = 1;
    broken.*field = i;
    names.push_back(Formatted(conversion, broken));
  }
  return names;
}

// Up to most decimal digits; false when there is none.
bool Number(std::string_view& text, std::size_t most, int& value) {
  std::size_t n = 0;
  value = 0;
  while (n < most && n < text.size() && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
  text.remove_prefix(n);
  return n > 0;
}

std::string Narrow(const brel::WString& wide) { return brel::AString(wide).c_str(); }

}  // namespace

TimeReader TimeReader::FromUserSettings() {
  return TimeReader(Narrow(brel::osdep::GetSystemDateFormat()), Narrow(brel::osdep::GetSystemTimeFormat()),
                    Narrow(brel::osdep::GetDecimalSeparator()));
}

TimeReader::TimeReader(std::string datePattern, std::string timePattern, std::string decimalSeparator)
    : separator_(std::move(decimalSeparator)) {
  // The fraction follows every seconds conversion of the time pattern.
  std::string clock;
  for (std::size_t i = 0; i < timePattern.size(); ++i) {
    clock += timePattern[i];
    if (timePattern[i] != '%' || i + 1 >= timePattern.size()) continue;
    if (timePattern[i + 1] == '#' && i + 2 < timePattern.size()) clock += timePattern[++i];
    clock += timePattern[++i];
    if (clock.back() == 'S') clock += "%f";
  }
  pattern_ = datePattern.empty() || clock.empty() ? datePattern + clock : datePattern + " " + clock;
}

std::optional<TimeKey> TimeReader::read(std::string_view text) const {
  static const std::vector<std::string> months = Names("%b", 12, &std::tm::tm_mon);
  static const std::vector<std::string> longMonths = Names("%B", 12, &std::tm::tm_mon);
  static const std::vector<std::string> days = Names("%a", 7, &std::tm::tm_wday);
  static const std::vector<std::string> longDays = Names("%A", 7, &std::tm::tm_wday);
  static const std::vector<std::string> halves = [] {
    std::tm morning{}, afternoon{};
    afternoon.tm_hour = 12;
    return std::vector<std::string>{Formatted("%p", morning), Formatted("%p", afternoon)};
  }();

  TimeKey key;
  int half = -1;
  int value = 0;
  bool ok = true;
  for (std::size_t i = 0; ok && i < pattern_.size(); ++i) {
    if (pattern_[i] != '%' || i + 1 >= pattern_.size()) {
      ok = !text.empty() && text.front() == pattern_[i];
      if (ok) text.remove_prefix(1);
      continue;
    }
    char conversion = pattern_[++i];
    if (conversion == '#' && i + 1 < pattern_.size()) conversion = pattern_[++i];
    switch (conversion) {
      case 'd': ok = Number(text, 2, key.day); break;
      case 'm': ok = Number(text, 2, key.month); break;
      case 'Y': ok = Number(text, 4, key.year); break;
      case 'y':
        ok = Number(text, 2, value);
        key.year = 2000 + value > kTwoDigitYearMax ? 1900 + value : 2000 + value;
        break;
      case 'H': ok = Number(text, 2, key.hour); break;
      case 'I': ok = Number(text, 2, key.hour) && key.hour >= 1 && key.hour <= 12; break;
      case 'M': ok = Number(text, 2, key.minute); break;
      case 'S': ok = Number(text, 2, key.second); break;
      case 'f':
        ok = text.substr(0, separator_.size()) == separator_;
        if (ok) text.remove_prefix(separator_.size());
        ok = ok && text.size() >= 3 && Number(text, 3, key.millisecond);
        break;
      case 'p': half = Name(text, halves); ok = half >= 0; break;
      case 'b': ok = (key.month = Name(text, months) + 1) > 0; break;
      case 'B': ok = (key.month = Name(text, longMonths) + 1) > 0; break;
      case 'a': ok = Name(text, days) >= 0; break;
      case 'A': ok = Name(text, longDays) >= 0; break;
      case '%': ok = !text.empty() && text.front() == '%'; if (ok) text.remove_prefix(1); break;
      default: ok = false;
    }
  }
  if (!ok || !text.empty()) return std::nullopt;
  if (half >= 0) key.hour = key.hour % 12 + 12 * half;
  return key;
}

std::optional<TimeKey> TimeReader::readGiven(std::string_view text) const {
  std::string_view rest = text;
  TimeKey key;
  const auto expect = [&rest](char c) {
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
  };
  bool ok = Number(rest, 4, key.year) && expect('-') && Number(rest, 2, key.month) && expect('-') &&
            Number(rest, 2, key.day);
  if (ok && !rest.empty()) {
    ok = (expect(' ') || expect('T')) && Number(rest, 2, key.hour) && expect(':') && Number(rest, 2, key.minute);
    if (ok && !rest.empty()) ok = expect(':') && Number(rest, 2, key.second);
    if (ok && !rest.empty()) {
      // Decimals of the second: the first three count.
      ok = expect('.');
      int scale = 100;
      while (ok && !rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
        key.millisecond += (rest.front() - '0') * scale;
        scale /= 10;
        rest.remove_prefix(1);
      }
    }
  }
  if (ok && rest.empty() && key.month >= 1 && key.month <= 12 && key.day >= 1 && key.day <= 31 && key.hour < 24 &&
      key.minute < 60 && key.second < 61)
    return key;
  return read(text);
}

}  // namespace qv::eventlog
