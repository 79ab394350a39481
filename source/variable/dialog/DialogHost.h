// The objects that a host's dialog hands to its pages, with the operations a
// page calls, in slot order. A host implements them; a host's objects may have
// further operations after these.
#pragma once

#include "osdep/RefCounted.h"
#include "osdep/TaskString.h"

#include <QWidget>

#include <cstdint>

namespace qv::variable::dialog {

class DialogContext;
class DialogEventSource;
class DialogSite;
class EventListener;

// The widget into which a page builds its widgets. Its second virtual operation
// beyond QWidget's is dialogSite; the site outlives the page.
class PageHostWidget : public QWidget {
 public:
  using QWidget::QWidget;
  virtual int pageIndex() const = 0;
  virtual DialogSite* dialogSite() = 0;
};

class DialogSite {
 public:
  virtual DialogContext* context() = 0;
  virtual DialogEventSource* eventSource() = 0;
  // Shows a help topic; status 0 means it was shown.
  virtual std::int32_t openHelp(const char* topic, const char* helpFile) = 0;

 protected:
  ~DialogSite() = default;
};

class DialogContext {
 public:
  virtual bool usesFleetviewHelp() = 0;
  virtual void checkStatus(std::int32_t status) = 0;

 protected:
  ~DialogContext() = default;
};

class DialogEventSource {
 public:
  // notify comes on the GUI thread, and not after the listener is gone.
  virtual void addListener(EventListener* listener) = 0;

 protected:
  ~DialogEventSource() = default;
};

class VariableConfiguration;

class DialogEvent {
 public:
  virtual std::int32_t kind() = 0;
  virtual VariableConfiguration*& configuration() = 0;

 protected:
  ~DialogEvent() = default;
};

// A variable's configuration. Keys have the form "Section:Name". getInt and
// getBool throw NotFound for a missing property and then leave the variable
// unchanged. getDefaultType's type name is null or allocated by the host
// runtime, and the caller frees it with the runtime's DSDisposePtr. clone gives
// the caller a new reference.
class VariableConfiguration : public brel::RefCountedInterface<VariableConfiguration> {
 public:
  virtual std::int32_t getDefaultType(std::int32_t& typeCode, bool& isArray, char*& typeName) = 0;
  virtual void getInt(const brel::AString& key, std::int32_t& value) = 0;
  virtual void getBool(const brel::AString& key, bool& value) = 0;
  virtual bool hasSection(const brel::AString& name) = 0;
  virtual void clone(VariableConfiguration*& copy) = 0;
  virtual bool isBufferingLocked() = 0;
  virtual void setInt(const brel::AString& key, const std::int32_t& value) = 0;
  virtual void setBool(const brel::AString& key, const bool& value) = 0;

 protected:
  ~VariableConfiguration() = default;
};

}  // namespace qv::variable::dialog
