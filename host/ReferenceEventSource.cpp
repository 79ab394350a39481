#include "host/ReferenceEventSource.h"

#include "host/ReferenceDialogEvent.h"
#include "variable/dialog/EventListener.h"

#include <algorithm>
#include <utility>

namespace qv::host {

ReferenceEventSource::ReferenceEventSource(std::shared_ptr<HostJournal> journal)
    : journal_(std::move(journal)) {}

void ReferenceEventSource::addListener(variable::dialog::EventListener* listener) {
  journal_->enter(-1, HostOperation::AddListener);
  listeners_.push_back(listener);
}

void ReferenceEventSource::dispatch(variable::dialog::DialogEvent* event) {
  // A copy, so that a listener that is removed while told does not upset the loop.
  const std::vector<variable::dialog::EventListener*> listeners = listeners_;
  for (variable::dialog::EventListener* listener : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    listener->notify(event);
  }
}

void ReferenceEventSource::dispatch(std::int32_t kind,
                                    variable::dialog::VariableConfiguration* configuration) {
  ReferenceDialogEvent event(kind, configuration);
  dispatch(&event);
}

void ReferenceEventSource::removeListener(variable::dialog::EventListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

}  // namespace qv::host
