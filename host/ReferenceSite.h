// The reference host's dialog site: owns the context and the event source of
// one dialog, and shows help topics.
//
// openHelp records every topic asked for and answers the status set with
// setHelpStatus (0, shown, by default); a help viewer, when one is set, is
// asked to show the topic and its status is answered instead.
#pragma once

#include "host/HostJournal.h"
#include "host/ReferenceContext.h"
#include "host/ReferenceEventSource.h"
#include "variable/dialog/DialogHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::host {

class ReferenceSite final : public variable::dialog::DialogSite {
 public:
  using HelpViewer = std::function<std::int32_t(const std::string& topic, const std::string& file)>;

  explicit ReferenceSite(std::shared_ptr<HostJournal> journal = nullptr);
  ReferenceSite(const ReferenceSite&) = delete;
  ReferenceSite& operator=(const ReferenceSite&) = delete;
  ~ReferenceSite() = default;

  variable::dialog::DialogContext* context() override;
  variable::dialog::DialogEventSource* eventSource() override;
  std::int32_t openHelp(const char* topic, const char* helpFile) override;

  ReferenceContext& referenceContext() { return context_; }
  ReferenceEventSource& referenceEventSource() { return eventSource_; }
  HostJournal& journal() { return *journal_; }
  const std::shared_ptr<HostJournal>& sharedJournal() const { return journal_; }

  void setHelpStatus(std::int32_t status) { helpStatus_ = status; }
  void setHelpViewer(HelpViewer viewer) { helpViewer_ = std::move(viewer); }
  // (topic, help file) of every openHelp call, in order.
  const std::vector<std::pair<std::string, std::string>>& helpRequests() const {
    return helpRequests_;
  }

 private:
  std::shared_ptr<HostJournal> journal_;
  ReferenceContext context_;
  ReferenceEventSource eventSource_;
  std::int32_t helpStatus_ = 0;
  HelpViewer helpViewer_;
  std::vector<std::pair<std::string, std::string>> helpRequests_;
};

}  // namespace qv::host
