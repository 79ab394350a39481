// The runtime binding in a program that has the runtime built in: it exports
// its mark (AZNewHandle or gWBRTVersion, one per build of this file) and
// DSDisposePtr, so the executable itself is the runtime module.
#include "runtime/RuntimeBinding.h"

#include "RuntimeScenario.h"

#include <gtest/gtest.h>

#define QV_TEST_PROGRAM_IS_RUNTIME
#include "RuntimeExports.h"

#if defined(QV_MAIN_MARK_AZNewHandle)
RUNTIME_TEST_EXPORT void* AZNewHandle(std::int32_t) { return nullptr; }
#else
extern "C" {
RUNTIME_TEST_VISIBLE std::int32_t gWBRTVersion = 0x08208000;
}
#endif

namespace {

using qv::runtime::FindRuntimeModule;
using runtime_test::Disposals;
using runtime_test::Done;
using runtime_test::FakeModule;
using runtime_test::Require;

int block = 0;

class MainProgramRuntime : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MainProgramRuntime, ExecutableIsTheRuntimeModule) {
  EXPECT_EQ(FindRuntimeModule(), GetModuleHandleA(nullptr));
}

TEST_F(MainProgramRuntime, DSDisposePtrIsTakenFromTheExecutable) {
  EXPECT_EXIT(
      {
        qv::runtime::DSDisposePtr(&block);
        Require(mainDisposals == 1 && mainLastDisposed == &block,
                "the executable's DSDisposePtr got the pointer");
        Done("bound to the executable");
      },
      testing::ExitedWithCode(0), "bound to the executable");
}

TEST_F(MainProgramRuntime, ExecutableWinsOverALoadedRuntimeModule) {
  EXPECT_EXIT(
      {
        HMODULE loaded = LoadLibraryA(FakeModule("wbrt.dll").c_str());
        Require(loaded != nullptr, "wbrt loads");
        Require(FindRuntimeModule() == GetModuleHandleA(nullptr), "the executable is found");
        qv::runtime::DSDisposePtr(&block);
        Require(mainDisposals == 1 && Disposals(loaded) == 0, "the executable got the call");
        Done("executable before wbrt");
      },
      testing::ExitedWithCode(0), "executable before wbrt");
}

TEST_F(MainProgramRuntime, SetWBRTModuleStillWinsOverTheExecutable) {
  EXPECT_EXIT(
      {
        HMODULE named = LoadLibraryA(FakeModule("wbffrt.dll").c_str());
        Require(named != nullptr, "wbffrt loads");
        SetWBRTModule(named);
        qv::runtime::DSDisposePtr(&block);
        Require(mainDisposals == 0 && Disposals(named) == 1, "the named module got the call");
        Done("named before executable");
      },
      testing::ExitedWithCode(0), "named before executable");
}

}  // namespace
