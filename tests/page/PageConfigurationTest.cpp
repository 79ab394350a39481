// The page between a variable's configuration and its widgets, driven through
// the reference host: what load reads and shows, what apply writes, what a
// user's toggle and a host's event do, help, and every way an exception or a
// missing property takes.
#include "HostedPage.h"
#include "support/UserInput.h"
#include "host/RuntimeHeap.h"
#include "osdep/Exception.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace qv::page_test {
namespace {

using brel::exception::InvalidOperation;
using brel::exception::NotFound;
using host::HostFault;
using host::HostOperation;
using host::ReferenceConfiguration;

using Setup = std::function<void(ReferenceConfiguration&)>;

// A variable with buffering on and every stored size present.
void BufferedVariable(ReferenceConfiguration& c, int typeCode, bool isArray) {
  c.setDefaultType(typeCode, isArray);
  c.putBool("Network:UseBuffering", true);
  c.putInt("Network:BuffSize", 10);
  c.putInt("Network:ElemSize", 5);
  c.putInt("Network:PointsPerWaveform", 7);
}

std::string Variable(int typeCode, bool isArray) {
  return "code " + std::to_string(typeCode) + (isArray ? " array" : "");
}

class PageConfiguration : public testing::Test {
 protected:
  PageConfiguration() : configuration(hosted.site.sharedJournal()) {}

  host::HostJournal& journal() { return hosted.journal(); }
  std::vector<int> answers() {
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    return {pane->bufferSize(), pane->elementSize(), pane->pointsPerWaveform()};
  }
  void load() { hosted.page->load(configuration.get()); }
  // Applies to a new configuration of the host and answers what was written.
  std::vector<std::string> applyToNew(std::int32_t flag = 0) {
    HostConfiguration target(hosted.site.sharedJournal());
    hosted.page->apply(target.get(), flag);
    return journal().writes(target->objectNumber());
  }
  // The page's working copy is the configuration's first clone.
  int workingCopy() const { return configuration->objectNumber() + 1; }
  void showPage() {
    hosted.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.widget));
  }
  // Whether a user's toggle reaches the page now: it records the new state
  // in the working copy.
  bool toggleReachesPage() {
    journal().clear();
    journal().clearFaults();
    hosted.group()->setChecked(!hosted.group()->isChecked());
    return journal().count(HostOperation::SetBool, "Network:UseBuffering") == 1;
  }

  HostedPage hosted;
  HostConfiguration configuration;
};

struct PaneRow {
  int typeCode;
  bool isArray;
  int pane;
  bool readsElementSize;
  bool readsPoints;
  std::vector<int> answers;
};

std::vector<PaneRow> PaneRows() {
  std::vector<PaneRow> rows;
  for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
    rows.push_back({code, false, 0, false, false, {10, 1, 1}});
    rows.push_back({code, true, 1, true, false, {10, 5, 1}});
  }
  rows.push_back({11, false, 2, true, false, {10, 5, 1}});
  rows.push_back({11, true, 5, false, false, {10, 1, 1}});
  rows.push_back({12, false, 3, false, true, {10, 1, 7}});
  rows.push_back({12, true, 4, true, true, {10, 5, 7}});
  rows.push_back({14, false, 5, false, false, {10, 1, 1}});
  rows.push_back({14, true, 5, true, false, {10, 1, 1}});
  return rows;
}

TEST(PageConfigurationPanes, LoadShowsThePaneOfTheTypeAndApplyWritesItsSizes) {
  for (const PaneRow& row : PaneRows()) {
    SCOPED_TRACE(Variable(row.typeCode, row.isArray));
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    BufferedVariable(*configuration.get(), row.typeCode, row.isArray);
    hosted.page->load(configuration.get());
    EXPECT_EQ(hosted.stack()->currentIndex(), row.pane);
    EXPECT_EQ(hosted.journal().count(HostOperation::GetInt, "Network:ElemSize"),
              row.readsElementSize ? 1 : 0);
    EXPECT_EQ(hosted.journal().count(HostOperation::GetInt, "Network:PointsPerWaveform"),
              row.readsPoints ? 1 : 0);
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    EXPECT_EQ((std::vector<int>{pane->bufferSize(), pane->elementSize(), pane->pointsPerWaveform()}),
              row.answers);

    HostConfiguration target(hosted.site.sharedJournal());
    hosted.page->apply(target.get(), 0);
    EXPECT_EQ(hosted.journal().writes(target->objectNumber()),
              (std::vector<std::string>{
                  "Network:SingleWriter=false", "Network:UseBuffering=true",
                  "Network:BuffSize=" + std::to_string(row.answers[0]),
                  "Network:ElemSize=" + std::to_string(row.answers[1]),
                  "Network:PointsPerWaveform=" + std::to_string(row.answers[2])}));
    // The page reads the variable and never writes it.
    EXPECT_TRUE(hosted.journal().writes(configuration->objectNumber()).empty());
  }
}

