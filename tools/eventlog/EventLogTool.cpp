#include "EventLogTool.h"

#include "EventLogReader.h"
#include "LogFile.h"
#include "TimeText.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

namespace qv::eventlog {

namespace {

const char kUsage[] =
    "usage: qv-eventlog [--newest N] [--since TIME] [--grep TEXT] [--json | --csv] [--follow] FILE\n"
    "       qv-eventlog --check FILE\n"
    "\n"
    "Prints the entries of an internal event log, oldest first, one a line: time,\n"
    "priority, module, line and description.\n"
    "\n"
    "  --newest N     only the newest N entries (of those --since and --grep leave)\n"
    "  --since TIME   only entries at or after TIME, in the log's local time:\n"
    "                 YYYY-MM-DD[ HH:MM[:SS[.fff]]], or a time as the log shows it\n"
    "  --grep TEXT    only entries whose module or description contains TEXT\n"
    "  --json         one JSON object a line\n"
    "  --csv          comma-separated values with a heading\n"
    "  --follow       keep printing entries as they are written (until interrupted)\n"
    "  --interval MS  how often --follow looks at the log's counters (default 500)\n"
    "  --check        say whether FILE holds a valid ring, and what is wrong if not\n"
    "\n"
    "Exit status: 0 done; 1 FILE is a damaged event log (--check); 2 bad arguments,\n"
    "FILE is no event log, or FILE cannot be read.\n";

// The bytes of a counter block: the three counters.
constexpr std::size_t kCountersSize = 54;

struct Options {
  std::string file;
  bool check = false;
  bool follow = false;
  Format format = Format::Text;
  std::optional<std::size_t> newest;
  std::optional<std::string> since;
  std::optional<std::string> grep;
  int intervalMs = 500;
};

class Failure : public std::exception {
 public:
  Failure(int status, std::string message) : status_(status), message_(std::move(message)) {}
  int status() const { return status_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int status_;
  std::string message_;
};

bool Count(const std::string& text, long long most, long long& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::atoll(text.c_str());
  return value <= most;
}

Options Parse(const std::vector<std::string>& arguments, bool& help) {
  Options options;
  int formats = 0;
  const auto value = [&](std::size_t& i) -> const std::string& {
    if (i + 1 >= arguments.size()) throw Failure(kExitRefused, arguments[i] + " needs a value\n" + kUsage);
    return arguments[++i];
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    long long number = 0;
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--check") {
      options.check = true;
    } else if (a == "--follow") {
      options.follow = true;
    } else if (a == "--json") {
      options.format = Format::Json;
      ++formats;
    } else if (a == "--csv") {
      options.format = Format::Csv;
      ++formats;
    } else if (a == "--newest") {
      if (!Count(value(i), 99999, number))
        throw Failure(kExitRefused, "--newest takes a number of entries from 0 to 99999, not \"" + arguments[i] + "\"");
      options.newest = static_cast<std::size_t>(number);
    } else if (a == "--since") {
      options.since = value(i);
    } else if (a == "--grep") {
      options.grep = value(i);
    } else if (a == "--interval") {
      if (!Count(value(i), 3600000, number) || number < 10)
        throw Failure(kExitRefused, "--interval takes 10 to 3600000 milliseconds, not \"" + arguments[i] + "\"");
      options.intervalMs = static_cast<int>(number);
    } else if (a.size() > 1 && a[0] == '-') {
      throw Failure(kExitRefused, "unknown option " + a + "\n" + kUsage);
    } else if (options.file.empty()) {
      options.file = a;
    } else {
      throw Failure(kExitRefused, "one FILE only (" + options.file + ", " + a + ")\n" + kUsage);
    }
  }
  if (help) return options;
  if (options.file.empty()) throw Failure(kExitRefused, std::string("no FILE given\n") + kUsage);
  if (formats > 1) throw Failure(kExitRefused, "--json and --csv exclude each other");
  if (options.check && (options.follow || formats || options.newest || options.since || options.grep))
    throw Failure(kExitRefused, "--check takes no other option");
  return options;
}

// A whole log as read under its lock, and what it holds.
struct Snapshot {
  Bytes bytes;
  Examination exam;
};

Snapshot ReadWhole(LogFile& file) {
  Snapshot snapshot;
  {
    LockedLog locked(file);
    // One byte more than the largest log tells a larger file.
    const std::uint64_t size = file.size();
    const std::uint64_t limit = LargestLogSize() + 1;
    snapshot.bytes = file.read(0, static_cast<std::size_t>(size < limit ? size : limit));
  }
  snapshot.exam = Examine(snapshot.bytes.view());
  return snapshot;
}

// The entries the options select (--newest is applied by the caller).
class Selection {
 public:
  explicit Selection(const Options& options) : grep_(options.grep) {
    if (!options.since) return;
    try {
      times_ = TimeReader::FromUserSettings();
    } catch (const std::exception& failure) {
      throw Failure(kExitRefused, std::string("cannot read the user's date and time formats: ") + failure.what());
    }
    since_ = times_->readGiven(*options.since);
    if (!since_)
      throw Failure(kExitRefused, "--since takes YYYY-MM-DD[ HH:MM[:SS[.fff]]] or a time as the log shows it, not \"" +
                                      *options.since + "\"");
  }

