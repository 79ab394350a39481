// SharedLibrary on the Linux layer, where the references held on a module can
// be counted.
#include "osdep/SharedLibrary.h"

#include "osdep/Exception.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::osdep::SharedLibrary;
using qv::brel::osdep::WinError;
using qv_platform_testing::BuiltInModuleReferences;

struct UnloadCase {
  const char* name;
  bool unloadOnDestroy;
  bool wideLoad;
  long referencesAfter;
};

class SharedLibraryUnload : public testing::TestWithParam<UnloadCase> {};

TEST_P(SharedLibraryUnload, GivesItsReferenceBackOnlyWhenAsked) {
  const UnloadCase& c = GetParam();
  const long before = BuiltInModuleReferences("mpr.dll");
  {
    SharedLibrary library(WString(QV_W("mpr")), c.unloadOnDestroy, c.wideLoad);
    EXPECT_EQ(BuiltInModuleReferences("mpr.dll"), before + 1);
  }
  EXPECT_EQ(BuiltInModuleReferences("mpr.dll"), before + c.referencesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SharedLibraryUnload,
    testing::Values(UnloadCase{"Unload", true, false, 0}, UnloadCase{"UnloadWide", true, true, 0},
                    UnloadCase{"Keep", false, false, 1}, UnloadCase{"KeepWide", false, true, 1}),
    [](const testing::TestParamInfo<UnloadCase>& info) { return info.param.name; });

TEST(SharedLibrary, FunctionsOfTheLibrarysDependenciesAreNotItsOwn) {
  SharedLibrary math(WString(QV_W("libm.so.6")), true, false);
  ASSERT_NE(math.handle(), nullptr);
  EXPECT_NE(math.symbol(AString("cos")), nullptr);
  try {
    math.symbol(AString("malloc"));
    ADD_FAILURE() << "a function of libc was taken as libm's";
  } catch (const WinError& e) {
    EXPECT_EQ(e.osError(), 127);
    EXPECT_STREQ(e.what(), "The specified procedure could not be found");
  }
}

TEST(SharedLibrary, WideSymbolNamesConvertToTheAnsiCodePage) {
  SharedLibrary mpr(WString(QV_W("mpr")), true, true);
  EXPECT_EQ(mpr.symbol(WString(QV_W("WNetCancelConnection2A"))),
            mpr.symbol(AString("WNetCancelConnection2A")));
  // A name that does not convert to an exported name is simply not found.
  EXPECT_EQ(mpr.symbol(WString(QV_W("WNetCancelConnection2\u00c4")), true), nullptr);
}

}  // namespace
