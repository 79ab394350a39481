// The runtime binding in a program that has no runtime of its own: the module
// comes from SetWBRTModule or from the modules the process has loaded.
#include "runtime/RuntimeBinding.h"

#include "RuntimeScenario.h"

#include <gtest/gtest.h>

namespace {

using qv::runtime::FindRuntimeModule;
using runtime_test::BoxLine;
using runtime_test::Disposals;
using runtime_test::Done;
using runtime_test::FakeModule;
using runtime_test::LastDisposed;
using runtime_test::ReportMessageBoxes;
using runtime_test::Require;

class RuntimeBinding : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static HMODULE Load(const char* dllName) {
    HMODULE module = LoadLibraryA(FakeModule(dllName).c_str());
    Require(module != nullptr, dllName);
    return module;
  }
};

int block = 0;  // its address stands for a block the runtime allocated

TEST_F(RuntimeBinding, ModuleGivenToSetWBRTModuleIsUsedAndBoundOnce) {
  EXPECT_EXIT(
      {
        ReportMessageBoxes();
        HMODULE runtime = Load("wbffrt.dll");
        SetWBRTModule(runtime);
        Require(FindRuntimeModule() == runtime, "FindRuntimeModule gives the named module");
        Require(Disposals(runtime) == 0, "nothing disposed before the first call");
        Require(qv::runtime::DSDisposePtr(&block) == 0x5150, "the runtime's result comes back");
        Require(Disposals(runtime) == 1 && LastDisposed(runtime) == &block,
                "the pointer reached the runtime unchanged");
        // Once bound, a later SetWBRTModule changes nothing.
        HMODULE other = Load("wbrt.dll");
        SetWBRTModule(other);
        qv::runtime::DSDisposePtr(nullptr);
        Require(Disposals(runtime) == 2 && Disposals(other) == 0, "stays bound to the first");
        Done("bound to the named module");
      },
      testing::ExitedWithCode(0), "bound to the named module");
}

TEST_F(RuntimeBinding, NamedModuleWinsOverLoadedRuntimes) {
  EXPECT_EXIT(
      {
        HMODULE loaded = Load("wbrt.dll");
        HMODULE named = Load("wbffrt.dll");
        SetWBRTModule(named);
        qv::runtime::DSDisposePtr(&block);
        Require(Disposals(named) == 1 && Disposals(loaded) == 0, "the named module is used");
        Done("named module wins");
      },
      testing::ExitedWithCode(0), "named module wins");
}

TEST_F(RuntimeBinding, LoadedWbffrtIsUsedWhenNothingElseHasTheRuntime) {
  EXPECT_EXIT(
      {
        Require(FindRuntimeModule() == nullptr, "no runtime before the load");
        HMODULE runtime = Load("wbffrt.dll");
        Require(FindRuntimeModule() == runtime, "found as wbffrt.dll");
        qv::runtime::DSDisposePtr(&block);
        Require(Disposals(runtime) == 1 && LastDisposed(runtime) == &block,
                "the pointer reached wbffrt");
        Done("bound to wbffrt");
      },
      testing::ExitedWithCode(0), "bound to wbffrt");
}

TEST_F(RuntimeBinding, LoadedWbrtIsPreferredToWbffrt) {
  EXPECT_EXIT(
      {
        HMODULE second = Load("wbffrt.dll");
        HMODULE first = Load("wbrt.dll");
        Require(FindRuntimeModule() == first, "wbrt.dll comes before wbffrt.dll");
        qv::runtime::DSDisposePtr(&block);
        Require(Disposals(first) == 1 && Disposals(second) == 0, "the pointer reached wbrt");
        Done("bound to wbrt");
      },
      testing::ExitedWithCode(0), "bound to wbrt");
}

TEST_F(RuntimeBinding, UnloadedRuntimeIsNoLongerFound) {
  EXPECT_EXIT(
      {
        HMODULE runtime = Load("wbffrt.dll");
        Require(FindRuntimeModule() == runtime, "found while loaded");
        FreeLibrary(runtime);
        Require(FindRuntimeModule() == nullptr, "gone after its last reference");
        Done("search loads nothing");
      },
      testing::ExitedWithCode(0), "search loads nothing");
}

TEST_F(RuntimeBinding, NamedModuleWithoutTheFunctionEndsTheProcess) {
  EXPECT_EXIT(
      {
        ReportMessageBoxes();
        SetWBRTModule(Load("qvnoruntime.dll"));
        qv::runtime::DSDisposePtr(&block);
        std::fprintf(stderr, "returned from DSDisposePtr\n");
        std::_Exit(3);
      },
      testing::ExitedWithCode(1),
      BoxLine(0x2010, "Fatal Error", "WIREBENCH.LIB could not locate \"DSDisposePtr\"."));
}

TEST_F(RuntimeBinding, NoRuntimeAnywhereEndsTheProcessAtTheFirstCallOnly) {
  EXPECT_EXIT(
      {
        qv_test::MessageBoxCapture& boxes = ReportMessageBoxes();
        // Loading a module that is not the runtime finds nothing either.
        Load("qvnoruntime.dll");
        Require(FindRuntimeModule() == nullptr, "no runtime module");
        Require(boxes.calls().empty(),
                "nothing shown before the first call");
        std::fprintf(stderr, "first call\n");
        qv::runtime::DSDisposePtr(&block);
        std::fprintf(stderr, "returned from DSDisposePtr\n");
        std::_Exit(3);
      },
      testing::ExitedWithCode(1),
      "first call\n" +
          BoxLine(0x2010, "Fatal Error", "WIREBENCH.LIB was not called from a Wirebench process."));
}

#if !defined(_WIN32)
// The Linux layer's own box and process end. On Windows a box that no test
// captures waits for a user.
TEST_F(RuntimeBinding, FatalErrorRunsTheProcessEndAsExitProcessDoes) {
  // Without a test's capture the box goes to standard error as caption and
  // text, and atexit handlers still run.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fprintf(stderr, "atexit ran\n"); });
        qv::runtime::DSDisposePtr(&block);
        std::_Exit(3);
      },
      testing::ExitedWithCode(1),
      "Fatal Error\nWIREBENCH\\.LIB was not called from a Wirebench process\\.\natexit ran");
}
#endif

TEST(RuntimeBindingFlags, AreOkHandAndTaskModal) {
  EXPECT_EQ(MB_OK | MB_ICONHAND | MB_TASKMODAL, 0x2010u);
}

}  // namespace
