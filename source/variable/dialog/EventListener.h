// The interface through which the host reports dialog events to a page.
#pragma once

namespace qv::variable::dialog {

class DialogEvent;

// Slot order: the virtual destructor, then notify.
class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void notify(DialogEvent* event) = 0;
};

}  // namespace qv::variable::dialog
