// A host that gets the page's contract wrong: operations out of their order,
// null where an object is due, a host object that drops the host's last
// reference to the page in the middle of a call, widgets deleted under the
// page, events after the page is gone, a second build. None of it may crash
// or leak (the sanitizer build watches): what cannot work is refused with an
// InvalidOperation, or reported as a release assertion with a harmless
// return, and a page whose last reference went during a call goes when the
// call is over.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostedPage.h"
#include "host/ReferenceDialogEvent.h"
#include "osdep/Exception.h"
#include "support/MachineSettings.h"
#include "support/MessageBoxCapture.h"
#include "support/TaskAllocatorControls.h"

namespace qv::page_test {
namespace {

using brel::AString;
using host::HostOperation;
using host::ReferenceConfiguration;
using variable::dialog::DialogContext;
using variable::dialog::DialogEvent;
using variable::dialog::DialogEventSource;
using variable::dialog::DialogSite;
using variable::dialog::EventListener;
using variable::dialog::PageHostWidget;
using variable::dialog::QtPage;
using variable::dialog::VariableConfiguration;

// One action that a host object runs, once, when it is next called for the
// operation (before it does its own work).
struct Trap {
  HostOperation operation = HostOperation::Clone;
  std::function<void()> action;
  void spring(HostOperation called) {
    if (!action || called != operation) return;
    const std::function<void()> run = std::move(action);
    action = nullptr;
    run();
  }
};

// A configuration of the reference host, with a trap; its clones share it.
class TrappedConfiguration final
    : public brel::RefCountedImplementation<VariableConfiguration,
                                            brel::RefCountedThreadSafePolicy> {
 public:
  // Takes one reference to inner.
  TrappedConfiguration(ReferenceConfiguration* inner, std::shared_ptr<Trap> trap)
      : inner_(inner), trap_(std::move(trap)) {
    inner_->addRef();
  }
  ~TrappedConfiguration() override { inner_->release(); }

  std::int32_t getDefaultType(std::int32_t& code, bool& isArray, char*& name) override {
    trap_->spring(HostOperation::GetDefaultType);
    return inner_->getDefaultType(code, isArray, name);
  }
  void getInt(const AString& key, std::int32_t& value) override {
    trap_->spring(HostOperation::GetInt);
    inner_->getInt(key, value);
  }
  void getBool(const AString& key, bool& value) override {
    trap_->spring(HostOperation::GetBool);
    inner_->getBool(key, value);
  }
  bool hasSection(const AString& name) override {
    trap_->spring(HostOperation::HasSection);
    return inner_->hasSection(name);
  }
  void clone(VariableConfiguration*& copy) override {
    trap_->spring(HostOperation::Clone);
    VariableConfiguration* made = nullptr;
    inner_->clone(made);
    copy = new TrappedConfiguration(static_cast<ReferenceConfiguration*>(made), trap_);
    copy->addRef();
    made->release();
  }
  bool isBufferingLocked() override {
    trap_->spring(HostOperation::IsBufferingLocked);
    return inner_->isBufferingLocked();
  }
  void setInt(const AString& key, const std::int32_t& value) override {
    trap_->spring(HostOperation::SetInt);
    inner_->setInt(key, value);
  }
  void setBool(const AString& key, const bool& value) override {
    trap_->spring(HostOperation::SetBool);
    inner_->setBool(key, value);
  }

 private:
  ReferenceConfiguration* inner_;
  std::shared_ptr<Trap> trap_;
};

// A site of the reference host that may answer null for its context or event
// source, and springs the trap on its calls.
class TrappedSite final : public DialogSite {
 public:
  TrappedSite(host::ReferenceSite& inner, std::shared_ptr<Trap> trap)
      : inner_(inner), trap_(std::move(trap)) {}
  DialogContext* context() override {
    trap_->spring(HostOperation::Context);
    return noContext ? nullptr : inner_.context();
  }
  DialogEventSource* eventSource() override {
    trap_->spring(HostOperation::EventSource);
    return noEventSource ? nullptr : &events_;
  }
  std::int32_t openHelp(const char* topic, const char* file) override {
    trap_->spring(HostOperation::OpenHelp);
    return inner_.openHelp(topic, file);
  }
  bool noContext = false;
  bool noEventSource = false;

 private:
  // Hands the listener to the reference site's source, springing the trap.
  class Events final : public DialogEventSource {
   public:
    explicit Events(TrappedSite& site) : site_(site) {}
    void addListener(EventListener* listener) override {
      site_.trap_->spring(HostOperation::AddListener);
      site_.inner_.referenceEventSource().addListener(listener);
    }

   private:
    TrappedSite& site_;
  };

  host::ReferenceSite& inner_;
  std::shared_ptr<Trap> trap_;
  Events events_{*this};
};

class HostWidget final : public PageHostWidget {
 public:
  explicit HostWidget(DialogSite* site) : site_(site) {}
  int pageIndex() const override { return 1; }
  DialogSite* dialogSite() override { return site_; }