  bool takes(const Entry& entry) {
    if (grep_ && !Contains(entry.module) && !Contains(entry.description)) return false;
    if (since_) {
      unescaped_.clear();
      Unescape(entry.time, unescaped_);
      const std::optional<TimeKey> time = times_->read(unescaped_);
      if (!time) {
        ++untimed_;
        return false;
      }
      if (*time < *since_) return false;
    }
    return true;
  }
  // Entries left out by --since because their time could not be read.
  std::size_t untimed() const { return untimed_; }

 private:
  bool Contains(std::string_view raw) {
    unescaped_.clear();
    decoded_.clear();
    Unescape(raw, unescaped_);
    AnsiToUtf8(unescaped_, decoded_);
    return decoded_.find(*grep_) != std::string::npos;
  }

  std::optional<std::string> grep_;
  std::optional<TimeReader> times_;
  std::optional<TimeKey> since_;
  std::string unescaped_, decoded_;
  std::size_t untimed_ = 0;
};

void Say(Sink& err, const std::string& line) { err.write("qv-eventlog: " + line + "\n"); }

int Check(const Options& options, const Snapshot& snapshot, Sink& out) {
  const Examination& exam = snapshot.exam;
  std::string text;
  if (exam.kind == Kind::Valid) {
    const bool wrapped = exam.count > 0 && exam.count == exam.rows;
    text = options.file + ": a valid event log: " + std::to_string(exam.rows) + " rows, " +
           std::to_string(exam.count) + (exam.count == 1 ? " entry" : " entries");
    if (exam.count > 0)
      text += ", the newest in row " + std::to_string(exam.current) + (wrapped ? " (the ring has wrapped)" : "");
    text += "\n";
  } else {
    text = options.file + ": a damaged event log:\n";
    for (const std::string& problem : exam.problems) text += "  " + problem + "\n";
    text += "The library's open " + exam.libraryOpen + ".\n";
  }
  out.write(text);
  return exam.kind == Kind::Valid ? kExitOk : kExitDamaged;
}

// Follows a log: at every interval the counters are read under the lock; when
// they (or the file at the path) changed, the entries after the newest one
// printed are printed. A ring that went round since is noticed because the
// newest printed entry's row holds another entry then.
class Follower {
 public:
  Follower(LogFile& file, const Options& options, Selection& selection, EntryPrinter& printer, Sink& err)
      : file_(file), options_(options), selection_(selection), printer_(printer), err_(err) {}

  void start(const Snapshot& snapshot) {
    remember(snapshot.exam, snapshot.exam.entries);
    size_ = snapshot.bytes.view().size();
  }

  void run(const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop && stop->load(); };
    while (!stopped()) {
      for (int waited = 0; waited < options_.intervalMs && !stopped(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stopped()) break;
      poll();
      printer_.flush();
    }
  }

 private:
  void remember(const Examination& exam, const std::vector<Entry>& entries) {
    count_ = exam.count;
    current_ = exam.current;
    rows_ = exam.rows;
    newestRow_ = entries.empty() ? 0 : entries.back().row;
    newest_ = entries.empty() ? std::string() : std::string(entries.back().content);
  }

  void print(const std::vector<Entry>& entries, std::size_t from) {
    for (std::size_t i = from; i < entries.size(); ++i)
      if (selection_.takes(entries[i])) printer_.print(entries[i]);
  }

  void poll() {
    std::int64_t count = 0, current = 0, rows = 0;
    std::uint64_t size = 0;
    bool reopened = false;
    {
      LockedLog locked(file_);
      reopened = locked.reopened();
      size = file_.size();
      const Bytes head = file_.read(0, kCountersSize);
      if (!ReadCounters(head.view(), count, current, rows)) count = current = rows = -1;
      if (!reopened && count == count_ && current == current_ && rows == rows_ && size == size_) return;
      size_ = size;
      if (!reopened && readNewRows(count, current, rows, size)) return;
    }
    readAll();
  }

