// A minimal host of the Network page: one dialog with the page and OK.
//
// It shows what every host does, in the order a host does it:
//   1. create the QApplication (the host owns it; the page has none of its own);
//   2. load the plug-in by its full path and keep it loaded until the process ends;
//   3. export the host runtime's DSDisposePtr (and gWBRTVersion, which tells the
//      page that the runtime is built into this executable);
//   4. GetInterface("qv.variable.dialog.Page"), addRef;
//   5. buildWidgets into a PageHostWidget whose site gives the page its context,
//      event source and help; load the variable's configuration;
//   6. on OK: validate, then apply;
//   7. forget the page as a listener, release it, and only then delete its widgets.
//
//   minimal-host [--plugin PATH] [--screenshot FILE.png] [--ok]
//
// --screenshot saves a picture of the dialog (no display needed with
// QT_QPA_PLATFORM=offscreen); --ok presses OK instead of waiting for a user.
// After OK the variable's settings are printed, one "Section:Name=value" a line.
#include "osdep/Exception.h"
#include "osdep/RefCounted.h"
#include "osdep/TaskString.h"
#include "variable/dialog/DialogHost.h"
#include "variable/dialog/EventListener.h"
#include "variable/dialog/GetInterface.h"
#include "variable/dialog/Page.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#if defined(_WIN32)
#include <windows.h>
#define HOST_EXPORT __declspec(dllexport)
#else
#include <dlfcn.h>
#define HOST_EXPORT __attribute__((visibility("default")))
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#ifndef NETWORK_PAGE_PLUGIN
#error "NETWORK_PAGE_PLUGIN must name the installed plug-in (the CMake package or pkg-config gives it)"
#endif

namespace dialog = qv::variable::dialog;
namespace brel = qv::brel;

// The host runtime: texts the host hands the page come from its allocator and
// go back through DSDisposePtr, which the page finds in this executable by name.
extern "C" {
HOST_EXPORT extern const std::int32_t gWBRTVersion;
const std::int32_t gWBRTVersion = 1;
HOST_EXPORT std::int32_t DSDisposePtr(void* pointer) {
  std::free(pointer);
  return 0;
}
}

