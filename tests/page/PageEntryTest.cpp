// The plug-in's entry point and the page object's life: which names give a
// page, reference counting, what the page frees when it goes, its fixed
// answers, and the slot order a host relies on.
#include "HostedPage.h"
#include "support/TaskAllocatorControls.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qv::page_test {
namespace {

using qv_test::FailTaskAllocation;
using qv_test::LiveTaskBlocks;
using qv_test::TaskAllocationRequests;
using variable::dialog::QtPage;

class PageEntry : public testing::Test {
 protected:
  void SetUp() override {
    // The title and identifier lists live as long as the library; build them
    // before counting blocks.
    QtPage* page = NewPage();
    page->addRef();
    page->title();
    page->identifiers();
    page->extraIdentifiers();
    page->release();
    qv_test::ResetTaskAllocatorControls();
    liveBefore_ = LiveTaskBlocks();
  }
  void TearDown() override { qv_test::ResetTaskAllocatorControls(); }

  long liveBefore_ = 0;
};

struct NameCase {
  const WCHAR* name;
  bool givesPage;
};

TEST_F(PageEntry, OnlyTheExactInterfaceNameGivesAPage) {
  const std::vector<NameCase> cases = {
      {QV_W("qv.variable.dialog.Page"), true},
      {QV_W("qv.variable.dialog.page"), false},
      {QV_W("QV.VARIABLE.DIALOG.PAGE"), false},
      {QV_W(""), false},
      {QV_W("qv.variable.dialog.Page2"), false},
      {QV_W("qv.variable.dialog.Page "), false},
      {QV_W(" qv.variable.dialog.Page"), false},
      {QV_W("qv.variable.dialog.Pag"), false},
      {QV_W("qv.variable.dialog"), false},
      {QV_W("qv.variable.dialog.QtPage"), false},
      {nullptr, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name ? std::u16string(reinterpret_cast<const char16_t*>(c.name)).size() : -1);
    FailTaskAllocation(0);  // restarts the request count
    void* result = GetInterface(c.name);
    if (c.givesPage) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(TaskAllocationRequests(), 1);
      auto* page = static_cast<QtPage*>(result);
      page->addRef();
      page->release();
    } else {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(TaskAllocationRequests(), 0);
    }
    EXPECT_EQ(LiveTaskBlocks(), liveBefore_);
  }
}

TEST_F(PageEntry, EveryCallMakesANewPageWithCountZero) {
  QtPage* first = NewPage();
  QtPage* second = NewPage();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_ + 2);
  // Count 0: the first release after one addRef destroys each page.
  first->addRef();
  first->release();
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_ + 1);
  second->addRef();
  second->release();
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_);
}

TEST_F(PageEntry, ThePageGoesAtTheReleaseThatBringsTheCountToZero) {
  for (int references : {1, 2, 3, 5}) {
    SCOPED_TRACE(references);
    QtPage* page = NewPage();
    for (int i = 0; i < references; ++i) page->addRef();
    for (int i = 0; i < references; ++i) {
      EXPECT_EQ(LiveTaskBlocks(), liveBefore_ + 1) << "before release " << i + 1;
      page->release();
    }
    EXPECT_EQ(LiveTaskBlocks(), liveBefore_);
  }
}

TEST_F(PageEntry, AnAllocationFailurePassesToTheCallerAndLeavesNothing) {
  FailTaskAllocation(1);
  EXPECT_THROW(GetInterface(QV_W("qv.variable.dialog.Page")), std::bad_alloc);
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_);
}

TEST_F(PageEntry, APageReleasedBeforeItsWidgetsWereBuiltGoesQuietly) {
  QtPage* page = NewPage();
  page->addRef();
  EXPECT_TRUE(page->validate());
  EXPECT_TRUE(page->isAvailable());
  page->release();
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_);
}

TEST_F(PageEntry, TitleAndIdentifiersAreTheSameObjectsForEveryPage) {
  QtPage* first = NewPage();
  QtPage* second = NewPage();
  first->addRef();
  second->addRef();
  const brel::WString& title = first->title();
  EXPECT_EQ(&first->title(), &title);
  EXPECT_EQ(&second->title(), &title);
  EXPECT_TRUE(title == QV_W("Network"));
  const brel::WStringList& identifiers = first->identifiers();
  EXPECT_EQ(&second->identifiers(), &identifiers);
  ASSERT_EQ(identifiers.size(), 1u);
  EXPECT_TRUE(identifiers[0] == QV_W("Network"));
  EXPECT_EQ(&second->extraIdentifiers(), &first->extraIdentifiers());
  EXPECT_EQ(first->extraIdentifiers().size(), 0u);
  first->release();
  // The texts outlive the page that built them.
  EXPECT_TRUE(second->title() == QV_W("Network"));
  second->release();
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_);
}