  // The rows after the newest printed one, when the file and its row count
  // are the same and that row still holds the entry printed. Under the lock.
  bool readNewRows(std::int64_t count, std::int64_t current, std::int64_t rows, std::uint64_t size) {
    if (rows != rows_ || newestRow_ == 0 || !CountersDescribe(count, current, rows, size)) return false;
    const auto ring = static_cast<std::uint32_t>(rows);
    const std::uint32_t fresh = (static_cast<std::uint32_t>(current) + ring - newestRow_) % ring;
    if (fresh == 0) return false;
    // The newest printed row, then the new rows, in at most two pieces.
    std::vector<Bytes> pieces;
    std::vector<Entry> entries;
    std::uint32_t row = newestRow_;
    std::uint32_t left = fresh + 1;
    while (left > 0) {
      const std::uint32_t run = std::min(left, ring - row + 1);
      pieces.push_back(file_.read(FirstRowOffset() + (row - 1) * RowSize(), run * RowSize()));
      if (pieces.back().view().size() != run * RowSize()) return false;
      for (std::uint32_t i = 0; i < run; ++i) {
        Entry entry;
        const std::string_view bytes = pieces.back().view().substr(i * RowSize(), RowSize());
        if (RowEntry(bytes, row + i, entry)) entries.push_back(entry);
      }
      left -= run;
      row = 1;
    }
    if (entries.empty() || entries.front().row != newestRow_ || entries.front().content != newest_) return false;
    print(entries, 1);
    Examination exam;
    exam.count = count;
    exam.current = current;
    exam.rows = rows;
    remember(exam, entries);
    return true;
  }

  void readAll() {
    const Snapshot snapshot = ReadWhole(file_);
    const std::vector<Entry>& entries = snapshot.exam.entries;
    if (snapshot.exam.kind == Kind::NotALog) {
      if (!refused_) Say(err_, file_.path() + " is no event log now: " + snapshot.exam.notALog);
      refused_ = true;
      return;
    }
    refused_ = false;
    std::size_t from = 0;
    if (!newest_.empty()) {
      std::size_t i = entries.size();
      while (i > 0 && entries[i - 1].content != newest_) --i;
      if (i == 0 && !entries.empty())
        Say(err_, "entries were overwritten before they could be read; the log's entries follow");
      from = i;
    }
    print(entries, from);
    remember(snapshot.exam, entries);
    size_ = snapshot.bytes.view().size();
  }

  LogFile& file_;
  const Options& options_;
  Selection& selection_;
  EntryPrinter& printer_;
  Sink& err_;
  std::int64_t count_ = 0, current_ = 0, rows_ = 0;
  std::uint64_t size_ = 0;
  std::uint32_t newestRow_ = 0;
  std::string newest_;
  bool refused_ = false;
};

int Run(const Options& options, Sink& out, Sink& err, const std::atomic<bool>* stop) {
  LogFile file(options.file);
  const Snapshot snapshot = ReadWhole(file);
  const Examination& exam = snapshot.exam;
  if (exam.kind == Kind::NotALog)
    throw Failure(kExitRefused, options.file + " is not an internal event log: " + exam.notALog);
  if (options.check) return Check(options, snapshot, out);
  if (exam.kind == Kind::Damaged)
    Say(err, "warning: " + options.file + " is damaged (" + exam.problems.front() +
                 "); its entries follow as the library's open takes them (qv-eventlog --check tells more)");

  Selection selection(options);
  std::vector<const Entry*> chosen;
  for (const Entry& entry : exam.entries)
    if (selection.takes(entry)) chosen.push_back(&entry);
  const std::size_t skip = options.newest && *options.newest < chosen.size() ? chosen.size() - *options.newest : 0;
  EntryPrinter printer(options.format, out);
  for (std::size_t i = skip; i < chosen.size(); ++i) printer.print(*chosen[i]);
  printer.flush();
  if (selection.untimed() > 0)
    Say(err, std::to_string(selection.untimed()) + " entries whose time cannot be read were left out by --since");
  if (!options.follow) return kExitOk;

  Follower follower(file, options, selection, printer, err);
  follower.start(snapshot);
  follower.run(stop);
  return kExitOk;
}

}  // namespace

int RunEventLogTool(const std::vector<std::string>& arguments, Sink& out, Sink& err, const std::atomic<bool>* stop) {
  try {
    bool help = false;
    const Options options = Parse(arguments, help);
    if (help) {
      out.write(kUsage);
      return kExitOk;
    }
    return Run(options, out, err, stop);
  } catch (const Failure& failure) {
    Say(err, failure.what());
    return failure.status();
  } catch (const FileError& failure) {
    Say(err, failure.what());
    return kExitRefused;
  } catch (const std::bad_alloc&) {
    Say(err, "out of memory");
    return kExitRefused;
  }
}

}  // namespace qv::eventlog