namespace {

char* NewRuntimeText(const std::string& text) {
  auto* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

// A variable's configuration: its data type and its properties by key
// ("Section:Name"). Reference counted, in the task allocator.
class Configuration final
    : public brel::RefCountedImplementation<dialog::VariableConfiguration,
                                            brel::RefCountedThreadSafePolicy> {
 public:
  Configuration(std::int32_t typeCode, bool isArray, std::string typeName)
      : typeCode_(typeCode), isArray_(isArray), typeName_(std::move(typeName)) {}
  Configuration(const Configuration& other)
      : typeCode_(other.typeCode_), isArray_(other.isArray_), typeName_(other.typeName_),
        ints_(other.ints_), bools_(other.bools_) {}

  std::int32_t getDefaultType(std::int32_t& typeCode, bool& isArray, char*& typeName) override {
    typeCode = typeCode_;
    isArray = isArray_;
    typeName = NewRuntimeText(typeName_);  // the page gives it back with DSDisposePtr
    return 0;
  }
  // A missing property is the host's NotFound; the page then uses its default.
  void getInt(const brel::AString& key, std::int32_t& value) override {
    const auto found = ints_.find(key.c_str());
    if (found == ints_.end()) throw brel::exception::NotFound();
    value = found->second;
  }
  void getBool(const brel::AString& key, bool& value) override {
    const auto found = bools_.find(key.c_str());
    if (found == bools_.end()) throw brel::exception::NotFound();
    value = found->second;
  }
  bool hasSection(const brel::AString& name) override {
    const std::string prefix = std::string(name.c_str()) + ":";
    for (const auto& property : ints_)
      if (property.first.compare(0, prefix.size(), prefix) == 0) return true;
    for (const auto& property : bools_)
      if (property.first.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  // The caller gets a new configuration with one reference, which it releases.
  void clone(dialog::VariableConfiguration*& copy) override {
    copy = new Configuration(*this);
    copy->addRef();
  }
  bool isBufferingLocked() override { return false; }
  void setInt(const brel::AString& key, const std::int32_t& value) override { ints_[key.c_str()] = value; }
  void setBool(const brel::AString& key, const bool& value) override { bools_[key.c_str()] = value; }

  std::string settings() const {
    std::map<std::string, std::string> lines;
    for (const auto& property : ints_) lines[property.first] = std::to_string(property.second);
    for (const auto& property : bools_) lines[property.first] = property.second ? "true" : "false";
    std::string text;
    for (const auto& line : lines) text += line.first + "=" + line.second + "\n";
    return text;
  }

 private:
  std::int32_t typeCode_;
  bool isArray_;
  std::string typeName_;
  std::map<std::string, std::int32_t> ints_;
  std::map<std::string, bool> bools_;
};

class Context final : public dialog::DialogContext {
 public:
  bool usesFleetviewHelp() override { return false; }
  void checkStatus(std::int32_t status) override {
    if (status != 0) std::fprintf(stderr, "minimal-host: the page reported status %d\n", status);
  }
};

// The dialog's events. This host reports none (it has no page that changes the
// variable's type), but it keeps the listeners so that it can forget them
// before a page goes away.
class EventSource final : public dialog::DialogEventSource {
 public:
  void addListener(dialog::EventListener* listener) override { listeners_.push_back(listener); }
  void forgetAll() { listeners_.clear(); }

 private:
  std::vector<dialog::EventListener*> listeners_;
};

class Site final : public dialog::DialogSite {
 public:
  dialog::DialogContext* context() override { return &context_; }
  dialog::DialogEventSource* eventSource() override { return &events_; }
  // This host has no help viewer: the topic is not shown (status other than 0).
  std::int32_t openHelp(const char* topic, const char* helpFile) override {
    std::fprintf(stderr, "minimal-host: no help viewer for %s in %s\n", topic, helpFile);
    return 1;
  }
  EventSource& events() { return events_; }

 private:
  Context context_;
  EventSource events_;
};

// The widget the page builds into; its site outlives the page.
class HostWidget final : public dialog::PageHostWidget {
 public:
  explicit HostWidget(Site* site) : site_(site) {}
  int pageIndex() const override { return 0; }
  dialog::DialogSite* dialogSite() override { return site_; }

 private:
  Site* site_;
};

using GetInterfaceFunction = decltype(&GetInterface);

// Loads the plug-in by its full path; it stays loaded until the process ends.
GetInterfaceFunction LoadPlugin(const std::string& path, std::string& error) {
#if defined(_WIN32)
  // The plug-in's own folder is searched for the DLLs it needs.
  const std::wstring wide = QString::fromStdString(path).replace('/', '\\').toStdWString();
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  auto entry = reinterpret_cast<GetInterfaceFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetInterface")));
#else
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<GetInterfaceFunction>(dlsym(module, "GetInterface"));
#endif
  if (!entry) error = path + " has no GetInterface";
  return entry;
}

QString Text(const brel::WString& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()),
                            static_cast<int>(text.length()));
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "minimal-host: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt gets no options of ours.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);

  std::string plugin = NETWORK_PAGE_PLUGIN;
  std::string screenshot;
  bool pressOk = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (option == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (option == "--ok") {
      pressOk = true;
    } else {
      return Fail("usage: minimal-host [--plugin PATH] [--screenshot FILE.png] [--ok]");
    }
  }

  std::string error;
  const GetInterfaceFunction getInterface = LoadPlugin(plugin, error);
  if (!getInterface) return Fail(error);
  auto* page = static_cast<dialog::QtPage*>(getInterface(QV_W("qv.variable.dialog.Page")));
  if (!page) return Fail("the plug-in has no page qv.variable.dialog.Page");
  page->addRef();

  // An array of Int32 with buffering on.
  auto* configuration = new Configuration(3, true, "Int32");
  configuration->addRef();
  configuration->setBool("Network:UseBuffering", true);
  configuration->setInt("Network:BuffSize", 8);
  configuration->setInt("Network:ElemSize", 100);

  Site site;
  int status = 0;
  {
    QDialog window;
    window.setWindowTitle(QStringLiteral("Variable Properties"));
    auto* tabs = new QTabWidget;
    auto* host = new HostWidget(&site);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    try {
      page->buildWidgets(host);
      tabs->addTab(host, Text(page->title()));
      page->load(configuration);
    } catch (const std::exception& failure) {
      status = Fail(std::string("the page failed to load: ") + failure.what());
    }
    // OK: the page validates, then writes its settings into the configuration.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &window, [&] {
      try {
        if (!page->validate()) return;
        page->apply(configuration, 0);
        window.accept();
      } catch (const std::exception& failure) {
        QMessageBox::critical(&window, window.windowTitle(), QString::fromLocal8Bit(failure.what()));
      }
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);

    if (status == 0) {
      window.show();
      if (!screenshot.empty()) {
        QApplication::processEvents();
        if (!window.grab().save(QString::fromStdString(screenshot), "PNG"))
          status = Fail("cannot save " + screenshot);
      }
      if (pressOk) {
        buttons->button(QDialogButtonBox::Ok)->click();
      } else if (screenshot.empty()) {
        window.exec();
      }
      if (status == 0 && window.result() == QDialog::Accepted)
        std::fputs(configuration->settings().c_str(), stdout);
    }

    // The page goes first: it is forgotten as a listener and released while
    // its widgets still exist; the dialog then deletes them.
    site.events().forgetAll();
    page->release();
  }
  configuration->release();
  return status;
}
