#include "host/HostJournal.h"

#include "osdep/Exception.h"

#include <new>

namespace qv::host {

namespace {

const char kSourceFile[] = "host\\HostJournal";

[[noreturn]] void Throw(HostFault fault, int line) {
  switch (fault) {
    case HostFault::NotFound:
      QV_THROW_AT(brel::exception::NotFound(), line);
    case HostFault::InvalidOperation:
      QV_THROW_AT(brel::exception::InvalidOperation(), line);
    case HostFault::BadAlloc:
      break;
  }
  throw std::bad_alloc();
}

}  // namespace

const char* OperationName(HostOperation operation) {
  switch (operation) {
    case HostOperation::Clone: return "clone";
    case HostOperation::GetDefaultType: return "getDefaultType";
    case HostOperation::GetInt: return "getInt";
    case HostOperation::GetBool: return "getBool";
    case HostOperation::HasSection: return "hasSection";
    case HostOperation::IsBufferingLocked: return "isBufferingLocked";
    case HostOperation::SetInt: return "setInt";
    case HostOperation::SetBool: return "setBool";
    case HostOperation::CheckStatus: return "checkStatus";
    case HostOperation::UsesFleetviewHelp: return "usesFleetviewHelp";
    case HostOperation::OpenHelp: return "openHelp";
    case HostOperation::AddListener: return "addListener";
    case HostOperation::Context: return "context";
    case HostOperation::EventSource: return "eventSource";
  }
  return "?";
}

void HostJournal::enter(int object, HostOperation operation, const std::string& key,
                        const std::string& value) {
  calls_.push_back(HostCall{object, operation, key, value});
  for (auto plan = plans_.begin(); plan != plans_.end(); ++plan) {
    if (plan->operation != operation) continue;
    if (!plan->key.empty() && plan->key != key) continue;
    if (--plan->remaining > 0) continue;
    const HostFault fault = plan->fault;
    plans_.erase(plan);
    Throw(fault, __LINE__);
  }
}

void HostJournal::setLastValue(const std::string& value) {
  if (!calls_.empty()) calls_.back().value = value;
}

void HostJournal::failOn(HostOperation operation, int nth, HostFault fault,
                         const std::string& key) {
  plans_.push_back(Plan{operation, nth < 1 ? 1 : nth, fault, key});
}

void HostJournal::clearFaults() { plans_.clear(); }

std::vector<std::string> HostJournal::writes(int object) const {
  std::vector<std::string> result;
  for (const HostCall& call : calls_) {
    if (call.operation != HostOperation::SetInt && call.operation != HostOperation::SetBool)
      continue;
    if (object != -1 && call.object != object) continue;
    result.push_back(call.key + "=" + call.value);
  }
  return result;
}

std::vector<std::string> HostJournal::trace(int object) const {
  std::vector<std::string> result;
  for (const HostCall& call : calls_) {
    if (object != -1 && call.object != object) continue;
    std::string line = OperationName(call.operation);
    if (!call.key.empty()) line += " " + call.key;
    result.push_back(line);
  }
  return result;
}

int HostJournal::count(HostOperation operation, const std::string& key) const {
  int n = 0;
  for (const HostCall& call : calls_)
    if (call.operation == operation && (key.empty() || call.key == key)) ++n;
  return n;
}

}  // namespace qv::host