TEST_F(PageConfiguration, LoadReadsTheVariableInItsOrder) {
  BufferedVariable(*configuration.get(), 12, true);
  configuration->putInt("Real-Time Features:ArrayLength", 3);
  configuration->putInt("Real-Time Features:DatapointsInWaveform", 4);
  load();
  EXPECT_EQ(journal().trace(configuration->objectNumber()),
            (std::vector<std::string>{
                "clone", "getBool Network:SingleWriter", "getBool Network:UseBuffering",
                "isBufferingLocked", "getDefaultType", "getBool Network:UseBuffering",
                "getInt Network:BuffSize", "getInt Network:ElemSize",
                "getInt Network:PointsPerWaveform", "hasSection Real-Time Features",
                "getInt Real-Time Features:ArrayLength",
                "getInt Real-Time Features:DatapointsInWaveform"}));
  // The working copy is only taken.
  EXPECT_TRUE(journal().trace(workingCopy()).empty());
  EXPECT_EQ(journal().liveObjects(), 2);
  EXPECT_EQ(journal().count(HostOperation::Context), 1);
}

struct LoadCase {
  const char* name;
  Setup setup;
  bool singleWriter;
  bool buffering;
  bool enabled;
  int getDefaultTypeCalls;
};

TEST(PageConfigurationLoad, SetsTheCheckBoxesFromTheVariable) {
  const std::vector<LoadCase> cases = {
      {"nothing stored", [](ReferenceConfiguration&) {}, false, false, true, 0},
      {"single writer", [](ReferenceConfiguration& c) { c.putBool("Network:SingleWriter", true); },
       true, false, true, 0},
      {"single writer off",
       [](ReferenceConfiguration& c) { c.putBool("Network:SingleWriter", false); }, false, false,
       true, 0},
      {"buffering", [](ReferenceConfiguration& c) { c.putBool("Network:UseBuffering", true); },
       false, true, true, 1},
      {"buffering off",
       [](ReferenceConfiguration& c) { c.putBool("Network:UseBuffering", false); }, false, false,
       true, 0},
      {"locked",
       [](ReferenceConfiguration& c) {
         c.putBool("Network:UseBuffering", true);
         c.setBufferingLocked(true);
       },
       false, true, false, 1},
      {"locked, nothing stored", [](ReferenceConfiguration& c) { c.setBufferingLocked(true); },
       false, false, false, 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool startChecked : {false, true}) {
      HostedPage hosted;
      // What the widgets showed before must not matter.
      hosted.group()->setChecked(startChecked);
      hosted.singleWriter()->setChecked(startChecked);
      hosted.stack()->setCurrentIndex(3);
      HostConfiguration configuration(hosted.site.sharedJournal());
      c.setup(*configuration.get());
      hosted.journal().clear();
      hosted.page->load(configuration.get());
      EXPECT_EQ(hosted.singleWriter()->checkState(), c.singleWriter ? Qt::Checked : Qt::Unchecked);
      EXPECT_EQ(hosted.group()->isChecked(), c.buffering);
      EXPECT_EQ(hosted.group()->isEnabled(), c.enabled);
      EXPECT_EQ(hosted.journal().count(HostOperation::GetDefaultType), c.getDefaultTypeCalls);
      // Without buffering the pane stack is untouched.
      if (!c.buffering) {
        EXPECT_EQ(hosted.stack()->currentIndex(), 3);
      }
      EXPECT_FALSE(hosted.group()->signalsBlocked());
      // Setting the group box was not reported as a user's toggle.
      EXPECT_TRUE(hosted.journal().writes().empty());
    }
  }
}

struct SizesCase {
  const char* name;
  int typeCode;
  bool isArray;
  std::vector<const char*> removed;  // stored sizes missing at the second load
  std::vector<int> answers;
  bool readsElementSize;
};

TEST(PageConfigurationLoad, MissingSizesTakeTheirDefaults) {
  const std::vector<SizesCase> cases = {
      {"numeric array without element size", 3, true, {"Network:ElemSize"}, {10, 1, 1}, true},
      {"numeric scalar never reads element size", 3, false, {}, {10, 1, 1}, false},
      {"string array never reads element size", 11, true, {}, {10, 1, 1}, false},
      {"string without characters", 11, false, {"Network:ElemSize"}, {10, 1, 1}, true},
      {"waveform without points", 12, false, {"Network:PointsPerWaveform"}, {10, 1, 1}, false},
      {"waveform array without either", 12, true,
       {"Network:PointsPerWaveform", "Network:ElemSize"}, {10, 1, 1}, true},
      {"numeric array with everything", 3, true, {}, {10, 5, 1}, true},
  };
  for (const SizesCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    // A first load puts other values into the boxes, so the second shows what
    // it loaded itself.
    BufferedVariable(*configuration.get(), c.typeCode, c.isArray);
    configuration->putInt("Network:BuffSize", 30);
    configuration->putInt("Network:ElemSize", 6);
    configuration->putInt("Network:PointsPerWaveform", 9);
    hosted.page->load(configuration.get());
    configuration->putInt("Network:BuffSize", 10);
    configuration->putInt("Network:ElemSize", 5);
    configuration->putInt("Network:PointsPerWaveform", 7);
    for (const char* key : c.removed) configuration->removeProperty(key);
    hosted.journal().clear();
    hosted.page->load(configuration.get());
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    EXPECT_EQ((std::vector<int>{pane->bufferSize(), pane->elementSize(), pane->pointsPerWaveform()}),
              c.answers);
    EXPECT_EQ(hosted.journal().count(HostOperation::GetInt, "Network:ElemSize"),
              c.readsElementSize ? 1 : 0);
  }
}

