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

#include <dlfcn.h>

namespace qv::page_test {
namespace {

using variable::dialog::QtPage;
using GetInterfaceFunction = void* (*)(const WCHAR*);

class PluginLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // Kept mapped after dlclose: the platform layer's process-wide allocator
    // object is made once and never freed, so unmapping would lose it.
    library_ = dlopen(QV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library_, nullptr) << dlerror();
    void* symbol = dlsym(library_, "GetInterface");
    ASSERT_NE(symbol, nullptr) << dlerror();
    getInterface_ = reinterpret_cast<GetInterfaceFunction>(symbol);
  }
  void TearDown() override {
    if (library_) dlclose(library_);
  }

  void* library_ = nullptr;
  GetInterfaceFunction getInterface_ = nullptr;
};

TEST_F(PluginLibrary, ExportsItsEntryPointButNotItsClasses) {
  EXPECT_EQ(dlsym(library_, "_ZN2qv7variable6dialog7plugins11NetworkPageD0Ev"), nullptr);
  EXPECT_EQ(dlsym(library_, "_ZN2qv7variable6dialog7plugins11PaneForTypeEib"), nullptr);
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

}  // namespace
}  // namespace qv::page_test
