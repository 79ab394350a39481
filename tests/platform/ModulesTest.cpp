// Modules in the Linux layer: the name rules, what is found without loading,
// exports, file names and the built-in mpr.dll.
#include "platform/linux/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using qv_platform_testing::BuiltInModuleReferences;
using qv_platform_testing::CancelledConnections;
using qv_platform_testing::ClearCancelledConnections;
using qv_platform_testing::LastCancelConnectionFlags;
using qv_platform_testing::LastCancelConnectionForce;
using qv_platform_internal::WindowsFormOf;

std::string ProgramWindowsPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return WindowsFormOf(std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0));
}

TEST(MainProgram, IsTheNullNameAndExportsOnlyItsOwnSymbols) {
  HMODULE main = GetModuleHandleA(nullptr);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), main);
  // This program is not built to export its symbols, and what its libraries
  // define is theirs, not the program's.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(main, "main"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(main, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(nullptr, "malloc"), nullptr);
  EXPECT_TRUE(FreeLibrary(main));
  EXPECT_EQ(GetModuleHandleA(nullptr), main);
}

TEST(ModuleFileName, OfTheProgramIsItsWindowsForm) {
  const std::string expected = ProgramWindowsPath();
  char buffer[PATH_MAX + 16];
  std::memset(buffer, 0x5A, sizeof buffer);
  SetLastError(0xdeadbeef);
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  EXPECT_EQ(length, expected.size());
  EXPECT_STREQ(buffer, expected.c_str());
  EXPECT_EQ(buffer[length + 1], 0x5A);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

// Buffers of each size around the path's length.
class ModuleFileNameShortBuffer : public testing::TestWithParam<int> {};

TEST_P(ModuleFileNameShortBuffer, TruncatesAndTerminatesAsWindowsDoes) {
  const std::string expected = ProgramWindowsPath();
  const DWORD size = static_cast<DWORD>(static_cast<int>(expected.size()) + GetParam());
  std::string buffer(size + 8, '\x5A');
  SetLastError(0xdeadbeef);
  const DWORD answer = GetModuleFileNameA(nullptr, &buffer[0], size);
  if (size > expected.size()) {
    EXPECT_EQ(answer, expected.size());
    EXPECT_EQ(buffer.substr(0, expected.size() + 1), expected + '\0');
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  } else {
    // size - 1 characters and a terminator; the answer is the size.
    EXPECT_EQ(answer, size);
    EXPECT_EQ(buffer.substr(0, size), expected.substr(0, size - 1) + '\0');
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
  EXPECT_EQ(buffer.substr(size), std::string(8, '\x5A'));  // nothing beyond the buffer
}

INSTANTIATE_TEST_SUITE_P(AroundTheLength, ModuleFileNameShortBuffer,
                         testing::Values(-10, -1, 0, 1, 2));

TEST(ModuleFileName, TinyBuffers) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 1), 1u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'b');
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 3), 3u);
  EXPECT_STREQ(buffer, "Z:");
  EXPECT_EQ(buffer[3], 'd');
}

class MprModule : public testing::Test {
 protected:
  void SetUp() override {
    ClearCancelledConnections();
    ASSERT_EQ(BuiltInModuleReferences("mpr.dll"), 0);
  }
  void TearDown() override { ClearCancelledConnections(); }
};

TEST_F(MprModule, IsFoundOnlyWhileLoadedUnderAnyLetterCase) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleHandleA("mpr.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  HMODULE first = LoadLibraryA("MPR.DLL");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadLibraryA("mpr"), first);
  EXPECT_EQ(LoadLibraryExW(QV_W("Mpr.Dll"), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), first);
  EXPECT_EQ(BuiltInModuleReferences("mpr.dll"), 3);
  EXPECT_EQ(GetModuleHandleA("mpr.dll"), first);
  EXPECT_EQ(GetModuleHandleW(QV_W("MPR.dll")), first);
  EXPECT_EQ(BuiltInModuleReferences("MPR.DLL"), 3);  // GetModuleHandle takes none
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(BuiltInModuleReferences("mpr.dll"), 0);
  EXPECT_EQ(GetModuleHandleA("mpr.dll"), nullptr);
  EXPECT_EQ(BuiltInModuleReferences("kernel32.dll"), -1);
}