TEST_F(PageConfiguration, WithoutABufferSizeThePaneIsChosenButNotLoaded) {
  configuration->setDefaultType(3, true);
  configuration->setTypeName("I16");
  configuration->putBool("Network:UseBuffering", true);
  configuration->putInt("Network:ElemSize", 5);
  configuration->putInt("Real-Time Features:ArrayLength", 7);
  hosted.currentPane()->setSizes(4, 4, 4);
  load();
  EXPECT_EQ(hosted.stack()->currentIndex(), 1);
  EXPECT_EQ(answers(), (std::vector<int>{1, 1, 1}));  // the new pane as it was made
  const auto labels = hosted.currentPane()->findChildren<QLabel*>();
  bool named = false;
  for (QLabel* label : labels) named |= label->text() == "Number of elements (type: I16):";
  EXPECT_TRUE(named);
  // Neither the element size nor the real-time section was looked at.
  EXPECT_EQ(journal().count(HostOperation::GetInt, "Network:ElemSize"), 0);
  EXPECT_EQ(journal().count(HostOperation::HasSection), 0);
  hosted.currentPane()->setSizes(1, 1, 1);
  EXPECT_EQ(hosted.currentPane()->elementSize(), 1);  // no minimum of 7
}

struct RealTimeCase {
  const char* name;
  int typeCode;
  bool isArray;
  Setup setup;
  std::vector<int> answers;  // after loading sizes 10, 1, and the points given
  int lengthReads;
  int datapointReads;
};

TEST(PageConfigurationLoad, TheRealTimeSectionRaisesTheMinimums) {
  auto length = [](int n) {
    return [n](ReferenceConfiguration& c) { c.putInt("Real-Time Features:ArrayLength", n); };
  };
  auto datapoints = [](int n, int points) {
    return [n, points](ReferenceConfiguration& c) {
      c.putInt("Real-Time Features:DatapointsInWaveform", n);
      c.putInt("Network:PointsPerWaveform", points);
    };
  };
  const std::vector<RealTimeCase> cases = {
      {"array length 7", 3, true, length(7), {10, 7, 1}, 1, 0},
      {"array length 2", 3, true, length(2), {10, 2, 1}, 1, 0},
      {"array length 1", 3, true, length(1), {10, 2, 1}, 1, 0},
      {"array length 0", 3, true, length(0), {10, 2, 1}, 1, 0},
      {"array length -5", 3, true, length(-5), {10, 2, 1}, 1, 0},
      {"array length missing", 3, true,
       [](ReferenceConfiguration& c) { c.addSection("Real-Time Features"); }, {10, 2, 1}, 1, 0},
      {"no section", 3, true, [](ReferenceConfiguration&) {}, {10, 1, 1}, 0, 0},
      {"scalar ignores the array length", 3, false, length(7), {10, 1, 1}, 0, 0},
      {"waveform array length", 12, true, length(7), {10, 7, 1}, 1, 1},
      {"datapoints 5", 12, false, datapoints(5, 1), {10, 1, 5}, 0, 1},
      // Passed on as 0, but no box offers a value below 1, which apply would drop.
      {"datapoints 0 passed on", 12, false, datapoints(0, 0), {10, 1, 1}, 0, 1},
      {"datapoints missing", 12, false,
       [](ReferenceConfiguration& c) {
         c.addSection("Real-Time Features");
         c.putInt("Network:PointsPerWaveform", 0);
       },
       {10, 1, 1}, 0, 1},
      {"numeric ignores datapoints", 3, false, datapoints(5, 1), {10, 1, 1}, 0, 0},
  };
  for (const RealTimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    configuration->setDefaultType(c.typeCode, c.isArray);
    configuration->putBool("Network:UseBuffering", true);
    configuration->putInt("Network:BuffSize", 10);
    configuration->putInt("Network:ElemSize", 1);
    configuration->putInt("Network:PointsPerWaveform", 1);
    c.setup(*configuration.get());
    hosted.page->load(configuration.get());
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    EXPECT_EQ((std::vector<int>{pane->bufferSize(), pane->elementSize(), pane->pointsPerWaveform()}),
              c.answers);
    EXPECT_EQ(hosted.journal().count(HostOperation::GetInt, "Real-Time Features:ArrayLength"),
              c.lengthReads);
    EXPECT_EQ(
        hosted.journal().count(HostOperation::GetInt, "Real-Time Features:DatapointsInWaveform"),
        c.datapointReads);
  }
}

TEST_F(PageConfiguration, TheStatusOfTheDefaultTypeGoesToTheContext) {
  for (int status : {0, 5, -1}) {
    SCOPED_TRACE(status);
    configuration->putBool("Network:UseBuffering", true);
    configuration->setDefaultTypeStatus(status);
    journal().clear();
    load();
    EXPECT_EQ(hosted.site.referenceContext().statuses().back(), status);
    EXPECT_EQ(journal().trace(-1)[4], "context");
    EXPECT_EQ(journal().count(HostOperation::CheckStatus), 1);
  }
}

TEST_F(PageConfiguration, ALockedVariableWritesOnlyTheSingleWriter) {
  BufferedVariable(*configuration.get(), 3, true);
  configuration->setBufferingLocked(true);
  configuration->putBool("Network:SingleWriter", true);
  load();
  EXPECT_FALSE(hosted.group()->isEnabled());
  // The box says why it is greyed; an unlocked one says nothing.
  EXPECT_FALSE(hosted.group()->toolTip().isEmpty());
  EXPECT_EQ(applyToNew(), std::vector<std::string>{"Network:SingleWriter=true"});
  configuration->setBufferingLocked(false);
  load();
  EXPECT_TRUE(hosted.group()->toolTip().isEmpty());
}

