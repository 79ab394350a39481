// The registry file reader of the platform layer on arbitrary file content:
// the file is parsed by opening keys and reading values through the registry
// functions, then changed by storing one value, then (when the input carries
// a script) changed by a run of edits. Properties:
//   - opening and reading never fail other than with a registry error code;
//   - a value's size query and its read agree, a short buffer gives
//     ERROR_MORE_DATA with the size needed and nothing is written past the
//     buffer;
//   - a stored value reads back, and every line of the file that does not
//     concern the stored value is still there, in order (a last line without
//     a line end may get one); the lines of the value replaced, its
//     continuation lines with it, are the ones that may go; a change that is
//     refused leaves the file's bytes as they were;
//   - each edit (string, binary and 32-bit values set, values and keys
//     deleted, keys created) answers as a model of the registry says, and a
//     fresh parse of the file it wrote holds exactly what the model holds:
//     the file as it was read, with the edits made.
//
// Input: a byte of flags (1: store the value, 2: run the script), then the
// file; with flag 2 the input's last byte counts the script's bytes before it.
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "platform/linux/text.h"
#include "platform/win32.h"
#include "support/RegistrySnapshot.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    // Lines are compared without their line ends: the last line, when it has
    // none, gets one when a line is added after it.
    std::string line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool EndsWithBackslash(const std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return end > 0 && line[end - 1] == '\\';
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
      for (std::size_t i = 0; i < old.size(); ++i) {
        const std::string& line = old[i];
        if (Mentions(line, "qvfuzzwrite") || Mentions(line, "\"v\"")) {
          // A replaced value's continuation lines go with it.
          while (i + 1 < old.size() && EndsWithBackslash(old[i])) ++i;
          continue;
        }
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

// ---------------------------------------------------------------------------
// Edits checked against a model

using qv_test::RegistrySnapshot;
using Bytes = RegistrySnapshot::Bytes;

const char* const kSubKeys[] = {"", "k", "K\\x", "k\\y", "\xC3\xA9"};
const char* const kNames[] = {"v", "V", "", "a\"b\\", "\xC3\xA9t\xC3\xA9", "@", "x y", "l\nb"};

std::vector<std::string> KeyNames(const char* subKey) {
  std::vector<std::string> names = {"HKEY_LOCAL_MACHINE", "Software", "QvFuzzWrite"};
  std::string part;
  for (const char* c = subKey;; ++c) {
    if (*c == '\\' || *c == '\0') {
      if (!part.empty()) names.push_back(part);
      part.clear();
      if (*c == '\0') break;
    } else {
      part.push_back(*c);
    }
  }
  return names;
}

// Takes the next byte of the script (0 past its end).
struct Script {
  const std::string& bytes;
  std::size_t at = 0;
  unsigned next() { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : 0; }
  std::string take(std::size_t n) {
    std::string out;
    while (n-- > 0 && at < bytes.size()) out.push_back(bytes[at++]);
    return out;
  }
};

// One edit: what it answers and what it leaves, as the model says.
void EditOnce(HKEY base, Script& script, RegistrySnapshot& model) {
  const unsigned op = script.next();
  const char* subKey = kSubKeys[(op >> 3) % 5];
  const char* name = kNames[script.next() % 8];
  const std::vector<std::string> keyNames = KeyNames(subKey);
  const std::string key = RegistrySnapshot::PathOf(keyNames);
  const bool keyExists = model.keys.count(key) != 0;
  const bool lineBreak = std::strchr(name, '\n') != nullptr;
  LSTATUS expected = ERROR_SUCCESS;
  LSTATUS status = ERROR_SUCCESS;
  const unsigned kind = op % 8;
  if (kind == 4) {  // create the key
    HKEY made = nullptr;
    status = RegCreateKeyExA(base, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
    if (made) RegCloseKey(made);
    for (std::size_t n = 1; n <= keyNames.size(); ++n)
      model.keys[RegistrySnapshot::PathOf(std::vector<std::string>(keyNames.begin(), keyNames.begin() + n))];
  } else if (kind == 5) {  // delete the key, one that has no sub-keys
    if (!*subKey) return;  // the key the edits are made in stays
    bool children = false;
    for (const auto& entry : model.keys)
      children = children || entry.first.compare(0, key.size() + 1, key + "\\") == 0;
    expected = !keyExists ? ERROR_FILE_NOT_FOUND : children ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
    status = RegDeleteKeyA(base, subKey);
    if (expected == ERROR_SUCCESS) model.keys.erase(key);
  } else {  // a value of the key
    HKEY opened = nullptr;
    const LSTATUS open = RegOpenKeyExA(base, subKey, 0, KEY_ALL_ACCESS, &opened);
    FUZZ_CHECK(open == (keyExists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND), "open [%s]: %ld", subKey,
               static_cast<long>(open));
    if (!opened) return;
    const std::string folded = RegistrySnapshot::Fold(name);
    RegistrySnapshot::Values& values = model.keys[key];
    if (kind == 3) {
      expected = lineBreak ? ERROR_INVALID_PARAMETER
                 : values.count(folded) ? ERROR_SUCCESS
                                        : ERROR_FILE_NOT_FOUND;
      status = RegDeleteValueA(opened, name);
      if (expected == ERROR_SUCCESS) values.erase(folded);
    } else {
      const DWORD types[] = {REG_SZ, REG_BINARY, REG_DWORD, 0, 0, 0, REG_EXPAND_SZ, REG_MULTI_SZ};
      const DWORD type = types[kind];
      std::string data = type == REG_DWORD ? script.take(4) : script.take(script.next() % 24);
      if (qv_platform_internal::registry::IsStringType(type)) data.push_back('\0');
      Bytes stored(data.begin(), data.end());
      if (qv_platform_internal::registry::IsStringType(type)) {
        std::u16string units;
        qv_platform_internal::AnsiToUtf16(data.data(), data.size(), units);
        stored = qv_platform_internal::registry::Utf16LeBytes(units);
      }
      expected = lineBreak ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
      status = RegSetValueExA(opened, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size()));
      if (expected == ERROR_SUCCESS) values[folded] = {type, stored};
    }
    RegCloseKey(opened);
  }
  FUZZ_CHECK(status == expected, "edit %u of [%s] \"%s\": %ld, the model says %ld", kind, subKey, name,
             static_cast<long>(status), static_cast<long>(expected));
  const RegistrySnapshot written = RegistrySnapshot::Of(ReadFile());
  FUZZ_CHECK(written == model, "edit %u of [%s] \"%s\": the file holds other than what was written: %s",
             kind, subKey, name, RegistrySnapshot::Difference(written, model).c_str());
}

void CheckEdits(const std::string& script) {
  HKEY base = nullptr;
  const LSTATUS made = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QvFuzzWrite", 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &base, nullptr);
  FUZZ_CHECK(made == ERROR_SUCCESS, "the key of the edits: %ld", static_cast<long>(made));
  RegistrySnapshot model = RegistrySnapshot::Of(ReadFile());
  Script ops{script};
  for (int edit = 0; edit < 16 && ops.at < script.size(); ++edit) EditOnce(base, ops, model);
  RegCloseKey(base);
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
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string script;
  if ((data[0] & 2) != 0 && !text.empty()) {
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(text.back()), text.size() - 1);
    text.pop_back();
    script = text.substr(text.size() - n);
    text.resize(text.size() - n);
  }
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
  if (!script.empty()) CheckEdits(script);
  return 0;
}
