// A dialog event of the reference host: its kind and the configuration it
// concerns. The event does not reference count the configuration; whoever
// dispatches it keeps the configuration alive while listeners are told.
#pragma once

#include "variable/dialog/DialogHost.h"

#include <cstdint>

namespace qv::host {

// The kind the host reports when the variable's data type or array flag changed.
constexpr std::int32_t kTypeChangedEvent = 1;

class ReferenceDialogEvent final : public variable::dialog::DialogEvent {
 public:
  ReferenceDialogEvent(std::int32_t kind, variable::dialog::VariableConfiguration* configuration)
      : kind_(kind), configuration_(configuration) {}
  ~ReferenceDialogEvent() = default;

  std::int32_t kind() override { return kind_; }
  variable::dialog::VariableConfiguration*& configuration() override { return configuration_; }

 private:
  std::int32_t kind_;
  variable::dialog::VariableConfiguration* configuration_;
};

}  // namespace qv::host