TEST_F(PageConfiguration, ADisabledDialogWritesOnlyTheSingleWriter) {
  BufferedVariable(*configuration.get(), 3, true);
  load();
  hosted.widget.setEnabled(false);
  EXPECT_EQ(applyToNew(), std::vector<std::string>{"Network:SingleWriter=false"});
}

TEST_F(PageConfiguration, ApplyWithBufferingOffWritesNoSizes) {
  BufferedVariable(*configuration.get(), 3, true);
  configuration->putBool("Network:UseBuffering", false);
  load();
  EXPECT_EQ(applyToNew(), (std::vector<std::string>{"Network:SingleWriter=false",
                                                    "Network:UseBuffering=false"}));
}

TEST_F(PageConfiguration, ApplyWritesWhatTheUserChose) {
  BufferedVariable(*configuration.get(), 12, true);
  load();
  showPage();
  UserClicks(hosted.singleWriter());
  EXPECT_TRUE(hosted.singleWriter()->isChecked());
  hosted.currentPane()->setSizes(3, 4, 6);
  EXPECT_EQ(applyToNew(), (std::vector<std::string>{
                              "Network:SingleWriter=true", "Network:UseBuffering=true",
                              "Network:BuffSize=3", "Network:ElemSize=4",
                              "Network:PointsPerWaveform=6"}));
}

TEST_F(PageConfiguration, ApplyEndsTheWorkingCopyAndIgnoresItsFlag) {
  BufferedVariable(*configuration.get(), 3, false);
  std::vector<std::string> first;
  for (std::int32_t flag : {0, 1, -7}) {
    SCOPED_TRACE(flag);
    load();
    EXPECT_EQ(journal().liveObjects(), 2);
    const std::vector<std::string> writes = applyToNew(flag);
    if (first.empty()) first = writes;
    EXPECT_EQ(writes, first);
    EXPECT_EQ(journal().liveObjects(), 1);
  }
}

TEST_F(PageConfiguration, AFailedWriteEndsApply) {
  BufferedVariable(*configuration.get(), 12, true);
  load();
  HostConfiguration target(hosted.site.sharedJournal());
  journal().failOn(HostOperation::SetInt, 1, HostFault::InvalidOperation, "Network:ElemSize");
  EXPECT_THROW(hosted.page->apply(target.get(), 0), InvalidOperation);
  EXPECT_EQ(journal().writes(target->objectNumber()),
            (std::vector<std::string>{"Network:SingleWriter=false", "Network:UseBuffering=true",
                                      "Network:BuffSize=10", "Network:ElemSize=5"}));
  EXPECT_EQ(journal().liveObjects(), 2);  // the variable and the target: no working copy
}

TEST_F(PageConfiguration, ANewLoadReplacesTheWorkingCopy) {
  load();
  load();
  EXPECT_EQ(journal().liveObjects(), 2);
  EXPECT_EQ(configuration->referenceCount(), 1);
}

// The user's toggle.

TEST_F(PageConfiguration, SwitchingBufferingOnShowsThePaneFromTheWorkingCopy) {
  BufferedVariable(*configuration.get(), 12, true);
  configuration->putBool("Network:UseBuffering", false);
  load();
  EXPECT_EQ(hosted.stack()->currentIndex(), 0);
  showPage();
  journal().clear();
  UserToggles(hosted.group(), Toggle::MouseOnCheckBox);
  EXPECT_TRUE(hosted.group()->isChecked());
  EXPECT_EQ(journal().trace(workingCopy()),
            (std::vector<std::string>{"setBool Network:UseBuffering", "getDefaultType",
                                      "getBool Network:UseBuffering", "getInt Network:BuffSize",
                                      "getInt Network:ElemSize",
                                      "getInt Network:PointsPerWaveform",
                                      "hasSection Real-Time Features"}));
  EXPECT_TRUE(journal().trace(configuration->objectNumber()).empty());
  EXPECT_EQ(hosted.stack()->currentIndex(), 4);
  EXPECT_EQ(answers(), (std::vector<int>{10, 5, 7}));

  journal().clear();
  UserToggles(hosted.group(), Toggle::MouseOnCheckBox);
  EXPECT_EQ(journal().trace(), std::vector<std::string>{"setBool Network:UseBuffering"});
  EXPECT_EQ(hosted.stack()->currentIndex(), 4);
  EXPECT_EQ(applyToNew(), (std::vector<std::string>{"Network:SingleWriter=false",
                                                    "Network:UseBuffering=false"}));
}

TEST_F(PageConfiguration, AToggleAfterApplyKeepsTheUsersStateAndWritesNothing) {
  BufferedVariable(*configuration.get(), 3, true);
  load();
  applyToNew();
  showPage();
  for (bool expected : {false, true}) {
    journal().clear();
    UserToggles(hosted.group(), Toggle::MouseOnCheckBox);
    EXPECT_EQ(hosted.group()->isChecked(), expected);
    EXPECT_TRUE(journal().calls().empty());
    EXPECT_FALSE(hosted.group()->signalsBlocked());
  }
}

// The host's events.

struct EventCase {
  const char* name;
  int kind;
  Setup event;  // the event's configuration
  std::vector<std::string> trace;  // of the clone that the event makes the working copy
  int pane;
  bool writes;
};

