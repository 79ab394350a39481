// The registry file reader of the platform layer on arbitrary file content:
// the file is parsed by opening keys and reading values through the registry
// functions, then changed by storing one value. Properties:
//   - opening and reading never fail other than with a registry error code;
//   - a value's size query and its read agree, a short buffer gives
//     ERROR_MORE_DATA with the size needed and nothing is written past the
//     buffer;
//   - a stored value reads back, and every line of the file that does not
//     concern the stored value is still there, in order (its line end may
//     become the one the file uses); a change that is refused leaves the
//     file's bytes as they were.
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "platform/win32.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string gFolder;
std::string gFile;

constexpr BYTE kSentinel = 0xA5;
constexpr DWORD kGuard = 16;

std::string ReadFile() { return ReadWholeFile(gFile); }

void WriteFile(const std::string& bytes) { WriteWholeFile(gFile, bytes); }

// The text between the first '[' and the next ']' or line end, without a
// leading hive name: a key the file may hold.
std::string FirstKey(const std::string& text) {
  const std::size_t open = text.find('[');
  if (open == std::string::npos) return "Software\\Quorvane\\Common\\Brel Shared";
  std::size_t close = text.find_first_of("]\r\n", open);
  if (close == std::string::npos) close = text.size();
  std::string key = text.substr(open + 1, close - open - 1);
  const std::size_t slash = key.find('\\');
  return slash == std::string::npos ? "" : key.substr(slash + 1);
}

// The first quoted name, or empty for the default value.
std::string FirstName(const std::string& text) {
  const std::size_t open = text.find('"');
  if (open == std::string::npos) return "";
  const std::size_t close = text.find('"', open + 1);
  return close == std::string::npos ? "" : text.substr(open + 1, close - open - 1);
}

void CheckValue(HKEY key, const std::string& name) {
  DWORD type = 0xdeadbeef;
  DWORD size = 0;
  const LSTATUS query = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (query != ERROR_SUCCESS) {
    FUZZ_CHECK(query == ERROR_FILE_NOT_FOUND || query == ERROR_INVALID_PARAMETER,
               "size query: error %ld", static_cast<long>(query));
    return;
  }
  FUZZ_CHECK(size < (1u << 24), "size %u for a value of a small file", size);
  std::vector<BYTE> buffer(size + kGuard, kSentinel);
  DWORD got = size;
  DWORD type2 = 0xdeadbeef;
  const LSTATUS read = RegQueryValueExA(key, name.c_str(), nullptr, &type2, buffer.data(), &got);
  FUZZ_CHECK(read == ERROR_SUCCESS && type2 == type && got <= size, "read after size query: %ld, %u of %u",
             static_cast<long>(read), got, size);
  for (DWORD i = size; i < size + kGuard; ++i) FUZZ_CHECK(buffer[i] == kSentinel, "guard byte %u written", i);
  if (size > 0) {
    std::vector<BYTE> shortBuffer(size + kGuard, kSentinel);
    DWORD shortSize = size - 1;
    const LSTATUS refused = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, shortBuffer.data(), &shortSize);
    if (got == size) {
      FUZZ_CHECK(refused == ERROR_MORE_DATA && shortSize == size, "short buffer: %ld, size %u",
                 static_cast<long>(refused), shortSize);
    }
    for (DWORD i = size - 1; i < size + kGuard; ++i)
      FUZZ_CHECK(shortBuffer[i] == kSentinel, "short buffer: byte %u written", i);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Line ends are compared without their carriage return: a change writes
    // every line with the line end that the file uses.
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool Mentions(const std::string& line, const char* word) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(word) != std::string::npos;
}

void CheckChange(const std::string& before) {
  HKEY key = nullptr;
  LSTATUS created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QvFuzzWrite", 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (created != ERROR_SUCCESS) {
    FUZZ_CHECK(ReadFile() == before, "a refused key creation changed the file (error %ld)",
               static_cast<long>(created));
    return;
  }
  const DWORD value = 0x12345678;
  const LSTATUS set = RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                     sizeof value);
  const std::string after = ReadFile();
  if (set == ERROR_SUCCESS) {
    DWORD back = 0, size = sizeof back, type = 0;
    FUZZ_CHECK(RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(&back), &size) ==
                       ERROR_SUCCESS &&
                   type == REG_DWORD && back == value,
               "the stored value does not read back");
    // Files in UTF-16 are compared as the reader sees them only when UTF-8.
    const bool utf16 = before.size() >= 2 && static_cast<unsigned char>(before[0]) == 0xFF &&
                       static_cast<unsigned char>(before[1]) == 0xFE;
    if (!utf16) {
      const std::vector<std::string> old = Lines(before);
      const std::vector<std::string> now = Lines(after);
      std::size_t at = 0;
      for (const std::string& line : old) {
        if (Mentions(line, "qvfuzzwrite") || Mentions(line, "\"v\"")) continue;
        while (at < now.size() && now[at] != line) ++at;
        FUZZ_CHECK(at < now.size(), "line dropped by a change: [%s]", line.c_str());
        ++at;
      }
    }
  } else {
    FUZZ_CHECK(after == before, "a refused change altered the file (error %ld)", static_cast<long>(set));
  }
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFolder = "/dev/shm/qv-fuzz-registry-" + std::to_string(getpid());
  std::filesystem::create_directories(gFolder);
  gFile = gFolder + "/registry.reg";
  setenv("QV_REGISTRY", gFile.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool change = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  WriteFile(text);

  const std::string keys[] = {FirstKey(text), "Software\\Quorvane\\Common\\Brel Shared", ""};
  for (const std::string& name : keys) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
      FUZZ_CHECK(opened == ERROR_FILE_NOT_FOUND || opened == ERROR_BADDB || opened == ERROR_CANTREAD ||
                     opened == ERROR_INVALID_PARAMETER || opened == ERROR_BAD_PATHNAME,
                 "open \"%s\": error %ld", name.c_str(), static_cast<long>(opened));
      continue;
    }
    CheckValue(key, FirstName(text));
    CheckValue(key, "ShowReleaseAsserts");
    CheckValue(key, "");
    RegCloseKey(key);
  }
  if (change) CheckChange(ReadFile());
  return 0;
}