TEST_F(MprModule, ExportsTheCancelFunctionsWhichRecordTheirNameAndAnswerNotConnected) {
  HMODULE mpr = LoadLibraryA("mpr.dll");
  ASSERT_NE(mpr, nullptr);
  using CancelW = DWORD (*)(LPCWSTR, DWORD, BOOL);
  using CancelA = DWORD (*)(LPCSTR, DWORD, BOOL);
  FARPROC w = GetProcAddress(mpr, "WNetCancelConnection2W");
  FARPROC a = GetProcAddress(mpr, "WNetCancelConnection2A");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(a, nullptr);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(reinterpret_cast<CancelW>(reinterpret_cast<void (*)()>(w))(
                QV_W("\\\\server\\IPC$"), 0, FALSE),
            2250u);
  EXPECT_EQ(reinterpret_cast<CancelA>(reinterpret_cast<void (*)()>(a))("\\\\other", 1, TRUE),
            static_cast<DWORD>(ERROR_NOT_CONNECTED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_CONNECTED));
  const std::vector<std::string> names = CancelledConnections();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "\\\\server\\IPC$");
  EXPECT_EQ(names[1], "\\\\other");
  EXPECT_EQ(LastCancelConnectionFlags(), 1u);
  EXPECT_TRUE(LastCancelConnectionForce());
  EXPECT_EQ(WNetCancelConnection2W(nullptr, 0, FALSE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CancelledConnections().size(), 2u);

  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(mpr, "WNetAddConnection2W"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(mpr, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(1))), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  char name[64];
  EXPECT_EQ(GetModuleFileNameA(mpr, name, sizeof name), std::strlen("C:\\windows\\system32\\mpr.dll"));
  EXPECT_STREQ(name, "C:\\windows\\system32\\mpr.dll");
  EXPECT_TRUE(FreeLibrary(mpr));
}

