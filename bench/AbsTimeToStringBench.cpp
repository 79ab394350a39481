// AbsTimeToString as the event log calls it (the user's date and time
// pictures, 3 decimal digits, local time), beside localtime_r and strftime of
// the same times with the same pattern; and, to show what the platform's
// own conversions take of it, beside the platform layer's localtime and
// strftime (the Microsoft runtime's, which the product calls) of the same
// times, the fraction's digits written into the pattern as the product
// writes them.
#include "osdep/AbsTime.h"
#include "osdep/AbsTimeToString.h"

#include "platform/win32.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <vector>

namespace {

using qv::brel::osdep::AbsTime;

// Seconds since 1970, from 2000 to 2030, with a fraction.
const std::vector<double>& Seconds1970() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(1970);
    std::uniform_real_distribution<double> recent(946684800.0, 1893456000.0);
    std::vector<double> v;
    for (int i = 0; i < 1024; ++i) v.push_back(recent(random));
    return v;
  }();
  return values;
}

void BM_AbsTimeToString(benchmark::State& state) {
  std::vector<AbsTime> times;
  for (double s : Seconds1970()) times.push_back(AbsTime::FromDouble(s - AbsTime::kSecondsFrom1970));
  std::size_t i = 0;
  for (auto _ : state) {
    const qv::brel::WString text =
        qv::brel::osdep::AbsTimeToString(times[i++ % times.size()], nullptr, nullptr, 3,
                                         qv::brel::osdep::kLocalTime, false, nullptr);
    benchmark::DoNotOptimize(text.c_str());
  }
}

// The pattern that the pictures M/d/yyyy and h:mm:ss tt give, in the C
// library's own flags.
void BM_LocaltimeStrftime(benchmark::State& state) {
  std::vector<time_t> times;
  for (double s : Seconds1970()) times.push_back(static_cast<time_t>(s));
  std::size_t i = 0;
  char text[512];
  for (auto _ : state) {
    struct tm broken;
    localtime_r(&times[i++ % times.size()], &broken);
    const std::size_t n = strftime(text, sizeof text, "%-m/%-d/%Y %-I:%M:%S.000 %p", &broken);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(text);
  }
}

void BM_LayerLocaltimeStrftime(benchmark::State& state) {
  std::vector<time_t> times;
  std::vector<int> milliseconds;
  for (double s : Seconds1970()) {
    times.push_back(static_cast<time_t>(s));
    milliseconds.push_back(static_cast<int>((s - static_cast<double>(times.back())) * 1000.0) % 1000);
  }
  std::size_t i = 0;
  char pattern[] = "x%#m/%#d/%Y %#I:%M:%S.000 %p";
  char* const digits = pattern + sizeof pattern - 1 - 6;  // the three zeros
  char text[512];
  for (auto _ : state) {
    const std::size_t k = i++ % times.size();
    digits[0] = static_cast<char>('0' + milliseconds[k] / 100);
    digits[1] = static_cast<char>('0' + milliseconds[k] / 10 % 10);
    digits[2] = static_cast<char>('0' + milliseconds[k] % 10);
    const struct tm* broken = qv_ms_localtime(&times[k]);
    const std::size_t n = qv_ms_strftime(text, sizeof text, pattern, broken);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

BENCHMARK(BM_AbsTimeToString);
BENCHMARK(BM_LocaltimeStrftime);
BENCHMARK(BM_LayerLocaltimeStrftime);