 private:
  DialogSite* site_;
};

// What a host gets wrong, run on a fresh page that the host holds once.
struct Host {
  Host()
      : trap(std::make_shared<Trap>()),
        site(reference, trap),
        widget(new HostWidget(&site)),
        page(NewPage()) {
    page->addRef();
    auto* inner = ReferenceConfiguration::create(reference.sharedJournal());
    inner->setDefaultType(12, true);
    inner->setTypeName("Waveform");
    inner->putBool("Network:UseBuffering", true);
    inner->putInt("Network:BuffSize", 10);
    inner->putInt("Network:ElemSize", 5);
    inner->putInt("Network:PointsPerWaveform", 7);
    configuration = new TrappedConfiguration(inner, trap);
    configuration->addRef();
  }
  ~Host() {
    if (held) page->release();
    delete widget;
    configuration->release();
  }
  void build() { page->buildWidgets(widget); }
  // The host lets go of the page from inside the next call of the operation.
  void dropPageAt(HostOperation operation) {
    trap->operation = operation;
    trap->action = [this] {
      held = false;
      page->release();
    };
  }
  void dispatch(VariableConfiguration* about, std::int32_t kind = 1) {
    for (EventListener* listener : reference.referenceEventSource().listeners()) {
      host::ReferenceDialogEvent event(kind, about);
      listener->notify(&event);
    }
  }
  QGroupBox* group() const { return widget->findChild<QGroupBox*>(); }
  EventListener* pageAsListener() { return dynamic_cast<EventListener*>(page); }

  host::ReferenceSite reference;
  std::shared_ptr<Trap> trap;
  TrappedSite site;
  HostWidget* widget;
  QtPage* page;
  bool held = true;
  VariableConfiguration* configuration;
};

enum class Outcome { Done, Refused, Reported };

struct Mistake {
  const char* name;
  std::function<void(Host&)> run;
  Outcome outcome;
  const char* report = "";  // what the release assertion says
};

const char kAfterRelease[] = "A dialog event came after the page was released.";

std::vector<Mistake> Mistakes() {
  return {
      // Out of order: nothing built yet.
      {"load before buildWidgets", [](Host& h) { h.page->load(h.configuration); },
       Outcome::Refused},
      {"apply before buildWidgets", [](Host& h) { h.page->apply(h.configuration, 0); },
       Outcome::Refused},
      {"showHelp before buildWidgets", [](Host& h) { EXPECT_FALSE(h.page->showHelp()); },
       Outcome::Reported, "Help was asked of a page that was never built."},
      {"notify before buildWidgets",
       [](Host& h) {
         host::ReferenceDialogEvent event(1, h.configuration);
         h.pageAsListener()->notify(&event);
       },
       Outcome::Reported, "A dialog event came to a page without widgets."},
      // Null where an object is due.
      {"buildWidgets without a widget", [](Host& h) { h.page->buildWidgets(nullptr); },
       Outcome::Refused},
      {"buildWidgets into a widget without a site",
       [](Host& h) {
         HostWidget orphan(nullptr);
         h.page->buildWidgets(&orphan);
       },
       Outcome::Refused},
      {"a site without an event source",
       [](Host& h) {
         h.site.noEventSource = true;
         h.build();
       },
       Outcome::Refused},
      {"load without a configuration",
       [](Host& h) {
         h.build();
         h.page->load(nullptr);
       },
       Outcome::Refused},
      {"apply without a configuration",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.page->apply(nullptr, 0);
       },
       Outcome::Refused},
      {"notify without an event",
       [](Host& h) {
         h.build();
         h.reference.referenceEventSource().listeners().front()->notify(nullptr);
       },
       Outcome::Reported, "A dialog event was null."},
      {"an event without a configuration",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.dispatch(nullptr);
       },
       Outcome::Reported, "A dialog event had no configuration."},
      {"an event of another kind without a configuration",
       [](Host& h) {
         h.build();
         h.dispatch(nullptr, 2);
       },
       Outcome::Done},
      {"a site without a context at load",
       [](Host& h) {
         h.build();
         h.site.noContext = true;
         h.page->load(h.configuration);
       },
       Outcome::Refused},
      {"a site without a context at help",
       [](Host& h) {
         h.build();
         h.site.noContext = true;
         EXPECT_FALSE(h.page->showHelp());
       },
       Outcome::Reported, "The dialog site has no context."},
      // The host's last reference goes in the middle of a call.
      {"released while registering",
       [](Host& h) {
         h.dropPageAt(HostOperation::AddListener);
         h.build();
       },
       Outcome::Done},
      {"released by clone in load",
       [](Host& h) {
         h.build();
         h.dropPageAt(HostOperation::Clone);
         h.page->load(h.configuration);
       },
       Outcome::Done},
      {"released by a read in load",
       [](Host& h) {
         h.build();
         h.dropPageAt(HostOperation::GetBool);
         h.page->load(h.configuration);
       },
       Outcome::Done},
      {"released by the default type in load",
       [](Host& h) {
         h.build();
         h.dropPageAt(HostOperation::GetDefaultType);
         h.page->load(h.configuration);
       },
       Outcome::Done},
      {"released by the status check in load",
       [](Host& h) {
         h.build();
         h.dropPageAt(HostOperation::Context);
         h.page->load(h.configuration);
       },
       Outcome::Done},
      {"released by clone in notify",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.dropPageAt(HostOperation::Clone);
         h.dispatch(h.configuration);
       },
       Outcome::Done},
      {"released by a read in notify",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.dropPageAt(HostOperation::GetInt);
         h.dispatch(h.configuration);
       },
       Outcome::Done},
      {"released by a write in apply",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.dropPageAt(HostOperation::SetBool);
         h.page->apply(h.configuration, 0);
       },
       Outcome::Done},
      {"released by the working copy in a toggle",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.dropPageAt(HostOperation::SetBool);
         h.group()->setChecked(false);
       },
       Outcome::Done},
      {"released while help is shown",
       [](Host& h) {
         h.build();
         h.dropPageAt(HostOperation::OpenHelp);
         EXPECT_TRUE(h.page->showHelp());
       },
       Outcome::Done},
      // The host deleted the widgets that the page built into its widget.
      {"apply after the widgets were deleted",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         delete h.widget;
         h.widget = nullptr;
         h.page->apply(h.configuration, 0);
       },
       Outcome::Refused},
      {"load after the widgets were deleted",
       [](Host& h) {
         h.build();
         delete h.widget;
         h.widget = nullptr;
         h.page->load(h.configuration);
       },
       Outcome::Refused},
      {"an event after the widgets were deleted",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         delete h.group();
         h.dispatch(h.configuration);
       },
       Outcome::Reported, "A dialog event came to a page without widgets."},
      {"help after the widgets were deleted",
       [](Host& h) {
         h.build();
         delete h.widget;
         h.widget = nullptr;
         EXPECT_TRUE(h.page->showHelp());
       },
       Outcome::Done},
      // Events after the page is gone.
      {"an event after the last release",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.held = false;
         h.page->release();
         h.dispatch(h.configuration);
       },
       Outcome::Reported, kAfterRelease},
      {"an event after the last release, then the widgets go",
       [](Host& h) {
         h.build();
         h.held = false;
         h.page->release();
         h.dispatch(h.configuration);
         delete h.widget;
         h.widget = nullptr;
       },
       Outcome::Reported, kAfterRelease},
      {"a toggle after the last release",
       [](Host& h) {
         h.build();
         h.page->load(h.configuration);
         h.held = false;
         h.page->release();
         h.group()->setChecked(false);
       },
       Outcome::Done},
      // Built twice.
      {"buildWidgets twice into one widget",
       [](Host& h) {
         h.build();
         h.build();
         EXPECT_EQ(h.reference.referenceEventSource().listeners().size(), 1u);
       },
       Outcome::Reported, "The page's widgets were built already."},
      {"buildWidgets into a second widget",
       [](Host& h) {
         h.build();
         HostWidget second(&h.site);
         h.page->buildWidgets(&second);
         EXPECT_EQ(second.layout(), nullptr);
         EXPECT_EQ(h.reference.referenceEventSource().listeners().size(), 1u);
       },
       Outcome::Reported, "The page's widgets were built already."},
  };
}

