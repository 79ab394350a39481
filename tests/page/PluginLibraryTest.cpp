// The built plug-in loaded as a host loads it: by path, its entry point found
// by name, and exceptions of the host's configuration caught by the plug-in
// across the library boundary.
#include "host/ReferenceConfiguration.h"
#include "host/ReferenceHostWidget.h"
#include "host/ReferenceSite.h"
#include "platform/win32.h"
#include "variable/dialog/Page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>

#if defined(_WIN32)
#include <windows.h>

#include <string>
#else
#include <dlfcn.h>
#endif

namespace qv::page_test {
namespace {

using variable::dialog::QtPage;
using GetInterfaceFunction = void* (*)(const WCHAR*);

class PluginLibrary : public testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    // By its full path, its own folder searched for Qt's DLLs.
    std::string path = QV_PLUGIN_PATH;
    for (char& c : path)
      if (c == '/') c = '\\';
    library_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(library_, nullptr) << "error " << GetLastError();
    void* symbol = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_), "GetInterface"));
    ASSERT_NE(symbol, nullptr);
#else
    // Kept mapped after dlclose: the platform layer's process-wide allocator
    // object is made once and never freed, so unmapping would lose it.
    library_ = dlopen(QV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library_, nullptr) << dlerror();
    void* symbol = dlsym(library_, "GetInterface");
    ASSERT_NE(symbol, nullptr) << dlerror();
#endif
    getInterface_ = reinterpret_cast<GetInterfaceFunction>(symbol);
  }
  void TearDown() override {
    // On Windows the library stays loaded, as a host keeps it, until the
    // process ends: Qt may still hold its types.
#if !defined(_WIN32)
    if (library_) dlclose(library_);
#endif
  }

  void* library_ = nullptr;
  GetInterfaceFunction getInterface_ = nullptr;
};

TEST_F(PluginLibrary, ExportsItsEntryPointButNotItsClasses) {
#if !defined(_WIN32)
  // (On Windows the DLL's export table is read whole by its own test.)
  EXPECT_EQ(dlsym(library_, "_ZN2qv7variable6dialog7plugins11NetworkPageD0Ev"), nullptr);
  EXPECT_EQ(dlsym(library_, "_ZN2qv7variable6dialog7plugins11PaneForTypeEib"), nullptr);
#endif
  EXPECT_EQ(getInterface_(QV_W("qv.variable.dialog.page")), nullptr);
  EXPECT_EQ(getInterface_(QV_W("")), nullptr);
}

TEST_F(PluginLibrary, CatchesTheHostsNotFoundForMissingProperties) {
  host::ReferenceSite site;
  {
    host::ReferenceHostWidget widget(&site, 0);
    auto* page = static_cast<QtPage*>(getInterface_(QV_W("qv.variable.dialog.Page")));
    ASSERT_NE(page, nullptr);
    page->addRef();
    EXPECT_TRUE(page->title() == QV_W("Network"));
    page->buildWidgets(&widget);

    // Neither property exists: the host throws NotFound for both reads, and
    // the page, in its own library, takes the defaults.
    auto* configuration = host::ReferenceConfiguration::create(site.sharedJournal());
    configuration->addRef();
    configuration->putBool("Network:SingleWriter", true);
    EXPECT_NO_THROW(page->load(configuration));
    configuration->removeProperty("Network:SingleWriter");
    EXPECT_NO_THROW(page->load(configuration));
    EXPECT_FALSE(widget.findChild<QCheckBox*>()->isChecked());
    EXPECT_FALSE(widget.findChild<QGroupBox*>()->isChecked());

    site.referenceEventSource().removeListener(site.referenceEventSource().listeners().front());
    page->release();
    configuration->release();
  }
  EXPECT_EQ(site.journal().liveObjects(), 0);
}

#if !defined(_WIN32)
// A host that loads the plug-in for a dialog and unloads it afterwards, again
// and again: each time the page is built, loads a variable with a type name
// (which binds the runtime's DSDisposePtr through the platform layer's module
// table) and goes. Nothing the library made may stay behind when it is
// unloaded; the leak checker of the sanitizer build sees what does.
TEST(PluginReload, LeavesNothingBehindWhenUnloaded) {
  constexpr int kCycles = 10;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    void* library = dlopen(QV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getInterface = reinterpret_cast<GetInterfaceFunction>(dlsym(library, "GetInterface"));
    ASSERT_NE(getInterface, nullptr);
    host::ReferenceSite site;
    {
      host::ReferenceHostWidget widget(&site, 0);
      auto* page = static_cast<QtPage*>(getInterface(QV_W("qv.variable.dialog.Page")));
      ASSERT_NE(page, nullptr);
      page->addRef();
      page->buildWidgets(&widget);
      auto* configuration = host::ReferenceConfiguration::create(site.sharedJournal());
      configuration->addRef();
      configuration->setTypeName("Int32");
      configuration->putBool("Network:UseBuffering", true);
      page->load(configuration);
      page->release();
      configuration->release();
    }
    EXPECT_EQ(dlclose(library), 0) << "cycle " << cycle;
  }
}
#endif

}  // namespace
}  // namespace qv::page_test
