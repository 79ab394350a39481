// Registry files for the benchmarks: a number of keys, flat (siblings below
// one key) or nested (three levels of up to 100 keys below it), each with one
// 32-bit value, every key's section headed with its whole path as the
// Windows registry editor exports it.
#pragma once

#include <cstdio>
#include <string>

namespace qv::bench {

struct BenchRegistry {
  std::string text;
  std::string middleKey;    // a key halfway through the file, below HKEY_LOCAL_MACHINE
  std::size_t digitOffset;  // the last digit of the first key's value, for a change of one byte
};

inline std::string BenchKeyPath(int index, bool nested) {
  char path[64];
  if (nested) {
    std::snprintf(path, sizeof path, "Software\\Bench\\D%02d\\D%02d\\K%02d", index / 10000,
                  index / 100 % 100, index % 100);
  } else {
    std::snprintf(path, sizeof path, "Software\\Bench\\Key%06d", index);
  }
  return path;
}

// The file of `keys` keys; `extra` (whole sections) goes halfway through.
inline BenchRegistry MakeBenchRegistry(int keys, bool nested, const std::string& extra = "") {
  BenchRegistry registry;
  registry.text = "Windows Registry Editor Version 5.00\n\n";
  registry.text.reserve(static_cast<std::size_t>(keys) * 72 + extra.size() + 64);
  for (int i = 0; i < keys; ++i) {
    if (i == keys / 2) {
      registry.text += extra;
      registry.middleKey = BenchKeyPath(i, nested);
    }
    char value[40];
    std::snprintf(value, sizeof value, "]\n\"Value\"=dword:%08x\n\n", static_cast<unsigned>(i));
    registry.text += "[HKEY_LOCAL_MACHINE\\" + BenchKeyPath(i, nested) + value;
    if (i == 0) registry.digitOffset = registry.text.size() - 3;
  }
  return registry;
}

}  // namespace qv::bench
