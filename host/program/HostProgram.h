// The qv-dialog-host program: reads the variable, loads the page's library,
// and shows the dialog, applies it headless or saves a picture of it.
#pragma once

namespace qv::host {

// Exit statuses: 0 done, 1 the page or the program failed, 2 bad command line
// or bad variable file (nothing was changed).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

int RunHostProgram(int argc, char** argv);

}  // namespace qv::host
