// What the reference host's dialog objects were asked, in order, and the
// failures a test has planned for them.
//
// Every call of a host object on behalf of the page is recorded as a HostCall.
// A test can plan that the n-th call of an operation from now on (optionally
// only calls with a given key) throws NotFound, InvalidOperation or
// std::bad_alloc, to drive the page's exception paths. One journal is shared by
// a configuration, its clones and the dialog objects of one site.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::host {

enum class HostOperation {
  Clone,
  GetDefaultType,
  GetInt,
  GetBool,
  HasSection,
  IsBufferingLocked,
  SetInt,
  SetBool,
  CheckStatus,
  UsesFleetviewHelp,
  OpenHelp,
  AddListener,
  Context,
  EventSource,
};

// The operation's name as the host object calls it, e.g. "getInt".
const char* OperationName(HostOperation operation);

enum class HostFault { NotFound, InvalidOperation, BadAlloc };

struct HostCall {
  int object = -1;           // configuration number (0 the first, clones count up); -1 otherwise
  HostOperation operation{};
  std::string key;           // property key, section, help topic; empty when none
  std::string value;         // written or returned value as text; empty when none
};

class HostJournal {
 public:
  // Records a call, then throws when a planned failure is due for it. The
  // value is recorded before the failure, so a failed write still shows.
  void enter(int object, HostOperation operation, const std::string& key = std::string(),
             const std::string& value = std::string());
  // Fills in the value of the last recorded call (for getters, after the read).
  void setLastValue(const std::string& value);

  // The nth (1 = the next) call of the operation from now on throws the fault;
  // with a key, only calls with that key are counted.
  void failOn(HostOperation operation, int nth, HostFault fault,
              const std::string& key = std::string());
  void clearFaults();
  // Planned failures that have not happened yet.
  std::size_t pendingFaults() const { return plans_.size(); }

  const std::vector<HostCall>& calls() const { return calls_; }
  // "Key=value" of every setInt and setBool, in order; object -1 means any.
  std::vector<std::string> writes(int object = -1) const;
  // "operation key" of every call, in order; object -1 means any object.
  std::vector<std::string> trace(int object = -1) const;
  // How often an operation was called (with the key, when one is given).
  int count(HostOperation operation, const std::string& key = std::string()) const;
  void clear() { calls_.clear(); }

  int newObjectNumber() { return nextObject_++; }
  void objectCreated() { ++liveObjects_; }
  void objectDestroyed() { --liveObjects_; }
  // Configurations of this journal that have not been destroyed.
  int liveObjects() const { return liveObjects_; }

 private:
  struct Plan {
    HostOperation operation;
    int remaining;
    HostFault fault;
    std::string key;
  };

  std::vector<HostCall> calls_;
  std::vector<Plan> plans_;
  int nextObject_ = 0;
  int liveObjects_ = 0;
};

}  // namespace qv::host
