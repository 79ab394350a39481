// qv-eventlog's reading of an event log of arbitrary content: a log built from
// the input's numbers (row count, counters, entries with texts that hold
// markup, references and control characters, marker), then damaged at
// input-chosen bytes, cut or lengthened. Properties, against the tests'
// independent layout checker:
//   - reading never fails, and the entries are rows of the file, each once;
//   - a file that the checker finds exact is a valid ring to the reader, whose
//     entries are the checker's, oldest first;
//   - a file the reader calls valid has a sound layout to the checker;
//   - printed as text or JSON, every entry is one line.
#include "EntryPrinter.h"
#include "EventLogReader.h"
#include "FuzzCheck.h"
#include "support/EventLogChecker.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

namespace {

namespace layout = eventlog_layout;
using qv::eventlog::Examination;
using qv::eventlog::Kind;

std::string Text(FuzzedDataProvider& input, std::size_t most) {
  static const char* const kPieces[] = {"a", "&amp;", "&lt;", "<b>", "\"", "&", "\x1b", "\n", ",", " ", "\xc3\xa9",
                                        "\xff", "0", "-"};
  std::string text;
  const std::size_t pieces = input.ConsumeIntegralInRange<std::size_t>(0, 12);
  for (std::size_t i = 0; i < pieces && text.size() < most; ++i)
    text += kPieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
  return text.substr(0, most);
}

std::string Counter(FuzzedDataProvider& input, std::uint32_t fair) {
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return std::to_string(input.ConsumeIntegralInRange<int>(-3, 12));
    case 1: return "x" + std::to_string(fair);
    case 2: return "99999999999";
    default: return std::to_string(fair);
  }
}

std::string BuildLog(FuzzedDataProvider& input) {
  const auto rows = input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
  const auto count = input.ConsumeIntegralInRange<std::uint32_t>(0, rows);
  const std::uint32_t current = count == rows ? input.ConsumeIntegralInRange<std::uint32_t>(rows ? 1 : 0, rows) : count;
  std::string bytes = layout::kCounterOpen + layout::Padded(Counter(input, count), layout::kCounterWidth) +
                      layout::kCounterClose;
  bytes += layout::kCounterOpen + layout::Padded(Counter(input, current), layout::kCounterWidth) + layout::kCounterClose;
  bytes += layout::kCounterOpen + layout::Padded(Counter(input, rows), layout::kCounterWidth) + layout::kCounterClose;
  bytes += layout::Header();
  for (std::uint32_t row = 1; row <= rows; ++row) {
    layout::RowFields fields;
    if (row <= count || input.ConsumeIntegralInRange<int>(0, 7) == 0) {
      fields = {Text(input, 48), std::to_string(input.ConsumeIntegralInRange<int>(0, 1000)), Text(input, 255),
                std::to_string(input.ConsumeIntegralInRange<int>(-99, 999)), Text(input, 255)};
    }
    const bool marked = row == current ? input.ConsumeIntegralInRange<int>(0, 7) != 0
                                       : input.ConsumeIntegralInRange<int>(0, 15) == 0;
    bytes += layout::RowText(fields, marked);
  }
  bytes += layout::kFooter;
  // Damage: bytes changed, the file cut or lengthened.
  const auto changes = input.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < changes && !bytes.empty(); ++i)
    bytes[input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] = input.ConsumeIntegral<char>();
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size())); break;
    case 1: bytes += input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 700)); break;
    default: break;
  }
  return bytes;
}

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string bytes = input.ConsumeBool() ? BuildLog(input) : input.ConsumeRemainingBytesAsString();
  const Examination exam = qv::eventlog::Examine(bytes);

  std::set<std::uint32_t> rows;
  for (const auto& entry : exam.entries) {
    FUZZ_CHECK(entry.content.data() >= bytes.data() &&
                   entry.content.data() + entry.content.size() <= bytes.data() + bytes.size(),
               "entry of row %u outside the file", entry.row);
    FUZZ_CHECK(rows.insert(entry.row).second, "row %u read twice", entry.row);
  }
  FUZZ_CHECK((exam.kind == Kind::NotALog) == !exam.notALog.empty(), "kind and reason disagree");
  FUZZ_CHECK((exam.kind == Kind::Damaged) == !exam.problems.empty(), "kind and problems disagree");

  eventlog_check::Log checked;
  const std::string exact = eventlog_check::Check(bytes, &checked, eventlog_check::Rules::Exact);
  if (exact.empty()) {
    FUZZ_CHECK(exam.kind == Kind::Valid, "exact to the checker, but not valid: %s",
               exam.problems.empty() ? exam.notALog.c_str() : exam.problems.front().c_str());
    const auto oldestFirst = eventlog_check::OldestFirst(checked);
    FUZZ_CHECK(oldestFirst.size() == exam.entries.size(), "%zu entries, the checker reads %zu", exam.entries.size(),
               oldestFirst.size());
    for (std::size_t i = 0; i < oldestFirst.size(); ++i)
      FUZZ_CHECK(oldestFirst[i].description == exam.entries[i].description && oldestFirst[i].line == exam.entries[i].line,
                 "entry %zu differs from the checker's", i);
  }
  if (exam.kind == Kind::Valid) {
    const std::string layoutProblem = eventlog_check::Check(bytes, nullptr, eventlog_check::Rules::Layout);
    FUZZ_CHECK(layoutProblem.empty(), "valid to the reader, but the checker says: %s", layoutProblem.c_str());
  }

  for (const auto format : {qv::eventlog::Format::Text, qv::eventlog::Format::Json}) {
    qv::eventlog::StringSink out;
    {
      qv::eventlog::EntryPrinter printer(format, out);
      for (const auto& entry : exam.entries) printer.print(entry);
    }
    FUZZ_CHECK(Lines(out.text()) == exam.entries.size(), "%zu lines for %zu entries", Lines(out.text()),
               exam.entries.size());
  }
  return 0;
}
