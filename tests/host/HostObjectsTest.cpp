// The reference host's dialog objects keep the contracts a page relies on.
#include "host/HostJournal.h"
#include "host/ReferenceConfiguration.h"
#include "host/ReferenceContext.h"
#include "host/ReferenceDialogEvent.h"
#include "host/ReferenceEventSource.h"
#include "host/ReferenceHostWidget.h"
#include "host/ReferenceSite.h"
#include "host/RuntimeHeap.h"
#include "osdep/Exception.h"
#include "variable/dialog/EventListener.h"


#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qv::brel::AString;
using qv::host::ConfigValue;
using qv::host::HostFault;
using qv::host::HostJournal;
using qv::host::HostOperation;
using qv::host::ReferenceConfiguration;
using qv::host::ReferenceSite;
using qv::variable::dialog::DialogEvent;
using qv::variable::dialog::EventListener;
using qv::variable::dialog::VariableConfiguration;
namespace ex = qv::brel::exception;

// Holds one reference for the test's scope.
struct Held {
  explicit Held(ReferenceConfiguration* c) : config(c) { config->addRef(); }
  ~Held() { config->release(); }
  ReferenceConfiguration* operator->() const { return config; }
  ReferenceConfiguration* config;
};

class ConfigurationTest : public testing::Test {
 protected:
  ConfigurationTest() : config(ReferenceConfiguration::create()) {
    config->putInt("Network:BuffSize", 40);
    config->putBool("Network:UseBuffering", true);
    config->putInt("Real-Time Features:ArrayLength", 7);
    config->addSection("Empty");
  }
  Held config;
};

struct ReadCase {
  const char* key;
  bool asBool;
  enum Outcome { Value, Missing, WrongType } outcome;
  std::int32_t expected;
};

class ConfigurationReadTest : public ConfigurationTest,
                              public testing::WithParamInterface<ReadCase> {};

TEST_P(ConfigurationReadTest, ReadsOrThrowsAndLeavesTheVariableOnFailure) {
  const ReadCase& c = GetParam();
  std::int32_t number = 0x5eed;
  bool flag = true;
  auto read = [&] {
    if (c.asBool) {
      config->getBool(AString(c.key), flag);
    } else {
      config->getInt(AString(c.key), number);
    }
  };
  switch (c.outcome) {
    case ReadCase::Value:
      read();
      if (c.asBool) {
        EXPECT_EQ(flag, c.expected != 0);
      } else {
        EXPECT_EQ(number, c.expected);
      }
      return;
    case ReadCase::Missing:
      EXPECT_THROW(read(), ex::NotFound);
      break;
    case ReadCase::WrongType:
      EXPECT_THROW(read(), ex::InvalidArgument);
      break;
  }
  EXPECT_EQ(number, 0x5eed);
  EXPECT_TRUE(flag);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigurationReadTest,
    testing::Values(ReadCase{"Network:BuffSize", false, ReadCase::Value, 40},
                    ReadCase{"Network:UseBuffering", true, ReadCase::Value, 1},
                    ReadCase{"Real-Time Features:ArrayLength", false, ReadCase::Value, 7},
                    ReadCase{"Network:ElemSize", false, ReadCase::Missing, 0},
                    ReadCase{"Network:SingleWriter", true, ReadCase::Missing, 0},
                    ReadCase{"Other:BuffSize", false, ReadCase::Missing, 0},
                    ReadCase{"BuffSize", false, ReadCase::Missing, 0},
                    ReadCase{"network:buffsize", false, ReadCase::Missing, 0},
                    ReadCase{"Network:BuffSize", true, ReadCase::WrongType, 0},
                    ReadCase{"Network:UseBuffering", false, ReadCase::WrongType, 0}));

TEST_F(ConfigurationTest, AnswersForSectionsPresentAlsoWithoutProperties) {
  EXPECT_TRUE(config->hasSection(AString("Network")));
  EXPECT_TRUE(config->hasSection(AString("Real-Time Features")));
  EXPECT_TRUE(config->hasSection(AString("Empty")));
  EXPECT_FALSE(config->hasSection(AString("Real-Time")));
  EXPECT_FALSE(config->hasSection(AString("network")));
}

