// qv-eventlog: the command-line reader of the internal event log, for the
// people who support the product. Its work lies here, apart from main, so
// that tests run it in their own process.
#pragma once

#include "EntryPrinter.h"

#include <atomic>
#include <string>
#include <vector>

namespace qv::eventlog {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;  // --check: the file is a damaged log
constexpr int kExitRefused = 2;  // bad arguments, no event log, or a file that cannot be read

// Runs qv-eventlog with the arguments (without the program's name). Entries go
// to out, messages to err. --follow runs until stop is set (forever when there
// is none).
int RunEventLogTool(const std::vector<std::string>& arguments, Sink& out, Sink& err,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace qv::eventlog
