// The page interfaces that a host drives.
#pragma once

#include "osdep/RefCounted.h"
#include "osdep/TaskString.h"
#include "osdep/WStringList.h"

#include <cstdint>

class QWidget;

namespace qv::variable::dialog {

class VariableConfiguration;

class Page : public brel::RefCountedInterface<Page> {
 protected:
  ~Page() = default;
};

// The interface the host holds. Slot order: addRef, release, title,
// identifiers, extraIdentifiers, load, apply, validate, showHelp, isAvailable,
// buildWidgets.
class QtPage : public Page {
 public:
  virtual const brel::WString& title() = 0;
  virtual const brel::WStringList& identifiers() = 0;
  virtual const brel::WStringList& extraIdentifiers() = 0;
  virtual void load(VariableConfiguration* configuration) = 0;
  virtual void apply(VariableConfiguration* configuration, std::int32_t flag) = 0;
  virtual bool validate() = 0;
  virtual bool showHelp() = 0;
  virtual bool isAvailable() = 0;
  // parent is the host's PageHostWidget.
  virtual void buildWidgets(QWidget* parent) = 0;

 protected:
  ~QtPage() = default;
};

}  // namespace qv::variable::dialog