TEST(PageConfigurationEvents, OnlyATypeChangeWithBufferingReloadsThePane) {
  const std::vector<std::string> reload = {
      "getBool Network:UseBuffering", "getDefaultType", "getBool Network:UseBuffering",
      "getInt Network:BuffSize",      "getInt Network:ElemSize", "getInt Network:PointsPerWaveform",
      "hasSection Real-Time Features"};
  const std::vector<EventCase> cases = {
      {"kind 2", 2, [](ReferenceConfiguration& c) { BufferedVariable(c, 12, true); }, {}, 0, false},
      {"kind 0", 0, [](ReferenceConfiguration& c) { BufferedVariable(c, 12, true); }, {}, 0, false},
      {"kind 1 without buffering", 1,
       [](ReferenceConfiguration& c) {
         BufferedVariable(c, 12, true);
         c.putBool("Network:UseBuffering", false);
       },
       {"getBool Network:UseBuffering"}, 0, false},
      {"kind 1 without the buffering property", 1,
       [](ReferenceConfiguration& c) {
         BufferedVariable(c, 12, true);
         c.removeProperty("Network:UseBuffering");
       },
       {"getBool Network:UseBuffering"}, 0, false},
      {"kind 1, same pane", 1,
       [](ReferenceConfiguration& c) {
         BufferedVariable(c, 5, false);
         c.putInt("Network:PointsPerWaveform", 7);
       },
       {"getBool Network:UseBuffering", "getDefaultType", "getBool Network:UseBuffering",
        "getInt Network:BuffSize", "hasSection Real-Time Features"},
       0, false},
      {"kind 1, new pane", 1, [](ReferenceConfiguration& c) { BufferedVariable(c, 12, true); },
       reload, 4, true},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration variable(hosted.site.sharedJournal());
    BufferedVariable(*variable.get(), 3, false);
    hosted.page->load(variable.get());
    ASSERT_EQ(hosted.stack()->currentIndex(), 0);

    HostConfiguration event(hosted.site.sharedJournal());
    c.event(*event.get());
    hosted.journal().clear();
    hosted.site.referenceEventSource().dispatch(c.kind, event.get());
    // A type change makes a clone of the event's configuration the working
    // copy and reads that; only a new pane's sizes go into the event's own.
    std::vector<std::string> eventTrace;
    if (c.kind == 1) eventTrace.push_back("clone");
    if (c.writes) {
      for (const char* write : {"setBool Network:SingleWriter", "setBool Network:UseBuffering",
                                "setInt Network:BuffSize", "setInt Network:ElemSize",
                                "setInt Network:PointsPerWaveform"})
        eventTrace.push_back(write);
    }
    EXPECT_EQ(hosted.journal().trace(event->objectNumber()), eventTrace);
    EXPECT_EQ(hosted.journal().trace(event->objectNumber() + 1), c.trace);
    EXPECT_EQ(hosted.stack()->currentIndex(), c.pane);
    if (c.writes) {
      EXPECT_EQ(event->intValue("Network:BuffSize"), 10);
      EXPECT_EQ(event->intValue("Network:ElemSize"), 5);
      EXPECT_EQ(event->intValue("Network:PointsPerWaveform"), 7);
      // That apply ended the working copy.
      EXPECT_EQ(hosted.journal().liveObjects(), 2);
    } else {
      EXPECT_EQ(hosted.journal().liveObjects(), 3);
    }
  }
}

TEST_F(PageConfiguration, AnEventWithBufferingOffAtLoadChoosesThePane) {
  BufferedVariable(*configuration.get(), 11, false);
  configuration->putBool("Network:UseBuffering", false);
  load();
  hosted.stack()->setCurrentIndex(2);
  HostConfiguration event(hosted.site.sharedJournal());
  BufferedVariable(*event.get(), 11, true);
  hosted.site.referenceEventSource().dispatch(1, event.get());
  EXPECT_EQ(hosted.stack()->currentIndex(), 5);
  EXPECT_EQ(event->intValue("Network:BuffSize"), 10);
  // The group box was unchecked; the event's apply says so.
  EXPECT_EQ(event->boolValue("Network:UseBuffering"), false);
}

// A user's tick and a host's type change, in either order, as a host whose
// event concerns the variable it loaded the page from: the pane shown is the
// one of the variable's current type while the box is ticked, and what the
// page writes is in that pane's terms.
struct SessionCase {
  const char* name;
  bool storedBuffering;
  std::vector<std::string> steps;  // "tick", or "type CODE[,array]"
  int pane;
  std::vector<int> answers;
  std::vector<std::string> applied;  // what an apply afterwards writes
};

