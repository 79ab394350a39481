// The times of the log's entries, for --since: an entry's time text read back
// with the patterns the library writes it with (the user's short date, a blank,
// the user's time with three decimals of the second after the seconds), and a
// time given on the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace qv::eventlog {

// A local time as the log shows it (no zone), in an order that sorts in time.
struct TimeKey {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator<(const TimeKey& other) const {
    return std::tie(year, month, day, hour, minute, second, millisecond) <
           std::tie(other.year, other.month, other.day, other.hour, other.minute, other.second,
                    other.millisecond);
  }
};

class TimeReader {
 public:
  // The patterns of the user's settings, as the library writes with them; the
  // reader must run with the writer's settings (user, machine).
  static TimeReader FromUserSettings();
  // Patterns in the C runtime's strftime form (as the library converts the
  // user's pictures: %d %m %y %Y %H %I %M %S %p %b %B %a %A, "#" for no
  // leading zero) and the decimal separator.
  TimeReader(std::string datePattern, std::string timePattern, std::string decimalSeparator);

  // The time of an entry's time text (unescaped); nothing when the text does
  // not follow the patterns (an empty time, a text cut at its field's width).
  std::optional<TimeKey> read(std::string_view text) const;

  // A time given by a user: YYYY-MM-DD, optionally followed by a blank or T
  // and HH:MM, HH:MM:SS or HH:MM:SS.fff; else a text in the log's own form.
  std::optional<TimeKey> readGiven(std::string_view text) const;

 private:
  std::string pattern_;  // date, blank, time; the fraction as %f after %S
  std::string separator_;
};

}  // namespace qv::eventlog
