// SHGetFolderPathA of the Linux layer: the common application-data folder in
// Windows form, from QV_COMMON_APPDATA or /var/lib.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FolderCase {
  const char* what;
  const char* environment;  // QV_COMMON_APPDATA; null: unset
  int folder;
  DWORD flags;
  HRESULT result;
  const char* path;  // on success
};

class ShellFolder : public testing::TestWithParam<FolderCase> {
 protected:
  void TearDown() override { unsetenv("QV_COMMON_APPDATA"); }
};

TEST_P(ShellFolder, AnswersTheFolderInWindowsForm) {
  const FolderCase& c = GetParam();
  if (c.environment) {
    setenv("QV_COMMON_APPDATA", c.environment, 1);
  } else {
    unsetenv("QV_COMMON_APPDATA");
  }
  char buffer[MAX_PATH + 8];
  std::memset(buffer, 0x5A, sizeof buffer);
  const HRESULT result = SHGetFolderPathA(nullptr, c.folder, nullptr, c.flags, buffer);
  EXPECT_EQ(result, c.result) << c.what;
  if (SUCCEEDED(c.result)) {
    EXPECT_STREQ(buffer, c.path) << c.what;
  } else {
    EXPECT_EQ(buffer[0], '\0') << c.what << ": no folder is answered";
  }
  for (std::size_t i = MAX_PATH; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], 0x5A) << "written past MAX_PATH characters";
}

const std::string kLong = "/" + std::string(MAX_PATH, 'x');
const std::string kLongest = "/" + std::string(MAX_PATH - 4, 'x');  // Z: + 257 = 259 characters
const std::string kLongestWindows = "Z:\\" + std::string(MAX_PATH - 4, 'x');

const FolderCase kCases[] = {
    {"unset", nullptr, CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT, S_OK, "Z:\\var\\lib"},
    {"empty counts as unset", "", CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT, S_OK, "Z:\\var\\lib"},
    {"set", "/srv/common data", CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT, S_OK,
     "Z:\\srv\\common data"},
    {"repeated and trailing slashes", "/srv//data/", CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT,
     S_OK, "Z:\\srv\\data"},
    {"the root", "/", CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT, S_OK, "Z:\\"},
    {"with the create flag", "/srv", CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, SHGFP_TYPE_CURRENT,
     S_OK, "Z:\\srv"},
    {"the default ignores the setting", "/srv", CSIDL_COMMON_APPDATA, SHGFP_TYPE_DEFAULT, S_OK,
     "Z:\\var\\lib"},
    {"longest that fits", kLongest.c_str(), CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT, S_OK,
     kLongestWindows.c_str()},
    {"relative folder", "srv/data", CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT,
     static_cast<HRESULT>(0x80070003u), nullptr},
    {"too long for MAX_PATH", kLong.c_str(), CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT,
     static_cast<HRESULT>(0x800700CEu), nullptr},
    // The ANSI text of a name that is not UTF-8 would name another folder.
    {"not UTF-8", "/srv/\xFF", CSIDL_COMMON_APPDATA, SHGFP_TYPE_CURRENT,
     static_cast<HRESULT>(0x80070459u), nullptr},
    {"another folder", nullptr, 0x001A, SHGFP_TYPE_CURRENT, E_INVALIDARG, nullptr},
    {"unknown flags", nullptr, CSIDL_COMMON_APPDATA, 2, E_INVALIDARG, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShellFolder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(ShellFolderArguments, NullBufferIsRefused) {
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, nullptr), E_INVALIDARG);
}

}  // namespace
