// The reference host's event source: keeps its listeners in the order they
// were added and tells each of them about an event.
#pragma once

#include "host/HostJournal.h"
#include "variable/dialog/DialogHost.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::variable::dialog {
class EventListener;
}

namespace qv::host {

class ReferenceEventSource final : public variable::dialog::DialogEventSource {
 public:
  explicit ReferenceEventSource(std::shared_ptr<HostJournal> journal);
  ReferenceEventSource(const ReferenceEventSource&) = delete;
  ReferenceEventSource& operator=(const ReferenceEventSource&) = delete;
  ~ReferenceEventSource() = default;

  void addListener(variable::dialog::EventListener* listener) override;

  // Tells every listener, in order; an exception from a listener passes to
  // the caller and the later listeners are not told.
  void dispatch(variable::dialog::DialogEvent* event);
  // Makes an event of the kind for the configuration and dispatches it.
  void dispatch(std::int32_t kind, variable::dialog::VariableConfiguration* configuration);
  // The host forgets a listener before the listener goes away.
  void removeListener(variable::dialog::EventListener* listener);
  const std::vector<variable::dialog::EventListener*>& listeners() const { return listeners_; }

 private:
  std::shared_ptr<HostJournal> journal_;
  std::vector<variable::dialog::EventListener*> listeners_;
};

}  // namespace qv::host
