// The reference host's dialog context: which help system the dialog uses, and
// the statuses the page handed to checkStatus.
#pragma once

#include "host/HostJournal.h"
#include "variable/dialog/DialogHost.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::host {

class ReferenceContext final : public variable::dialog::DialogContext {
 public:
  explicit ReferenceContext(std::shared_ptr<HostJournal> journal);
  ReferenceContext(const ReferenceContext&) = delete;
  ReferenceContext& operator=(const ReferenceContext&) = delete;
  ~ReferenceContext() = default;

  bool usesFleetviewHelp() override;
  void checkStatus(std::int32_t status) override;

  void setUsesFleetviewHelp(bool uses) { usesFleetviewHelp_ = uses; }
  const std::vector<std::int32_t>& statuses() const { return statuses_; }

 private:
  std::shared_ptr<HostJournal> journal_;
  bool usesFleetviewHelp_ = false;
  std::vector<std::int32_t> statuses_;
};

}  // namespace qv::host