TEST_F(ConfigurationTest, WritesReplaceOrAddAndAreJournaledInOrder) {
  config->setInt(AString("Network:BuffSize"), 12);
  config->setBool(AString("Network:SingleWriter"), true);
  config->setBool(AString("Network:BuffSize"), false);
  EXPECT_EQ(config->boolValue("Network:BuffSize"), false);
  EXPECT_EQ(config->boolValue("Network:SingleWriter"), true);
  EXPECT_EQ(config->journal().writes(),
            (std::vector<std::string>{"Network:BuffSize=12", "Network:SingleWriter=true",
                                      "Network:BuffSize=false"}));
  // The new key goes after the existing ones of its section.
  const auto& network = config->sections().front();
  ASSERT_EQ(network.name, "Network");
  ASSERT_EQ(network.properties.size(), 3u);
  EXPECT_EQ(network.properties[2].name, "SingleWriter");
}

TEST_F(ConfigurationTest, CloneIsAnIndependentCopyWithItsOwnReference) {
  config->setDefaultType(12, true);
  config->setTypeName("Waveform");
  config->setBufferingLocked(true);
  VariableConfiguration* copy = nullptr;
  config->clone(copy);
  ASSERT_NE(copy, nullptr);
  auto* made = static_cast<ReferenceConfiguration*>(copy);
  EXPECT_NE(made, config.config);
  EXPECT_EQ(made->referenceCount(), 1);
  EXPECT_EQ(config->referenceCount(), 1);
  EXPECT_EQ(made->objectNumber(), config->objectNumber() + 1);
  EXPECT_EQ(config->journal().liveObjects(), 2);
  EXPECT_TRUE(made->isBufferingLocked());
  EXPECT_EQ(made->typeCode(), 12);
  EXPECT_TRUE(made->isArray());
  EXPECT_EQ(made->intValue("Network:BuffSize"), 40);

  made->setInt(AString("Network:BuffSize"), 99);
  EXPECT_EQ(config->intValue("Network:BuffSize"), 40);
  EXPECT_EQ(config->journal().writes(made->objectNumber()),
            std::vector<std::string>{"Network:BuffSize=99"});
  EXPECT_TRUE(config->journal().writes(config->objectNumber()).empty());

  copy->release();
  EXPECT_EQ(config->journal().liveObjects(), 1);
}

TEST(RuntimeHeapTest, TypeNameIsARuntimeBlockThatDisposeFrees) {
  Held config(ReferenceConfiguration::create());
  config->setDefaultType(7, true);
  config->setTypeName("I32");
  config->setDefaultTypeStatus(-3);
  const std::size_t before = qv::host::RuntimeLiveBlocks();
  std::int32_t code = -77;
  bool isArray = false;
  char* name = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(config->getDefaultType(code, isArray, name), -3);
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(isArray);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "I32");
  EXPECT_EQ(qv::host::RuntimeLiveBlocks(), before + 1);
  EXPECT_EQ(DSDisposePtr(name), qv::host::kRuntimeOk);
  EXPECT_EQ(qv::host::RuntimeLiveBlocks(), before);

  config->clearTypeName();
  name = reinterpret_cast<char*>(0x1);
  config->getDefaultType(code, isArray, name);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(qv::host::RuntimeLiveBlocks(), before);
}