TEST(HostileHost, NothingCrashesOrLeaksAndWhatCannotWorkIsRefused) {
  qv_test::MachineSettings settings;
  settings.set(1);  // release assertions as message boxes, captured here
  {
    // The page's process-wide texts, made before the blocks are counted.
    HostedPage warmUp;
    warmUp.page->title();
  }
  int scenarios = 0;
  for (const Mistake& m : Mistakes()) {
    SCOPED_TRACE(m.name);
    ++scenarios;
    qv_test::ResetTaskAllocatorControls();
    const long liveBefore = qv_test::LiveTaskBlocks();
    qv_test::MessageBoxCapture boxes;
    Outcome outcome = Outcome::Done;
    {
      Host host;
      try {
        m.run(host);
      } catch (const brel::exception::InvalidOperation&) {
        outcome = Outcome::Refused;
      }
      const auto calls = boxes.calls();
      if (outcome == Outcome::Done && !calls.empty()) outcome = Outcome::Reported;
      EXPECT_EQ(outcome, m.outcome);
      if (m.outcome == Outcome::Reported) {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].text.find(std::string("Message: ") + m.report), std::string::npos)
            << calls[0].text;
      }
      // A page that the host let go of during a call is gone afterwards: an
      // event reaches no page.
      if (!host.held && host.widget) {
        host.dispatch(host.configuration);
        const auto later = boxes.calls();
        ASSERT_EQ(later.size(), calls.size() + 1);
        EXPECT_NE(later.back().text.find(kAfterRelease), std::string::npos) << later.back().text;
      }
    }
    // The page, its working copy and everything of the host's went back.
    EXPECT_EQ(qv_test::LiveTaskBlocks(), liveBefore);
  }
  std::printf("[figures] hostile host: %d scenarios, none crashed or leaked\n", scenarios);
}

}  // namespace
}  // namespace qv::page_test