TEST(Modules, MissingModulesAndBadArguments) {
  for (const char* name : {"qv-no-such.dll", "qv-no-such", "Z:\\qv\\absent\\x.dll", "P:\\x.dll",
                           "\\\\server\\share\\x.dll", "", "Z:\\tmp\\"}) {
    unsetenv("QV_DRIVE_P");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadLibraryExW(QV_W("mpr.dll"), reinterpret_cast<HANDLE>(1), 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A wide name that is not exact UTF-16 names no file: it is neither cut at the
// lone surrogate ("mpr" would find the built-in mpr.dll) nor looked up with a
// replacement character.
TEST_F(MprModule, WideNameWithALoneSurrogateNamesNoModule) {
  const WCHAR name[] = {u'm', u'p', u'r', 0xD800, u'.', u'd', u'l', u'l', 0};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadLibraryW(name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadLibraryExW(name, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(BuiltInModuleReferences("mpr.dll"), 0);
  HMODULE mpr = LoadLibraryA("mpr.dll");
  ASSERT_NE(mpr, nullptr);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleHandleW(name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(mpr));
}

TEST(Modules, SystemLibraryByItsOwnNameExportsOnlyWhatItDefines) {
  HMODULE math = LoadLibraryA("libm.so.6");
  ASSERT_NE(math, nullptr);
  EXPECT_NE(GetProcAddress(math, "cos"), nullptr);
  // libm needs libc, whose malloc dlsym would answer; Windows would not.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(math, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(math));
}

// The stand-in modules built for the runtime tests (tests/runtime builds them
// and names their folder), by every form of name.
#if !defined(QV_FAKE_MODULE_DIR)
#error "QV_FAKE_MODULE_DIR names the runtime tests' stand-in modules; tests/runtime/CMakeLists.txt sets it"
#endif

std::string FakeFolder() { return WindowsFormOf(QV_FAKE_MODULE_DIR) + "\\"; }

struct NameRuleCase {
  const char* name;
  const char* fileName;  // below the stand-ins' folder
  const char* unixFile;  // what is loaded
};

class ModuleNameRules : public testing::TestWithParam<NameRuleCase> {};

TEST_P(ModuleNameRules, LoadTheModuleTheRulesName) {
  const NameRuleCase& c = GetParam();
  const std::string name = FakeFolder() + c.fileName;
  HMODULE module = LoadLibraryA(name.c_str());
  ASSERT_NE(module, nullptr) << name;
  using Name = const char* (*)();
  FARPROC f = GetProcAddress(module, "FakeRuntimeName");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(reinterpret_cast<Name>(reinterpret_cast<void (*)()>(f))(),
               std::string(c.unixFile).substr(0, std::strlen(c.unixFile) - 3).c_str());
  char file[PATH_MAX];
  GetModuleFileNameA(module, file, sizeof file);
  EXPECT_EQ(std::string(file), WindowsFormOf(std::string(QV_FAKE_MODULE_DIR) + "/" + c.unixFile));
  // The same module is found, without a load, by its Windows name.
  EXPECT_EQ(GetModuleHandleA(name.c_str()), module);
  EXPECT_TRUE(FreeLibrary(module));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleNameRules,
    testing::Values(NameRuleCase{"LibPrefix", "wbffrt.dll", "libwbffrt.so"},
                    NameRuleCase{"UpperCase", "WBFFRT.DLL", "libwbffrt.so"},
                    NameRuleCase{"WithoutExtension", "wbrt", "libwbrt.so"},
                    NameRuleCase{"WithoutPrefix", "qvplain.dll", "qvplain.so"},
                    NameRuleCase{"AsGiven", "libqvnoruntime.so", "libqvnoruntime.so"}),
    [](const testing::TestParamInfo<NameRuleCase>& info) { return info.param.name; });

TEST(ModuleNameRules, LoadedModuleIsFoundByItsBareNameUntilItsLastReference) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleHandleA("wbffrt.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  const std::string path = FakeFolder() + "wbffrt.dll";
  HMODULE first = LoadLibraryA(path.c_str());
  ASSERT_NE(first, nullptr);
  const std::u16string wide(path.begin(), path.end());
  HMODULE second = LoadLibraryExW(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_EQ(second, first);
  EXPECT_EQ(GetModuleHandleA("wbffrt.dll"), first);
  EXPECT_EQ(GetModuleHandleA("WbFfRt.dll"), first);
  EXPECT_EQ(GetModuleHandleW(QV_W("wbffrt.dll")), first);
  // GetModuleHandle took no reference: two FreeLibrary calls unload it.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleA("wbffrt.dll"), first);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetModuleHandleA("wbffrt.dll"), nullptr);
  EXPECT_EQ(dlopen((std::string(QV_FAKE_MODULE_DIR) + "/libwbffrt.so").c_str(),
                   RTLD_NOW | RTLD_NOLOAD),
            nullptr);
}

// A runtime loaded by path whose shared object has no soname, or a versioned
// one, is found by its Windows name through the file name the name rules map
// it to, as Windows finds a loaded module by its file name.
struct FileNameCase {
  const char* form;      // the folder below the runtime tests' build folder
  const char* unixFile;  // what lies there
};

class LoadedByFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(LoadedByFileName, IsFoundByItsWindowsName) {
  const FileNameCase& c = GetParam();
  const std::string folder = std::string(QV_FAKE_MODULE_ROOT) + "/" + c.form;
  HMODULE module = LoadLibraryA(WindowsFormOf(folder + "/" + c.unixFile).c_str());
  ASSERT_NE(module, nullptr);
  for (const char* name : {"wbrt.dll", "WBRT.DLL", "wbrt"}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleHandleA(name), module) << name;
  }
  EXPECT_EQ(GetModuleHandleW(QV_W("wbrt.dll")), module);
  EXPECT_EQ(GetModuleHandleA((WindowsFormOf(folder) + "\\wbrt.dll").c_str()), module);
  // Another folder's name does not name it.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleHandleA((FakeFolder() + "wbrt.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // A bare name loads the module that is loaded, taking a reference.
  HMODULE again = LoadLibraryA("wbrt.dll");
  EXPECT_EQ(again, module);
  EXPECT_NE(GetProcAddress(module, "DSDisposePtr"), nullptr);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(GetModuleHandleA("wbrt.dll"), module);
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleHandleA("wbrt.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Table, LoadedByFileName,
                         testing::Values(FileNameCase{"modules-unnamed", "libwbrt.so"},
                                         FileNameCase{"modules-versioned", "libwbrt.so.1"}),
                         [](const testing::TestParamInfo<FileNameCase>& info) {
                           return std::string(info.param.form).substr(8);
                         });

// A version after the file name is digits after a full stop, nothing else.
TEST(LoadedByFileName, OnlyAVersionMayFollowTheName) {
  HMODULE module = LoadLibraryA(
      WindowsFormOf(std::string(QV_FAKE_MODULE_ROOT) + "/modules-versioned/libwbrt.so.1").c_str());
  ASSERT_NE(module, nullptr);
  for (const char* name : {"wbrt.so.dll", "wbr.dll", "libwbrt.so.dll", "wbrt.so"}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleHandleA(name), nullptr) << name;
  }
  EXPECT_EQ(GetModuleHandleA("libwbrt.so"), module) << "the file's own name without its version";
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleNameRules, ModuleExportsOnlyItsOwnSymbols) {
  HMODULE module = LoadLibraryA((FakeFolder() + "wbrt.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "DSDisposePtr"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "FakeRuntimeNameX"), nullptr);
  FreeLibrary(module);
}


}  // namespace