TEST(PageConfigurationSessions, TheShownPaneFollowsTheTypeWhileTheUserHasBufferingTicked) {
  const std::vector<SessionCase> cases = {
      {"tick, then a string", false, {"tick", "type 11"}, 2, {10, 5, 1},
       {"Network:SingleWriter=false", "Network:UseBuffering=true", "Network:BuffSize=10",
        "Network:ElemSize=5", "Network:PointsPerWaveform=1"}},
      {"a waveform array, then tick", false, {"type 12,array", "tick"}, 4, {10, 5, 7},
       {"Network:SingleWriter=false", "Network:UseBuffering=true", "Network:BuffSize=10",
        "Network:ElemSize=5", "Network:PointsPerWaveform=7"}},
      {"a waveform, then tick", false, {"type 12", "tick"}, 3, {10, 1, 7},
       {"Network:SingleWriter=false", "Network:UseBuffering=true", "Network:BuffSize=10",
        "Network:ElemSize=1", "Network:PointsPerWaveform=7"}},
      {"tick, untick, then a string", false, {"tick", "tick", "type 11"}, 1, {10, 5, 1},
       {"Network:SingleWriter=false", "Network:UseBuffering=false"}},
      {"untick, then a string", true, {"tick", "type 11"}, 2, {10, 5, 1},
       {"Network:SingleWriter=false", "Network:UseBuffering=false"}},
      {"a string and back", true, {"type 11", "type 3,array"}, 1, {10, 5, 1},
       {"Network:SingleWriter=false", "Network:UseBuffering=true", "Network:BuffSize=10",
        "Network:ElemSize=5", "Network:PointsPerWaveform=1"}},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration variable(hosted.site.sharedJournal());
    BufferedVariable(*variable.get(), 3, true);
    variable->putBool("Network:UseBuffering", c.storedBuffering);
    hosted.page->load(variable.get());
    hosted.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.widget));
    for (const std::string& step : c.steps) {
      if (step == "tick") {
        UserToggles(hosted.group(), Toggle::MouseOnCheckBox);
      } else {
        const bool isArray = step.find(",array") != std::string::npos;
        variable->setDefaultType(std::stoi(step.substr(5)), isArray);
        hosted.site.referenceEventSource().dispatch(1, variable.get());
      }
    }
    EXPECT_EQ(hosted.stack()->currentIndex(), c.pane);
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    EXPECT_EQ((std::vector<int>{pane->bufferSize(), pane->elementSize(), pane->pointsPerWaveform()}),
              c.answers);
    HostConfiguration target(hosted.site.sharedJournal());
    hosted.page->apply(target.get(), 0);
    EXPECT_EQ(hosted.journal().writes(target->objectNumber()), c.applied);
  }
}

// Help.

struct HelpCase {
  bool fleetview;
  std::int32_t status;
  std::string topic;
  std::string file;
  bool shown;
};

TEST_F(PageConfiguration, HelpOpensTheTopicOfTheDialogsHelpSystem) {
  const std::vector<HelpCase> cases = {
      {false, 0, "network_page.html", "wbdialog.chm", true},
      {true, 0, "fv_network_page.html", "fleetview.chm", true},
      {false, 1, "network_page.html", "wbdialog.chm", false},
      {true, -1, "fv_network_page.html", "fleetview.chm", false},
      {false, 2147483647, "network_page.html", "wbdialog.chm", false},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(c.topic + " status " + std::to_string(c.status));
    hosted.site.referenceContext().setUsesFleetviewHelp(c.fleetview);
    hosted.site.setHelpStatus(c.status);
    journal().clear();
    EXPECT_EQ(hosted.page->showHelp(), c.shown);
    ASSERT_FALSE(hosted.site.helpRequests().empty());
    EXPECT_EQ(hosted.site.helpRequests().back(), std::make_pair(c.topic, c.file));
    EXPECT_EQ(journal().trace(), (std::vector<std::string>{"context", "usesFleetviewHelp",
                                                           "openHelp " + c.topic}));
  }
}

// Missing properties and failures of the host's objects.

struct FaultCase {
  const char* name;
  HostOperation operation;
  int nth;
  HostFault fault;
  std::string key;
  bool passes;
};

void ExpectFault(const FaultCase& c, const std::function<void()>& run) {
  if (!c.passes) {
    EXPECT_NO_THROW(run());
    return;
  }
  switch (c.fault) {
    case HostFault::NotFound: EXPECT_THROW(run(), NotFound); break;
    case HostFault::InvalidOperation: EXPECT_THROW(run(), InvalidOperation); break;
    case HostFault::BadAlloc: EXPECT_THROW(run(), std::bad_alloc); break;
  }
}

