// Opening an event log file of arbitrary content, then adding entries. The
// content is either the input's bytes as they are, or a log built from the
// input's numbers (row count, counters, entries, marker) and then damaged at
// input-chosen bytes, so that the fuzzer reaches the rebuilding paths as well
// as the parsing. Properties, checked with the independent layout checker:
//   - the file opens, ends at the size of the requested row count, and what
//     the log writes itself is exact: the counters after an entry, and the
//     newest row, which holds the last entry added;
//   - an exact log stays exact through opening and entries, and a file whose
//     layout is sound keeps it (a file whose counters agree with its size is
//     taken as it is, its rows unread);
//   - a file that already was a well-formed log of that row count is used as
//     it is; one of another row count keeps its newest entries, in order;
//   - opening the result again changes no byte when it is exact.
#include "support/EventLogChecker.h"
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "osdep/TaskString.h"
#include "platform/linux/paths.h"
#include "platform/testing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

using qv::brel::WString;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;
namespace check = eventlog_check;

std::string gFolder;
std::string gFile;
WString gPath;

std::string ReadFile() { return ReadWholeFile(gFile); }

void WriteFile(const std::string& bytes) { WriteWholeFile(gFile, bytes); }

// A row with a blank time, line 7, and text as its module and description.
std::string RowBytes(bool marked, const std::string& priority, const std::string& text) {
  return eventlog_layout::RowText({"", priority, text, "7", text}, marked);
}

