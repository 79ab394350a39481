#include "host/ReferenceContext.h"

#include <string>
#include <utility>

namespace qv::host {

ReferenceContext::ReferenceContext(std::shared_ptr<HostJournal> journal)
    : journal_(std::move(journal)) {}

bool ReferenceContext::usesFleetviewHelp() {
  journal_->enter(-1, HostOperation::UsesFleetviewHelp);
  journal_->setLastValue(usesFleetviewHelp_ ? "true" : "false");
  return usesFleetviewHelp_;
}

void ReferenceContext::checkStatus(std::int32_t status) {
  // The status is kept before a planned failure, so a test sees what came.
  statuses_.push_back(status);
  journal_->enter(-1, HostOperation::CheckStatus, std::string(), std::to_string(status));
}

}  // namespace qv::host