TEST_F(PageEntry, ValidateAndIsAvailableAnswerTrueInEveryState) {
  HostedPage hosted;
  EXPECT_TRUE(hosted.page->validate());
  EXPECT_TRUE(hosted.page->isAvailable());
  HostConfiguration configuration(hosted.site.sharedJournal());
  configuration->putBool("Network:UseBuffering", true);
  hosted.page->load(configuration.get());
  EXPECT_TRUE(hosted.page->validate());
  EXPECT_TRUE(hosted.page->isAvailable());
  hosted.page->apply(configuration.get(), 0);
  EXPECT_TRUE(hosted.page->validate());
  EXPECT_TRUE(hosted.page->isAvailable());
}

TEST_F(PageEntry, ThePageDropsItsWorkingConfigurationWhenItGoes) {
  auto journal = std::make_shared<host::HostJournal>();
  {
    HostConfiguration configuration(journal);
    {
      HostedPage hosted;
      hosted.page->load(configuration.get());
      EXPECT_EQ(journal->liveObjects(), 2);  // the configuration and the page's copy
      EXPECT_EQ(configuration->referenceCount(), 1);
    }
    EXPECT_EQ(journal->liveObjects(), 1);
  }
  EXPECT_EQ(journal->liveObjects(), 0);
}

TEST_F(PageEntry, ToggleAfterThePageWentReachesNothing) {
  // The page deletes its proxy, and with it the connection: a toggle of the
  // host's group box afterwards must not reach the freed page.
  host::ReferenceSite site;
  host::ReferenceHostWidget widget(&site, 0);
  QtPage* page = NewPage();
  page->addRef();
  page->buildWidgets(&widget);
  HostConfiguration configuration(site.sharedJournal());
  page->load(configuration.get());
  site.referenceEventSource().removeListener(site.referenceEventSource().listeners().front());
  page->release();
  QGroupBox* group = widget.findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  site.journal().clear();
  group->setChecked(!group->isChecked());
  EXPECT_TRUE(site.journal().calls().empty());
}

// The host knows only the declarations of the interface: it calls through the
// slots of the vtable. The slots are read here without the project's headers.
using VTable = void* const*;

VTable VTableOf(const void* object) {
  VTable table;
  std::memcpy(&table, object, sizeof table);
  return table;
}

template <class Result, class... Args>
Result CallSlot(void* object, int slot, Args... args) {
  using Function = Result (*)(void*, Args...);
  Function function;
  void* entry = VTableOf(object)[slot];
  std::memcpy(&function, &entry, sizeof function);
  return function(object, args...);
}

enum Slot {
  kAddRef, kRelease, kTitle, kIdentifiers, kExtraIdentifiers, kLoad, kApply, kValidate,
  kShowHelp, kIsAvailable, kBuildWidgets,
};

TEST_F(PageEntry, AHostReachesEveryOperationThroughItsSlot) {
  host::ReferenceSite site;
  host::ReferenceHostWidget widget(&site, 0);
  void* page = GetInterface(QV_W("qv.variable.dialog.Page"));
  ASSERT_NE(page, nullptr);
  auto* typed = static_cast<QtPage*>(page);

  CallSlot<void>(page, kAddRef);
  CallSlot<void>(page, kAddRef);
  CallSlot<void>(page, kRelease);
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_ + 1);

  EXPECT_EQ(CallSlot<const void*>(page, kTitle), &typed->title());
  EXPECT_EQ(CallSlot<const void*>(page, kIdentifiers), &typed->identifiers());
  EXPECT_EQ(CallSlot<const void*>(page, kExtraIdentifiers), &typed->extraIdentifiers());
  EXPECT_NE(CallSlot<const void*>(page, kIdentifiers),
            CallSlot<const void*>(page, kExtraIdentifiers));
  EXPECT_TRUE(CallSlot<bool>(page, kValidate));
  EXPECT_TRUE(CallSlot<bool>(page, kIsAvailable));

  CallSlot<void, QWidget*>(page, kBuildWidgets, &widget);
  EXPECT_NE(widget.layout(), nullptr);
  EXPECT_EQ(site.referenceEventSource().listeners().size(), 1u);

  HostConfiguration configuration(site.sharedJournal());
  configuration->putBool("Network:SingleWriter", true);
  site.journal().clear();
  CallSlot<void, void*>(page, kLoad, static_cast<variable::dialog::VariableConfiguration*>(
                                         configuration.get()));
  EXPECT_EQ(site.journal().count(host::HostOperation::Clone), 1);

  site.journal().clear();
  CallSlot<void, void*, std::int32_t>(
      page, kApply, static_cast<variable::dialog::VariableConfiguration*>(configuration.get()), 0);
  EXPECT_EQ(site.journal().writes(), (std::vector<std::string>{"Network:SingleWriter=true",
                                                               "Network:UseBuffering=false"}));

  site.setHelpStatus(0);
  EXPECT_TRUE(CallSlot<bool>(page, kShowHelp));
  EXPECT_EQ(site.helpRequests().size(), 1u);

  site.referenceEventSource().removeListener(site.referenceEventSource().listeners().front());
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_ + 2);  // the page and the host's configuration
  CallSlot<void>(page, kRelease);
  EXPECT_EQ(LiveTaskBlocks(), liveBefore_ + 1);
}

}  // namespace
}  // namespace qv::page_test