TEST(RuntimeHeapTest, RefusesMemoryItDidNotHandOutOrAlreadyTookBack) {
  const std::size_t foreign = qv::host::RuntimeForeignDisposals();
  void* block = DSNewPtr(8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(DSDisposePtr(block), qv::host::kRuntimeOk);
  EXPECT_EQ(DSDisposePtr(block), qv::host::kRuntimeNotOwned);
  int local = 0;
  EXPECT_EQ(DSDisposePtr(&local), qv::host::kRuntimeNotOwned);
  void** handle = AZNewHandle(16);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(*handle, nullptr);
  // A handle is not a pointer block, and the other way round.
  EXPECT_EQ(DSDisposePtr(handle), qv::host::kRuntimeNotOwned);
  EXPECT_EQ(AZDisposeHandle(handle), qv::host::kRuntimeOk);
  EXPECT_EQ(DSDisposePtr(nullptr), qv::host::kRuntimeOk);
  EXPECT_EQ(qv::host::RuntimeForeignDisposals(), foreign + 3);
}

// The address under which the main program exports a name, or null.
void* ProgramExport(const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), name));
#else
  void* program = dlopen(nullptr, RTLD_NOW);
  void* address = program ? dlsym(program, name) : nullptr;
  if (program) dlclose(program);
  return address;
#endif
}

TEST(RuntimeHeapTest, TheExecutableExportsTheRuntimeFunctions) {
  EXPECT_EQ(ProgramExport("DSDisposePtr"), reinterpret_cast<void*>(&DSDisposePtr));
  EXPECT_EQ(ProgramExport("AZNewHandle"), reinterpret_cast<void*>(&AZNewHandle));
}

// Planned failures: which call fails, and with what.
struct FaultCase {
  const char* name;
  HostOperation operation;
  int nth;
  HostFault fault;
  const char* key;       // the key of the calls made
  const char* planKey;   // the plan's key; empty: any key
  const char* otherKey;  // a call with this key first, which a keyed plan does not count; empty: none
};

class PlannedFaultTest : public testing::TestWithParam<FaultCase> {};

void Call(ReferenceConfiguration& config, HostOperation operation, const char* key) {
  std::int32_t number = 0;
  bool flag = false;
  char* name = nullptr;
  VariableConfiguration* copy = nullptr;
  switch (operation) {
    case HostOperation::GetInt: config.getInt(AString(key), number); break;
    case HostOperation::GetBool: config.getBool(AString(key), flag); break;
    case HostOperation::SetInt: config.setInt(AString(key), 5); break;
    case HostOperation::SetBool: config.setBool(AString(key), true); break;
    case HostOperation::HasSection: config.hasSection(AString(key)); break;
    case HostOperation::IsBufferingLocked: config.isBufferingLocked(); break;
    case HostOperation::GetDefaultType:
      config.getDefaultType(number, flag, name);
      if (name) DSDisposePtr(name);
      break;
    case HostOperation::Clone:
      config.clone(copy);
      copy->release();
      break;
    default: FAIL() << "not a configuration operation";
  }
}

