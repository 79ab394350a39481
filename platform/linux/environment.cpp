// The environment variables of the layer's hot paths, each thread keeping
// where it found them (see environment.h).
#include "platform/linux/environment.h"
#include "platform/steadyenvironment.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace qv_environment {

namespace {

// Each variable's name with the '=' that ends it.
constexpr char kTimeZoneName[] = "TZ=";
constexpr char kShortDateName[] = "QV_LOCALE_SSHORTDATE=";
constexpr char kTimeFormatName[] = "QV_LOCALE_STIMEFORMAT=";
constexpr char kDecimalName[] = "QV_LOCALE_SDECIMAL=";
constexpr std::size_t kNameLength[kVariables] = {sizeof kTimeZoneName - 1, sizeof kShortDateName - 1,
                                                 sizeof kTimeFormatName - 1, sizeof kDecimalName - 1};

// Whether entry, which held the name of variable v when it was found, still
// does. The comparison reads as far as the name reaches, which the entry's
// string did.
template <std::size_t N>
bool Holds(const char* entry, const char (&name)[N]) {
  return std::memcmp(entry, name, N - 1) == 0;
}

bool StillNamed(const char* entry, int v) {
  switch (v) {
    case kTimeZone: return Holds(entry, kTimeZoneName);
    case kShortDate: return Holds(entry, kShortDateName);
    case kTimeFormat: return Holds(entry, kTimeFormatName);
    default: return Holds(entry, kDecimalName);
  }
}

// Whether entry starts with name; stops at the first character that differs,
// so a shorter entry is not read past its end.
bool StartsWith(const char* entry, const char* name) {
  for (std::size_t i = 0; name[i] != '\0'; ++i)
    if (entry[i] != name[i]) return false;
  return true;
}

// The variable whose name and '=' start entry, or -1. Most entries are
// passed over at their first letter.
int VariableOf(const char* entry) {
  switch (entry[0]) {
    case 'T': return StartsWith(entry, kTimeZoneName) ? kTimeZone : -1;
    case 'Q':
      if (StartsWith(entry, kShortDateName)) return kShortDate;
      if (StartsWith(entry, kTimeFormatName)) return kTimeFormat;
      if (StartsWith(entry, kDecimalName)) return kDecimal;
      return -1;
    default: return -1;
  }
}

struct View {
  bool filled = false;
  char** array = nullptr;
  std::vector<char*> entries;  // the array's pointers, without its terminator
  int at[kVariables] = {};     // the entry of each variable, or -1
  const char* values[kVariables] = {};
};

// Whether environ still holds the pointers kept. They are compared one by one
// from the first: an array that has become shorter differs at its terminator
// at the latest, so nothing past its end is read.
bool SameArray(const View& view) {
  char* const* const array = environ;
  if (array != view.array) return false;
  if (!array) return true;
  const std::size_t n = view.entries.size();
  char* const* const kept = view.entries.data();
  std::size_t i = 0;
  // Four at a time, each compared before the next is read.
  for (; i + 4 <= n; i += 4) {
    if (array[i] != kept[i] || array[i + 1] != kept[i + 1] || array[i + 2] != kept[i + 2] ||
        array[i + 3] != kept[i + 3])
      return false;
  }
  for (; i < n; ++i)
    if (array[i] != kept[i]) return false;
  return array[n] == nullptr;
}

// Finds the variables; keeps the array's pointers for the next lookups when
// there is memory for them, and otherwise searches again at the next.
void Search(View& view) {
  view.filled = false;
  view.array = environ;
  for (int v = 0; v < kVariables; ++v) view.at[v] = -1;
  std::size_t n = 0;
  for (; view.array && view.array[n] != nullptr; ++n) {
    const int v = VariableOf(view.array[n]);
    if (v >= 0 && view.at[v] < 0) view.at[v] = static_cast<int>(n);
  }
  for (int v = 0; v < kVariables; ++v)
    view.values[v] = view.at[v] < 0 ? nullptr : view.array[view.at[v]] + kNameLength[v];
  try {
    view.entries.assign(view.array, view.array + n);
    view.filled = true;
  } catch (const std::bad_alloc&) {
    view.entries.clear();
  }
}

// Whether every variable found still stands where it was found.
bool NamesHold(const View& view) {
  for (int v = 0; v < kVariables; ++v)
    if (view.at[v] >= 0 && !StillNamed(view.array[view.at[v]], v)) return false;
  return true;
}

// This thread's view, and how deep it is in stretches of a steady
// environment (platform/steadyenvironment.h) and whether it has looked at the
// environment in the current one.
struct ThreadState {
  View view;
  int steady = 0;
  bool checked = false;
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

}  // namespace

const char* const* Lookup() {
  ThreadState& state = State();
  View& view = state.view;
  if (state.steady > 0 && state.checked) return view.values;
  // An entry that is the same pointer in the same place has its value at the
  // same place in its text.
  if (!view.filled || !SameArray(view) || !NamesHold(view)) Search(view);
  state.checked = state.steady > 0 && view.filled;
  return view.values;
}

}  // namespace qv_environment

void qv_BeginSteadyEnvironment() {
  qv_environment::ThreadState& state = qv_environment::State();
  if (state.steady++ == 0) state.checked = false;
}

void qv_EndSteadyEnvironment() {
  qv_environment::ThreadState& state = qv_environment::State();
  if (state.steady > 0 && --state.steady == 0) state.checked = false;
}
