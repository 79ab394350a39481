#include "host/ReferenceSite.h"

namespace qv::host {

namespace {

std::shared_ptr<HostJournal> OrNew(std::shared_ptr<HostJournal> journal) {
  return journal ? std::move(journal) : std::make_shared<HostJournal>();
}

}  // namespace

ReferenceSite::ReferenceSite(std::shared_ptr<HostJournal> journal)
    : journal_(OrNew(std::move(journal))), context_(journal_), eventSource_(journal_) {}

variable::dialog::DialogContext* ReferenceSite::context() {
  journal_->enter(-1, HostOperation::Context);
  return &context_;
}

variable::dialog::DialogEventSource* ReferenceSite::eventSource() {
  journal_->enter(-1, HostOperation::EventSource);
  return &eventSource_;
}

std::int32_t ReferenceSite::openHelp(const char* topic, const char* helpFile) {
  const std::string t = topic ? topic : "";
  const std::string f = helpFile ? helpFile : "";
  helpRequests_.emplace_back(t, f);
  journal_->enter(-1, HostOperation::OpenHelp, t, f);
  if (helpViewer_) return helpViewer_(t, f);
  return helpStatus_;
}

}  // namespace qv::host