TEST(PageConfigurationFaults, LoadCatchesOnlyMissingPropertiesAndAlwaysUnblocksTheGroupBox) {
  const std::vector<FaultCase> cases = {
      {"clone fails", HostOperation::Clone, 1, HostFault::InvalidOperation, "", true},
      {"clone not found", HostOperation::Clone, 1, HostFault::NotFound, "", true},
      {"single writer not found", HostOperation::GetBool, 1, HostFault::NotFound,
       "Network:SingleWriter", false},
      {"single writer fails", HostOperation::GetBool, 1, HostFault::InvalidOperation,
       "Network:SingleWriter", true},
      {"buffering not found", HostOperation::GetBool, 1, HostFault::NotFound,
       "Network:UseBuffering", false},
      {"buffering out of memory", HostOperation::GetBool, 1, HostFault::BadAlloc,
       "Network:UseBuffering", true},
      {"lock not found", HostOperation::IsBufferingLocked, 1, HostFault::NotFound, "", true},
      {"lock fails", HostOperation::IsBufferingLocked, 1, HostFault::InvalidOperation, "", true},
      {"default type not found", HostOperation::GetDefaultType, 1, HostFault::NotFound, "", true},
      {"status check fails", HostOperation::CheckStatus, 1, HostFault::InvalidOperation, "",
       true},
      {"status check not found", HostOperation::CheckStatus, 1, HostFault::NotFound, "", true},
      {"second buffering read not found", HostOperation::GetBool, 2, HostFault::NotFound,
       "Network:UseBuffering", false},
      {"second buffering read fails", HostOperation::GetBool, 2, HostFault::InvalidOperation,
       "Network:UseBuffering", true},
      {"buffer size not found", HostOperation::GetInt, 1, HostFault::NotFound, "Network:BuffSize",
       false},
      {"buffer size fails", HostOperation::GetInt, 1, HostFault::InvalidOperation,
       "Network:BuffSize", true},
      {"element size not found", HostOperation::GetInt, 1, HostFault::NotFound,
       "Network:ElemSize", false},
      {"element size out of memory", HostOperation::GetInt, 1, HostFault::BadAlloc,
       "Network:ElemSize", true},
      {"points not found", HostOperation::GetInt, 1, HostFault::NotFound,
       "Network:PointsPerWaveform", false},
      {"section not found", HostOperation::HasSection, 1, HostFault::NotFound, "", false},
      {"section fails", HostOperation::HasSection, 1, HostFault::InvalidOperation, "", true},
      {"array length not found", HostOperation::GetInt, 1, HostFault::NotFound,
       "Real-Time Features:ArrayLength", false},
      {"array length fails", HostOperation::GetInt, 1, HostFault::InvalidOperation,
       "Real-Time Features:ArrayLength", true},
      {"datapoints not found", HostOperation::GetInt, 1, HostFault::NotFound,
       "Real-Time Features:DatapointsInWaveform", false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    BufferedVariable(*configuration.get(), 12, true);
    configuration->putBool("Network:SingleWriter", true);
    configuration->putInt("Real-Time Features:ArrayLength", 3);
    configuration->putInt("Real-Time Features:DatapointsInWaveform", 3);
    hosted.journal().failOn(c.operation, c.nth, c.fault, c.key);
    ExpectFault(c, [&] { hosted.page->load(configuration.get()); });
    EXPECT_EQ(hosted.journal().pendingFaults(), 0u);
    EXPECT_FALSE(hosted.group()->signalsBlocked());
    EXPECT_EQ(hosted.journal().count(HostOperation::SetBool), 0);
  }
}

TEST(PageConfigurationFaults, AMissingPropertyStopsLoadingWhereItIsMissing) {
  struct StopCase {
    const char* name;
    HostOperation operation;
    std::string key;
    std::vector<int> answers;
    bool singleWriter;
  };
  const std::vector<StopCase> cases = {
      // The stored single writer is true; a NotFound for it is taken as false.
      {"single writer", HostOperation::GetBool, "Network:SingleWriter", {10, 5, 7}, false},
      {"second buffering read", HostOperation::GetBool, "Network:UseBuffering", {1, 1, 1}, true},
      {"buffer size", HostOperation::GetInt, "Network:BuffSize", {1, 1, 1}, true},
      {"element size", HostOperation::GetInt, "Network:ElemSize", {10, 3, 7}, true},
      {"points", HostOperation::GetInt, "Network:PointsPerWaveform", {10, 5, 3}, true},
      {"section", HostOperation::HasSection, "", {1, 1, 1}, true},
      {"array length", HostOperation::GetInt, "Real-Time Features:ArrayLength", {10, 5, 7},
       true},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    BufferedVariable(*configuration.get(), 12, true);
    configuration->putBool("Network:SingleWriter", true);
    configuration->putInt("Real-Time Features:ArrayLength", 3);
    configuration->putInt("Real-Time Features:DatapointsInWaveform", 3);
    const int nth = c.key == "Network:UseBuffering" ? 2 : 1;
    hosted.journal().failOn(c.operation, nth, HostFault::NotFound, c.key);
    hosted.page->load(configuration.get());
    EXPECT_EQ(hosted.stack()->currentIndex(), 4);
    variable::dialog::plugins::BufferingPane* pane = hosted.currentPane();
    EXPECT_EQ((std::vector<int>{pane->bufferSize(), pane->elementSize(), pane->pointsPerWaveform()}),
              c.answers);
    EXPECT_EQ(hosted.singleWriter()->isChecked(), c.singleWriter);
  }
}

TEST(PageConfigurationFaults, AFailedToggleStillUnblocksTheGroupBox) {
  const std::vector<FaultCase> cases = {
      {"write fails", HostOperation::SetBool, 1, HostFault::InvalidOperation, "", true},
      {"write not found", HostOperation::SetBool, 1, HostFault::NotFound, "", true},
      {"default type fails", HostOperation::GetDefaultType, 1, HostFault::InvalidOperation, "",
       true},
      {"default type not found", HostOperation::GetDefaultType, 1, HostFault::NotFound, "", true},
      {"buffer size out of memory", HostOperation::GetInt, 1, HostFault::BadAlloc,
       "Network:BuffSize", true},
      {"buffer size not found", HostOperation::GetInt, 1, HostFault::NotFound,
       "Network:BuffSize", false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration configuration(hosted.site.sharedJournal());
    BufferedVariable(*configuration.get(), 3, true);
    configuration->putBool("Network:UseBuffering", false);
    hosted.page->load(configuration.get());
    hosted.journal().failOn(c.operation, c.nth, c.fault, c.key);
    // The group box's signal is how the user's toggle reaches the page.
    ExpectFault(c, [&] { hosted.group()->setChecked(true); });
    EXPECT_EQ(hosted.journal().pendingFaults(), 0u);
    EXPECT_FALSE(hosted.group()->signalsBlocked());
    // The next toggle is handled again.
    hosted.journal().clear();
    hosted.group()->setChecked(false);
    EXPECT_EQ(hosted.journal().writes(configuration->objectNumber() + 1),
              std::vector<std::string>{"Network:UseBuffering=false"});
  }
}

TEST(PageConfigurationFaults, FailuresPassOutOfNotify) {
  const std::vector<FaultCase> cases = {
      {"buffering not found", HostOperation::GetBool, 1, HostFault::NotFound,
       "Network:UseBuffering", false},
      {"buffering fails", HostOperation::GetBool, 1, HostFault::InvalidOperation,
       "Network:UseBuffering", true},
      {"default type not found", HostOperation::GetDefaultType, 1, HostFault::NotFound, "", true},
      {"buffer size not found", HostOperation::GetInt, 1, HostFault::NotFound, "Network:BuffSize",
       false},
      {"write fails", HostOperation::SetInt, 1, HostFault::InvalidOperation, "Network:BuffSize",
       true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostedPage hosted;
    HostConfiguration variable(hosted.site.sharedJournal());
    BufferedVariable(*variable.get(), 3, false);
    hosted.page->load(variable.get());
    HostConfiguration event(hosted.site.sharedJournal());
    BufferedVariable(*event.get(), 12, false);
    hosted.journal().failOn(c.operation, c.nth, c.fault, c.key);
    ExpectFault(c, [&] { hosted.site.referenceEventSource().dispatch(1, event.get()); });
    EXPECT_EQ(hosted.journal().pendingFaults(), 0u);
    EXPECT_FALSE(hosted.group()->signalsBlocked());
  }
}

TEST_F(PageConfiguration, AnExceptionFromLoadLeavesTheToggleWorking) {
  BufferedVariable(*configuration.get(), 3, true);
  load();
  journal().failOn(HostOperation::GetDefaultType, 1, HostFault::InvalidOperation);
  EXPECT_THROW(load(), InvalidOperation);
  EXPECT_TRUE(toggleReachesPage());
  EXPECT_TRUE(toggleReachesPage());
}

// The type name the host's runtime allocated.

TEST_F(PageConfiguration, TheTypeNameIsShownAndGivenBackToTheRuntime) {
  struct NameCase {
    int typeCode;
    bool isArray;
    std::string name;
    std::string label;  // the label of the elements row; empty when the pane has none
  };
  const std::vector<NameCase> cases = {
      {3, false, "Double", "Number of elements (type: Double):"},
      {7, true, "U32", "Number of elements (type: U32):"},
      {3, false, "", "Number of elements (type: ):"},
      {3, false, "Gr\xc3\xb6\xc3\x9f" "e", "Number of elements (type: Gr\xc3\xb6\xc3\x9f" "e):"},
      {12, false, "Waveform", ""},
      {14, false, "Cluster", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(Variable(c.typeCode, c.isArray) + " " + c.name);
    BufferedVariable(*configuration.get(), c.typeCode, c.isArray);
    configuration->setTypeName(c.name);
    const std::size_t liveBefore = host::RuntimeLiveBlocks();
    const std::size_t disposalsBefore = host::RuntimePointerDisposals();
    load();
    EXPECT_EQ(host::RuntimeLiveBlocks(), liveBefore);
    EXPECT_EQ(host::RuntimePointerDisposals(), disposalsBefore + 1);
    EXPECT_EQ(host::RuntimeForeignDisposals(), 0u);
    bool shown = false;
    for (QLabel* label : hosted.currentPane()->findChildren<QLabel*>())
      shown |= label->text().toStdString() == c.label;
    EXPECT_EQ(shown, !c.label.empty());
  }
  // Without a name nothing is given back.
  configuration->clearTypeName();
  const std::size_t disposalsBefore = host::RuntimePointerDisposals();
  load();
  EXPECT_EQ(host::RuntimePointerDisposals(), disposalsBefore);
}

// The host hands the name over in the system's ANSI code page (here 1252,
// where "Größe" is the bytes 47 72 F6 DF 65), not in UTF-8.
TEST_F(PageConfiguration, TheTypeNameIsReadInTheAnsiCodePage) {
#if defined(_WIN32)
  if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
#else
  const char* old = std::getenv("QV_ACP");
  const std::string saved = old ? old : "";
  setenv("QV_ACP", "1252", 1);
#endif
  BufferedVariable(*configuration.get(), 3, false);
  configuration->setTypeName("Gr\xc3\xb6\xc3\x9f" "e");
  load();
#if !defined(_WIN32)
  if (old) {
    setenv("QV_ACP", saved.c_str(), 1);
  } else {
    unsetenv("QV_ACP");
  }
#endif
  QStringList labels;
  for (QLabel* label : hosted.currentPane()->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("Number of elements (type: Gr\u00f6\u00dfe):")))
      << labels.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(PageConfiguration, TheTypeNameIsGivenBackAlsoWhenTheStatusCheckFails) {
  BufferedVariable(*configuration.get(), 3, false);
  configuration->setTypeName("Double");
  const std::size_t liveBefore = host::RuntimeLiveBlocks();
  journal().failOn(HostOperation::CheckStatus, 1, HostFault::InvalidOperation);
  EXPECT_THROW(load(), InvalidOperation);
  EXPECT_EQ(host::RuntimeLiveBlocks(), liveBefore);
}

}  // namespace
}  // namespace qv::page_test
