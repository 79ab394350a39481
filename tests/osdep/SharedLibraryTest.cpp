#include "osdep/SharedLibrary.h"

#include "osdep/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::osdep::SharedLibrary;
using qv::brel::osdep::SystemErrorText;
using qv::brel::osdep::WinError;

std::string Narrow(const WString& text) { return AString(text).c_str(); }

struct DllRuleCase {
  const char* name;
  const WCHAR* given;
  const WCHAR* loaded;
};

class SharedLibraryName : public testing::TestWithParam<DllRuleCase> {};

TEST_P(SharedLibraryName, GetsDllOnlyWhenItsFileNamePartHasNoFullStop) {
  const DllRuleCase& c = GetParam();
  SharedLibrary library(WString(c.given), true, false);
  EXPECT_EQ(Narrow(library.name()), Narrow(WString(c.loaded)));
}

INSTANTIATE_TEST_SUITE_P(
    DllRule, SharedLibraryName,
    testing::Values(DllRuleCase{"Bare", QV_W("mpr"), QV_W("mpr.dll")},
                    DllRuleCase{"WithDll", QV_W("mpr.dll"), QV_W("mpr.dll")},
                    DllRuleCase{"OtherExtension", QV_W("my.lib"), QV_W("my.lib")},
                    DllRuleCase{"FullStopInFolderOnly", QV_W("C:\\x.y\\mpr"),
                                QV_W("C:\\x.y\\mpr.dll")},
                    DllRuleCase{"EndsInBackslash", QV_W("C:\\dir\\"), QV_W("C:\\dir\\")},
                    DllRuleCase{"BareDrive", QV_W("C:"), QV_W("C:")},
                    DllRuleCase{"Empty", QV_W(""), QV_W("")},
                    DllRuleCase{"TwoFullStops", QV_W("a.b.c"), QV_W("a.b.c")},
                    DllRuleCase{"TrailingFullStop", QV_W("qvnone."), QV_W("qvnone.")},
                    DllRuleCase{"RelativeFolder", QV_W("sub\\qvnone"), QV_W("sub\\qvnone.dll")}),
    [](const testing::TestParamInfo<DllRuleCase>& info) { return info.param.name; });

// A library that did not load, for each reason: every non-optional symbol
// reports 9999 "library not loaded", whatever the thread's last error says.
struct NotLoadedCase {
  const char* name;
  const WCHAR* library;
  bool wideLoad;
};

class SharedLibraryNotLoaded : public testing::TestWithParam<NotLoadedCase> {};

TEST_P(SharedLibraryNotLoaded, SymbolThrowsLibraryNotLoadedUnlessOptional) {
  const NotLoadedCase& c = GetParam();
  SharedLibrary library(WString(c.library), true, c.wideLoad);
  EXPECT_EQ(library.handle(), nullptr);
  SetLastError(0xdeadbeef);
  try {
    library.symbol(AString("Anything"));
    ADD_FAILURE() << "symbol answered without a library";
  } catch (const WinError& e) {
    EXPECT_EQ(e.osError(), 9999);
    EXPECT_STREQ(e.what(), "library not loaded");
    EXPECT_EQ(e.errorCode(), 42);
    EXPECT_STREQ(e.file, "osdep\\SharedLibrary");
    EXPECT_GT(e.line, 0);
  }
  EXPECT_THROW(library.symbol(WString(QV_W("Anything"))), WinError);
  EXPECT_EQ(library.symbol(AString("Anything"), true), nullptr);
  EXPECT_EQ(library.symbol(WString(QV_W("Anything")), true), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, SharedLibraryNotLoaded,
    testing::Values(NotLoadedCase{"EmptyName", QV_W(""), false},
                    NotLoadedCase{"EmptyNameWide", QV_W(""), true},
                    NotLoadedCase{"Missing", QV_W("qv-no-such-library"), false},
                    NotLoadedCase{"MissingWide", QV_W("qv-no-such-library"), true}),
    [](const testing::TestParamInfo<NotLoadedCase>& info) { return info.param.name; });

class SharedLibraryMpr : public testing::TestWithParam<bool> {};

TEST_P(SharedLibraryMpr, GivesItsFunctionsByEitherFormOfTheName) {
  SharedLibrary library(WString(QV_W("mpr")), true, GetParam());
  ASSERT_NE(library.handle(), nullptr);
  void* byNarrow = library.symbol(AString("WNetCancelConnection2W"));
  void* byWide = library.symbol(WString(QV_W("WNetCancelConnection2W")));
  EXPECT_NE(byNarrow, nullptr);
  EXPECT_EQ(byNarrow, byWide);
  EXPECT_EQ(byNarrow, reinterpret_cast<void*>(GetProcAddress(library.handle(),
                                                             "WNetCancelConnection2W")));
  EXPECT_NE(library.symbol(AString("WNetCancelConnection2A")), nullptr);
}

TEST_P(SharedLibraryMpr, MissingFunctionThrowsTheLastErrorOfTheLookupUnlessOptional) {
  SharedLibrary library(WString(QV_W("mpr.dll")), true, GetParam());
  ASSERT_NE(library.handle(), nullptr);
  SetLastError(0xdeadbeef);
  try {
    library.symbol(AString("QvNoSuchFunction"));
    ADD_FAILURE() << "a missing function was found";
  } catch (const WinError& e) {
    EXPECT_EQ(e.osError(), 127);
    EXPECT_STREQ(e.what(), SystemErrorText(127).c_str());
    EXPECT_STREQ(e.file, "osdep\\SharedLibrary");
  }
  EXPECT_EQ(library.symbol(AString("QvNoSuchFunction"), true), nullptr);
  EXPECT_EQ(library.symbol(WString(QV_W("QvNoSuchFunction")), true), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LoadKinds, SharedLibraryMpr, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Wide" : "Narrow";
                         });

TEST(SharedLibrary, WithoutUnloadOnDestroyTheModuleStaysLoaded) {
  { SharedLibrary library(WString(QV_W("mpr")), false, false); }
  EXPECT_NE(GetModuleHandleA("mpr.dll"), nullptr);
}

}  // namespace