TEST_P(PlannedFaultTest, TheNthMatchingCallThrowsTheFaultAndChangesNothing) {
  const FaultCase& c = GetParam();
  Held config(ReferenceConfiguration::create());
  config->putInt("A:I", 1);
  config->putInt("A:J", 2);
  config->putBool("A:B", false);
  config->putBool("A:C", false);
  config->setTypeName("T");
  const std::size_t blocks = qv::host::RuntimeLiveBlocks();
  config->journal().failOn(c.operation, c.nth, c.fault, c.planKey);
  // Calls with another key do not count towards a keyed plan.
  if (*c.otherKey) Call(*config.config, c.operation, c.otherKey);
  for (int i = 1; i < c.nth; ++i) Call(*config.config, c.operation, c.key);
  EXPECT_EQ(config->journal().pendingFaults(), 1u);
  const auto numberBefore = config->intValue("A:I");
  const auto flagBefore = config->boolValue("A:B");
  bool threw = false;
  try {
    Call(*config.config, c.operation, c.key);
  } catch (const ex::NotFound&) {
    threw = true;
    EXPECT_EQ(c.fault, HostFault::NotFound);
  } catch (const ex::InvalidOperation&) {
    threw = true;
    EXPECT_EQ(c.fault, HostFault::InvalidOperation);
  } catch (const std::bad_alloc&) {
    threw = true;
    EXPECT_EQ(c.fault, HostFault::BadAlloc);
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(config->journal().pendingFaults(), 0u);
  // The failed call was recorded, changed no value and leaked no block.
  EXPECT_EQ(config->journal().calls().back().operation, c.operation);
  EXPECT_EQ(config->intValue("A:I"), numberBefore);
  EXPECT_EQ(config->boolValue("A:B"), flagBefore);
  EXPECT_EQ(config->journal().liveObjects(), 1);
  EXPECT_EQ(qv::host::RuntimeLiveBlocks(), blocks);
  // Once spent, the plan does not fire again.
  EXPECT_NO_THROW(Call(*config.config, c.operation, c.key));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PlannedFaultTest,
    testing::Values(
        FaultCase{"FirstGetIntNotFound", HostOperation::GetInt, 1, HostFault::NotFound, "A:I", "", ""},
        FaultCase{"ThirdKeyedGetInt", HostOperation::GetInt, 3, HostFault::InvalidOperation, "A:I", "A:I", "A:J"},
        FaultCase{"SecondGetBool", HostOperation::GetBool, 2, HostFault::BadAlloc, "A:B", "A:B", "A:C"},
        FaultCase{"SetIntNotApplied", HostOperation::SetInt, 1, HostFault::InvalidOperation, "A:I", "A:I", "A:J"},
        FaultCase{"SetBoolNotApplied", HostOperation::SetBool, 2, HostFault::NotFound, "A:B", "A:B", "A:C"},
        FaultCase{"HasSection", HostOperation::HasSection, 1, HostFault::NotFound, "A", "A", "B"},
        FaultCase{"IsBufferingLocked", HostOperation::IsBufferingLocked, 1, HostFault::NotFound, "", "", ""},
        FaultCase{"GetDefaultType", HostOperation::GetDefaultType, 2, HostFault::NotFound, "", "", ""},
        FaultCase{"Clone", HostOperation::Clone, 1, HostFault::InvalidOperation, "", "", ""}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(PlannedFaultTest, AFailedGetterLeavesTheCallersVariable) {
  Held config(ReferenceConfiguration::create());
  config->putInt("Network:BuffSize", 3);
  config->putBool("Network:UseBuffering", true);
  config->journal().failOn(HostOperation::GetInt, 1, HostFault::InvalidOperation);
  config->journal().failOn(HostOperation::GetBool, 1, HostFault::NotFound);
  std::int32_t number = -1;
  bool flag = false;
  EXPECT_THROW(config->getInt(AString("Network:BuffSize"), number), ex::InvalidOperation);
  EXPECT_THROW(config->getBool(AString("Network:UseBuffering"), flag), ex::NotFound);
  EXPECT_EQ(number, -1);
  EXPECT_FALSE(flag);
}

TEST(JournalTest, TraceNamesEveryCallWithItsKeyInOrder) {
  auto journal = std::make_shared<HostJournal>();
  ReferenceSite site(journal);
  Held config(ReferenceConfiguration::create(journal));
  config->putBool("Network:UseBuffering", true);
  bool flag = false;
  config->getBool(AString("Network:UseBuffering"), flag);
  config->hasSection(AString("Real-Time Features"));
  site.context()->checkStatus(4);
  site.openHelp("network_page.html", "wbdialog.chm");
  EXPECT_EQ(journal->trace(),
            (std::vector<std::string>{"getBool Network:UseBuffering",
                                      "hasSection Real-Time Features", "context", "checkStatus",
                                      "openHelp network_page.html"}));
  EXPECT_EQ(journal->calls()[0].value, "true");
  EXPECT_EQ(journal->calls()[1].value, "false");
  EXPECT_EQ(journal->count(HostOperation::GetBool), 1);
  EXPECT_EQ(journal->count(HostOperation::GetBool, "Other"), 0);
}

TEST(ContextTest, KeepsEveryStatusAlsoWhenCheckStatusFails) {
  auto journal = std::make_shared<HostJournal>();
  qv::host::ReferenceContext context(journal);
  EXPECT_FALSE(context.usesFleetviewHelp());
  context.setUsesFleetviewHelp(true);
  EXPECT_TRUE(context.usesFleetviewHelp());
  context.checkStatus(0);
  journal->failOn(HostOperation::CheckStatus, 1, HostFault::InvalidOperation);
  EXPECT_THROW(context.checkStatus(-2), ex::InvalidOperation);
  EXPECT_EQ(context.statuses(), (std::vector<std::int32_t>{0, -2}));
}

class RecordingListener : public EventListener {
 public:
  RecordingListener(std::vector<std::string>& log, std::string name, bool fails = false)
      : log_(log), name_(std::move(name)), fails_(fails) {}
  void notify(DialogEvent* event) override {
    log_.push_back(name_ + ":" + std::to_string(event->kind()) +
                   (event->configuration() ? "+config" : ""));
    if (fails_) throw std::runtime_error("listener failed");
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  bool fails_;
};

TEST(EventSourceTest, TellsEveryListenerInOrderWithTheEventsConfiguration) {
  std::vector<std::string> log;
  RecordingListener first(log, "first"), second(log, "second");
  ReferenceSite site;
  auto* source = site.eventSource();
  source->addListener(&first);
  source->addListener(&second);
  Held config(ReferenceConfiguration::create());
  site.referenceEventSource().dispatch(1, config.config);
  site.referenceEventSource().dispatch(2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"first:1+config", "second:1+config", "first:2",
                                           "second:2"}));
  site.referenceEventSource().removeListener(&first);
  log.clear();
  site.referenceEventSource().dispatch(1, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"second:1"});
  EXPECT_EQ(config->referenceCount(), 1);
}

TEST(EventSourceTest, AListenersExceptionPassesToTheDispatcher) {
  std::vector<std::string> log;
  RecordingListener failing(log, "failing", true), later(log, "later");
  ReferenceSite site;
  site.eventSource()->addListener(&failing);
  site.eventSource()->addListener(&later);
  EXPECT_THROW(site.referenceEventSource().dispatch(1, nullptr), std::runtime_error);
  EXPECT_EQ(log, std::vector<std::string>{"failing:1"});
}

TEST(EventTest, ConfigurationIsAReferenceToTheEventsPointer) {
  Held config(ReferenceConfiguration::create());
  qv::host::ReferenceDialogEvent event(qv::host::kTypeChangedEvent, config.config);
  VariableConfiguration*& slot = event.configuration();
  EXPECT_EQ(slot, config.config);
  EXPECT_EQ(&slot, &event.configuration());
  EXPECT_EQ(event.kind(), 1);
}

TEST(SiteTest, OpenHelpRecordsTopicsAndAnswersTheStatusOrTheViewersAnswer) {
  ReferenceSite site;
  EXPECT_EQ(site.openHelp("network_page.html", "wbdialog.chm"), 0);
  site.setHelpStatus(5);
  EXPECT_EQ(site.openHelp("fv_network_page.html", "fleetview.chm"), 5);
  std::string shown;
  site.setHelpViewer([&](const std::string& topic, const std::string&) {
    shown = topic;
    return 0;
  });
  EXPECT_EQ(site.openHelp("x.html", "y.chm"), 0);
  EXPECT_EQ(shown, "x.html");
  ASSERT_EQ(site.helpRequests().size(), 3u);
  EXPECT_EQ(site.helpRequests()[1],
            (std::pair<std::string, std::string>{"fv_network_page.html", "fleetview.chm"}));
  EXPECT_EQ(site.context(), &site.referenceContext());
}

TEST(HostWidgetTest, HandsThePageTheSiteAndItsIndex) {
  ReferenceSite site;
  qv::host::ReferenceHostWidget widget(&site, 3);
  qv::variable::dialog::PageHostWidget& asPage = widget;
  EXPECT_EQ(asPage.dialogSite(), &site);
  EXPECT_EQ(asPage.pageIndex(), 3);
}

}  // namespace