// A log from the input's numbers, then damaged.
std::string BuiltFile(FuzzedDataProvider& input) {
  const auto capacity = input.ConsumeIntegralInRange<std::uint32_t>(0, 24);
  const auto count = input.ConsumeIntegralInRange<std::uint32_t>(0, 26);
  const auto current = input.ConsumeIntegralInRange<std::uint32_t>(0, 26);
  const auto marker = input.ConsumeIntegralInRange<std::uint32_t>(0, 26);
  const auto filled = input.ConsumeIntegral<std::uint32_t>();  // a bit per row: holds an entry
  std::string file = eventlog_layout::CounterText(count) + eventlog_layout::CounterText(current) +
                     eventlog_layout::CounterText(capacity) + eventlog_layout::Header();
  for (std::uint32_t k = 1; k <= capacity; ++k) {
    const bool holds = (filled >> (k % 32)) & 1;
    file += RowBytes(k == marker, holds ? "1000" : "", holds ? "entry " + std::to_string(k) : "");
  }
  file += eventlog_layout::kFooter;
  const int damages = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < damages && !file.empty(); ++i) {
    const auto at = input.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1);
    file[at] = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
  }
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: file.resize(input.ConsumeIntegralInRange<std::size_t>(0, file.size())); break;
    case 1: file += input.ConsumeRandomLengthString(700); break;
    default: break;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  qv_platform_testing::SetLocaleInfo(LOCALE_SSHORTDATE, "yyyy-MM-dd");
  qv_platform_testing::SetLocaleInfo(LOCALE_STIMEFORMAT, "HH:mm:ss");
  qv_platform_testing::SetLocaleInfo(LOCALE_SDECIMAL, ".");
  gFolder = "/dev/shm/qv-fuzz-eventlog-" + std::to_string(getpid());
  std::filesystem::create_directories(gFolder);
  gFile = gFolder + "/log.html";
  gPath = WString(qv_platform_internal::WindowsFormOf(gFile).c_str());
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool built = input.ConsumeBool();
  const auto rows = input.ConsumeIntegralInRange<std::uint32_t>(0, 24);
  const int entries = input.ConsumeIntegralInRange<int>(0, 5);
  const auto minimum = input.ConsumeIntegralInRange<std::uint32_t>(0, 2);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> priorities;
  for (int i = 0; i < entries; ++i) {
    texts.push_back(input.ConsumeRandomLengthString(300).c_str());  // as the C text reads
    priorities.push_back(input.ConsumeIntegralInRange<std::uint32_t>(0, 3));
  }
  const std::string before = built ? BuiltFile(input) : input.ConsumeRemainingBytesAsString();
  WriteFile(before);
  if (std::getenv("QV_FUZZ_KEEP_INPUT")) {
    // For reading a failure: the file as it was given, beside the log.
    std::ofstream(gFolder + "/input.html", std::ios::binary).write(before.data(), static_cast<long>(before.size()));
  }

  check::Log original;
  const bool wasLog = check::Check(before, &original).empty();

  std::string opened;
  {
    InternalEventLog log(gPath, rows, minimum);
    FUZZ_CHECK(log.isOpen(), "the log did not open");
    opened = ReadFile();
    for (int i = 0; i < entries; ++i) {
      const AbsTime time = i % 2 ? AbsTime::kNoTime : AbsTime::FromParts(3029529600LL + i, 0);
      FUZZ_CHECK(log.addEvent(time, priorities[i], texts[i].c_str(), -i, texts[i].c_str()),
                 "entry %d was not written", i);
    }
  }
  // A log takes a file whose counters agree with each other and with its size
  // as it is, without reading its rows (a resize copies them byte for byte),
  // so damage elsewhere in such a file is kept, not made worse. Hence: an
  // exact log stays exact, a file whose layout is sound keeps it, and what
  // the log writes itself (the counters and the newest row) is exact.
  const auto strictest = [](const std::string& bytes) {
    for (check::Rules r : {check::Rules::Exact, check::Rules::Layout, check::Rules::Frame})
      if (check::Check(bytes, nullptr, r).empty()) return static_cast<int>(r);
    return 99;
  };
  const int given = strictest(before);
  const int layout = static_cast<int>(check::Rules::Layout);
  if (given <= layout) {
    FUZZ_CHECK(strictest(opened) <= given, "opening made the file less sound: %s",
               check::Check(opened, nullptr, static_cast<check::Rules>(given)).c_str());
  }
  const std::string after = ReadFile();
  FUZZ_CHECK(after.size() == check::FileSize(rows), "%zu bytes for %u rows", after.size(), rows);
  const int onOpening = strictest(opened);
  int written = 0;
  for (int i = 0; i < entries; ++i) written += priorities[i] >= minimum && rows > 0;
  check::Log log;
  if (onOpening <= layout || written > 0) {
    // Entries rewrite all three counters, so the frame is sound after them.
    const auto required = static_cast<check::Rules>(std::min(onOpening, static_cast<int>(check::Rules::Frame)));
    const std::string problem = check::Check(after, &log, required);
    FUZZ_CHECK(problem.empty(), "after the entries: %s", problem.c_str());
  } else if (!check::Check(after, &log, check::Rules::Frame).empty()) {
    log.capacity = rows;  // counters that the log took as they were; nothing more to compare
  }
  FUZZ_CHECK(log.capacity == rows, "%u rows instead of %u", log.capacity, rows);

  if (wasLog && original.capacity == rows) {
    FUZZ_CHECK(opened == before, "a well-formed log of the same size was changed on opening");
  } else if (wasLog) {
    // The newest entries survive the resize, oldest first.
    const std::vector<check::Row> old = check::OldestFirst(original);
    check::Log reopened;
    check::Check(opened, &reopened);
    const std::vector<check::Row> kept = check::OldestFirst(reopened);
    const std::size_t expected = std::min<std::size_t>(old.size(), rows);
    FUZZ_CHECK(kept.size() == expected, "%zu entries kept of %zu", kept.size(), old.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      FUZZ_CHECK(kept[i].description == old[old.size() - expected + i].description, "kept entry %zu differs", i);
  }

  // The newest row holds the last entry that was written.
  int last = -1;
  for (int i = 0; i < entries; ++i)
    if (priorities[i] >= minimum) last = i;
  if (last >= 0 && rows > 0 && !log.rows.empty()) {
    const check::Row& newest = log.rows[log.current - 1];
    FUZZ_CHECK(newest.marked, "the newest row is not marked");
    FUZZ_CHECK(newest.priority == std::to_string(priorities[last]), "newest priority [%s]",
               newest.priority.c_str());
    FUZZ_CHECK(newest.description == check::Shown(texts[last], 255), "newest description [%s] for [%s]",
               newest.description.c_str(), texts[last].c_str());
    FUZZ_CHECK(newest.module == check::Shown(texts[last], 255), "newest module [%s]", newest.module.c_str());
  }

  if (check::Check(after).empty()) {
    { InternalEventLog again(gPath, rows, 0); }
    FUZZ_CHECK(ReadFile() == after, "opening an exact log again changed it");
  }
  return 0;
}
