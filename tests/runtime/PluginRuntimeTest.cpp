// The runtime binding of the built plug-in, as a host uses it: the host loads
// the plug-in library and either names its runtime module through the
// plug-in's SetWBRTModule, or has a runtime library loaded, or (built with
// QV_MAIN_RUNTIME) exports the runtime's functions from its executable. A page
// that shows a type name gives the name's block back through the runtime's
// DSDisposePtr, which tells the test where the binding went.
#include "RuntimeScenario.h"
#include "host/ReferenceHostWidget.h"
#include "host/ReferenceSite.h"
#include "osdep/Exception.h"
#include "osdep/RefCounted.h"
#include "variable/dialog/DialogHost.h"
#include "variable/dialog/Page.h"

#include <gtest/gtest.h>

#include <cstdint>

#if defined(QV_MAIN_RUNTIME)
#define QV_TEST_PROGRAM_IS_RUNTIME
#include "RuntimeExports.h"

RUNTIME_TEST_EXPORT void* AZNewHandle(std::int32_t) { return nullptr; }
#endif

namespace {

using qv::variable::dialog::QtPage;
using qv::variable::dialog::VariableConfiguration;
using runtime_test::BuildFile;
using runtime_test::Disposals;
using runtime_test::Done;
using runtime_test::FakeModule;
using runtime_test::LastDisposed;
using runtime_test::Require;

// The text a runtime allocated: the stand-in runtimes count what they are
// given and free nothing, so a static block serves.
char typeName[] = "Int32";

// A variable of a numeric type with buffering off; its type name is the
// runtime's block, and every property is missing (the host's NotFound).
class Variable : public qv::brel::RefCountedImplementation<VariableConfiguration,
                                                           qv::brel::RefCountedThreadSafePolicy> {
 public:
  std::int32_t getDefaultType(std::int32_t& typeCode, bool& isArray, char*& name) override {
    typeCode = 3;
    isArray = false;
    name = typeName;
    return 0;
  }
  void getInt(const qv::brel::AString&, std::int32_t&) override {
    throw qv::brel::exception::NotFound();
  }
  void getBool(const qv::brel::AString& key, bool& value) override {
    // With buffering on the page shows the pane and its type name.
    if (key == "Network:UseBuffering") {
      value = true;
      return;
    }
    throw qv::brel::exception::NotFound();
  }
  bool hasSection(const qv::brel::AString&) override { return false; }
  void clone(VariableConfiguration*& copy) override {
    copy = new Variable;
    copy->addRef();
  }
  bool isBufferingLocked() override { return false; }
  void setInt(const qv::brel::AString&, const std::int32_t&) override {}
  void setBool(const qv::brel::AString&, const bool&) override {}
};

using SetModuleFunction = void (*)(HMODULE);
using GetInterfaceFunction = void* (*)(const WCHAR*);

// The built plug-in, loaded by path as a host loads it.
HMODULE LoadPlugin() {
  HMODULE plugin = LoadLibraryA(BuildFile(QV_PLUGIN_FILE).c_str());
  Require(plugin != nullptr, "the plug-in loads");
  return plugin;
}

template <typename Function>
Function Entry(HMODULE plugin, const char* name) {
  FARPROC entry = GetProcAddress(plugin, name);
  Require(entry != nullptr, name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

// Loads a variable with a type name into a page of the plug-in.
void LoadAPage(HMODULE plugin) {
  qv::host::ReferenceSite site;
  qv::host::ReferenceHostWidget widget(&site, 0);
  auto* page = static_cast<QtPage*>(
      Entry<GetInterfaceFunction>(plugin, "GetInterface")(QV_W("qv.variable.dialog.Page")));
  Require(page != nullptr, "the plug-in gives a page");
  page->addRef();
  page->buildWidgets(&widget);
  Variable* variable = new Variable;
  variable->addRef();
  page->load(variable);
  variable->release();
}

class PluginRuntime : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

#if defined(QV_MAIN_RUNTIME)

TEST_F(PluginRuntime, TheHostExecutablesExportsAreTheRuntime) {
  EXPECT_EXIT(
      {
        LoadAPage(LoadPlugin());
        Require(mainDisposals == 1 && mainLastDisposed == typeName,
                "the type name went back to the executable's DSDisposePtr");
        Done("bound to the executable");
      },
      testing::ExitedWithCode(0), "bound to the executable");
}

#else

TEST_F(PluginRuntime, TheModuleNamedThroughSetWBRTModuleIsTheRuntime) {
  EXPECT_EXIT(
      {
        Require(GetProcAddress(GetModuleHandleA(nullptr), "AZNewHandle") == nullptr,
                "the test program has no runtime of its own");
        HMODULE loaded = LoadLibraryA(FakeModule("wbrt.dll").c_str());
        HMODULE named = LoadLibraryA(FakeModule("wbffrt.dll").c_str());
        Require(loaded && named, "the stand-in runtimes load");
        HMODULE plugin = LoadPlugin();
        Entry<SetModuleFunction>(plugin, "SetWBRTModule")(named);
        LoadAPage(plugin);
        Require(Disposals(named) == 1 && LastDisposed(named) == typeName,
                "the type name went back to the named module");
        Require(Disposals(loaded) == 0, "the loaded runtime was passed over");
        Done("bound to the named module");
      },
      testing::ExitedWithCode(0), "bound to the named module");
}

TEST_F(PluginRuntime, ALoadedRuntimeLibraryIsTheRuntime) {
  EXPECT_EXIT(
      {
        Require(GetProcAddress(GetModuleHandleA(nullptr), "AZNewHandle") == nullptr,
                "the test program has no runtime of its own");
        HMODULE runtime = LoadLibraryA(FakeModule("wbrt.dll").c_str());
        Require(runtime != nullptr, "the stand-in runtime loads");
        LoadAPage(LoadPlugin());
        Require(Disposals(runtime) == 1 && LastDisposed(runtime) == typeName,
                "the type name went back to the loaded runtime");
        Done("bound to the loaded runtime");
      },
      testing::ExitedWithCode(0), "bound to the loaded runtime");
}

#endif

}  // namespace
