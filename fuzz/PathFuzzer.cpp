// The path functions on arbitrary text: JoinPath, FileNamePart and
// IsAbsolutePath as pure functions, and CreateDirectories inside a sandbox
// folder. Properties:
//   - FileNamePart gives a suffix of the path without a backslash, and the
//     path is its folder part followed by it;
//   - JoinPath gives an absolute name unchanged, and otherwise the folder and
//     the name with exactly one backslash between them;
//   - CreateDirectories throws only the library's documented kinds, creates
//     nothing outside the sandbox, and after a normal return the folder part
//     exists as a folder.
// The text is UTF-16 units taken either from the bytes in pairs or from a
// small alphabet of the characters that matter to paths.
#include "FuzzCheck.h"

#include "osdep/Exception.h"
#include "osdep/TaskString.h"
#include "osdep/path.h"
#include "platform/linux/paths.h"
#include "platform/win32.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

using qv::brel::WString;

std::filesystem::path gSandbox;

const char16_t kAlphabet[] = u"\\\\\\:.aZc/ \u00e9\u20ac";

std::u16string Text(FuzzedDataProvider& input, bool fromAlphabet, std::size_t maxUnits) {
  std::u16string text;
  while (text.size() < maxUnits && input.remaining_bytes() > 0) {
    if (fromAlphabet) {
      const auto pick = input.ConsumeIntegral<std::uint8_t>();
      if (pick == 0xFF) break;
      text.push_back(kAlphabet[pick % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)]);
    } else {
      const auto unit = input.ConsumeIntegral<std::uint16_t>();
      if (unit == 0) break;
      text.push_back(unit);
    }
  }
  return text;
}

WString Wide(const std::u16string& text) {
  WString wide;
  for (char16_t c : text) wide.append(1, static_cast<WCHAR>(c));
  return wide;
}

std::u16string Units(const WString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), text.length());
}

void CheckPureFunctions(const std::u16string& path, const std::u16string& other) {
  const WString wide = Wide(path);
  const std::u16string name = Units(qv::brel::osdep::FileNamePart(wide));
  FUZZ_CHECK(name.find(u'\\') == std::u16string::npos, "file name part holds a backslash");
  FUZZ_CHECK(name.size() <= path.size() && path.compare(path.size() - name.size(), name.size(), name) == 0,
             "file name part is not a suffix");
  if (!name.empty() && name.size() < path.size())
    FUZZ_CHECK(path[path.size() - name.size() - 1] == u'\\', "file name part does not follow a backslash");

  const WString folder = Wide(other);
  const std::u16string joined = Units(qv::brel::osdep::JoinPath(folder, wide));
  if (qv::brel::osdep::IsAbsolutePath(wide.c_str()) || other.empty()) {
    FUZZ_CHECK(joined == path, "an absolute name or empty folder changed");
  } else if (other.back() == u'\\') {
    FUZZ_CHECK(joined == other + path, "folder ending in a backslash");
  } else {
    FUZZ_CHECK(joined == other + u'\\' + path, "one backslash between folder and name");
  }
  FUZZ_CHECK(!qv::brel::osdep::IsAbsolutePath(nullptr), "null is not absolute");
}

// Every entry below the sandbox, and the sandbox's parent holding nothing new.
std::size_t CountOutsideSandbox() {
  std::size_t strays = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(gSandbox.parent_path(), error))
    if (entry.path() != gSandbox) ++strays;
  return strays;
}

void CheckCreateDirectories(std::u16string relative) {
  // A forward slash is a separator of the file system below the layer; inside
  // a Windows name it could reach out of the sandbox, so it is replaced.
  for (char16_t& c : relative)
    if (c == u'/') c = u'_';
  std::u16string path;
  for (char c : qv_platform_internal::WindowsFormOf(gSandbox.string())) path.push_back(static_cast<char16_t>(c));
  path += u'\\';
  path += relative;
  const WString wide = Wide(path);
  const std::size_t straysBefore = CountOutsideSandbox();
  bool returned = false;
  try {
    qv::brel::osdep::CreateDirectories(wide.c_str());
    returned = true;
  } catch (const qv::brel::exception::InvalidArgument&) {
  } catch (const qv::brel::exception::ObjectAlreadyExists&) {
  } catch (const qv::brel::exception::AccessDenied&) {
  }
  FUZZ_CHECK(CountOutsideSandbox() == straysBefore, "something was created beside the sandbox");
  if (returned) {
    std::u16string folderPart = path.substr(0, path.rfind(u'\\') + 1);
    FUZZ_CHECK(GetFileAttributesW(Wide(folderPart).c_str()) != INVALID_FILE_ATTRIBUTES &&
                   (GetFileAttributesW(Wide(folderPart).c_str()) & FILE_ATTRIBUTE_DIRECTORY),
               "the folder part does not exist after a normal return");
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(gSandbox, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // /dev/shm/qv-fuzz-path-<pid>/sandbox: the parent holds only the sandbox.
  const std::filesystem::path base =
      std::filesystem::path("/dev/shm") / ("qv-fuzz-path-" + std::to_string(getpid()));
  gSandbox = base / "sandbox";
  std::filesystem::create_directories(gSandbox);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gSandbox.parent_path(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fromAlphabet = input.ConsumeBool();
  const bool create = input.ConsumeBool();
  const std::u16string first = Text(input, fromAlphabet, 200);
  const std::u16string second = Text(input, fromAlphabet, 200);
  CheckPureFunctions(first, second);
  CheckPureFunctions(second, first);
  if (create) CheckCreateDirectories(first.substr(0, 60));
  return 0;
}
