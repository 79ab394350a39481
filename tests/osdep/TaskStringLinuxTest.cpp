// The task-allocator strings and list when the allocator refuses: the doubled
// growth request fails quietly and falls back to the exact one; any other
// refusal throws std::bad_alloc ("bad allocation") and leaves the target as it
// was; nothing leaks. Faults are injected by countdown: the n-th request fails,
// for n = 1, 2, ... until the operation completes.
#include "osdep/TaskString.h"
#include "osdep/WStringList.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::WStringList;
using Text = std::basic_string<WCHAR>;
namespace control = qv_platform_testing;

Text TextOf(const WString& s) { return Text(s.begin(), s.end()); }

// Checks that every block of a test is given back and switches the controls
// off whatever the test did.
class TaskFaults : public testing::Test {
 protected:
  void SetUp() override {
    control::ResetTaskAllocatorControls();
    liveAtStart_ = control::LiveTaskBlocks();
  }
  void TearDown() override {
    control::ResetTaskAllocatorControls();
    EXPECT_EQ(control::LiveTaskBlocks(), liveAtStart_) << "task blocks leaked";
  }

 private:
  long liveAtStart_ = 0;
};

// Runs `Scenario::run` with the n-th task request failing, for n = 1, 2, ...
// until a run makes fewer than n requests. A fresh scenario is built (with the
// allocator working) for every n; when its run throws, the scenario must be as
// it was and no block may have been added or lost; when it completes despite
// the failure (a refused doubled request), its result must be right. Answers
// the number of runs that threw.
template <class Scenario>
int RunCountdown(bool persistent) {
  int failures = 0;
  for (long n = 1; n < 64; ++n) {
    SCOPED_TRACE(testing::Message() << "request " << n << " fails"
                                    << (persistent ? " and every one after it" : ""));
    bool finished = false;
    {
      Scenario scenario;
      const long live = control::LiveTaskBlocks();
      control::FailTaskAllocation(n, persistent);
      try {
        scenario.run();
        finished = control::TaskAllocationRequests() < n;
        control::FailTaskAllocation(0);
        scenario.expectDone();
      } catch (const std::bad_alloc& failure) {
        control::FailTaskAllocation(0);
        ++failures;
        EXPECT_STREQ(failure.what(), "bad allocation");
        EXPECT_EQ(control::LiveTaskBlocks(), live);
        scenario.expectUnchanged();
      }
    }
    if (finished) return failures;
  }
  ADD_FAILURE() << "the operation never completed";
  return -1;
}

// --- The doubled growth request ------------------------------------------------

struct GrowthCase {
  const char* name;
  WString::size_type initial;    // length (and capacity) before
  WString::size_type appended;   // units appended
  std::size_t reallocLimit;      // largest reallocation granted, in bytes; 0: all
  WString::size_type capacity;   // expected after
};

class DoubledRequest : public TaskFaults, public testing::WithParamInterface<GrowthCase> {};

TEST_P(DoubledRequest, FallsBackToTheExactSize) {
  const GrowthCase& c = GetParam();
  WString s(c.initial, WCHAR('a'));
  control::FailTaskReallocAbove(c.reallocLimit);
  s.append(c.appended, WCHAR('b'));
  control::FailTaskReallocAbove(0);
  EXPECT_EQ(s.capacity(), c.capacity);
  EXPECT_EQ(TextOf(s), Text(c.initial, WCHAR('a')) + Text(c.appended, WCHAR('b')));
  EXPECT_EQ(s.c_str()[s.length()], 0);
}

// In bytes: a WString of L units asks first for 2L + 1 units, then for L + 1.
INSTANTIATE_TEST_SUITE_P(
    WString, DoubledRequest,
    testing::Values(GrowthCase{"doubled_granted", 0, 3, 0, 6},
                    GrowthCase{"doubled_refused", 0, 3, 4 * sizeof(WCHAR), 3},
                    GrowthCase{"just_below_doubled", 0, 3, 7 * sizeof(WCHAR) - 1, 3},
                    GrowthCase{"exactly_doubled", 0, 3, 7 * sizeof(WCHAR), 6},
                    GrowthCase{"longer_text_refused", 5, 4, 10 * sizeof(WCHAR), 9},
                    GrowthCase{"longer_text_granted", 5, 4, 19 * sizeof(WCHAR), 18}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

TEST_F(TaskFaults, NarrowDoubledRequestRefused) {
  AString s;
  control::FailTaskReallocAbove(4);  // the exact 3 + 1 bytes, not the doubled 7
  s.append(AString("abc"));
  control::FailTaskReallocAbove(0);
  EXPECT_EQ(s.capacity(), 3u);
  EXPECT_STREQ(s.c_str(), "abc");
}

TEST_F(TaskFaults, SelfAppendAfterTheDoubledRequestFails) {
  WString s(QV_W("abcd"));
  control::FailTaskReallocAbove(9 * sizeof(WCHAR));
  s.append(s);
  control::FailTaskReallocAbove(0);
  EXPECT_EQ(TextOf(s), QV_W("abcdabcd"));
  EXPECT_EQ(s.capacity(), 8u);
}

TEST_F(TaskFaults, OnlyTheDoubledRequestFailsQuietly) {
  // A one-shot failure of the first request is the doubled one: the exact one
  // follows and succeeds.
  WString s;
  control::FailTaskAllocation(1);
  s.append(3, WCHAR('x'));
  EXPECT_EQ(control::TaskAllocationRequests(), 2);
  control::FailTaskAllocation(0);
  EXPECT_EQ(s.capacity(), 3u);
  EXPECT_EQ(TextOf(s), QV_W("xxx"));
}

// --- Countdown scenarios ---------------------------------------------------------

// Remembers a string's block, text and capacity to prove it unchanged.
template <class S>
class Snapshot {
 public:
  explicit Snapshot(const S& s)
      : block_(s.c_str()), text_(s.begin(), s.end()), capacity_(s.capacity()) {}
  void expectSame(const S& s) const {
    EXPECT_EQ(s.c_str(), block_);
    EXPECT_EQ(std::basic_string<typename S::value_type>(s.begin(), s.end()), text_);
    EXPECT_EQ(s.capacity(), capacity_);
    EXPECT_EQ(s.c_str()[s.length()], 0);
  }

 private:
  const typename S::value_type* block_;
  std::basic_string<typename S::value_type> text_;
  typename S::size_type capacity_;
};

struct ConstructFromPointer {
  void run() { WString s(QV_W("some text")); }
  void expectUnchanged() const {}
  void expectDone() const {}
};

struct ConstructCopy {
  AString source{"copied text"};
  void run() { AString copy(source); }
  void expectUnchanged() const { EXPECT_STREQ(source.c_str(), "copied text"); }
  void expectDone() const {}
};

struct AssignLonger {
  WString target{QV_W("short")};
  WString source{QV_W("a much longer text")};
  Snapshot<WString> before{target};
  void run() { target = source; }
  void expectUnchanged() const { before.expectSame(target); }
  void expectDone() const { EXPECT_EQ(TextOf(target), QV_W("a much longer text")); }
};

struct AssignMuchShorter {
  AString target{"a text of twenty-six units"};
  AString source{"ab"};
  Snapshot<AString> before{target};
  void run() { target = source; }
  void expectUnchanged() const { before.expectSame(target); }
  void expectDone() const {
    EXPECT_STREQ(target.c_str(), "ab");
    EXPECT_EQ(target.capacity(), 2u);
  }
};

struct AppendGrowing {
  WString target{QV_W("abc")};
  Snapshot<WString> before{target};
  void run() { target.append(WString(QV_W("defgh"))); }
  void expectUnchanged() const { before.expectSame(target); }
  void expectDone() const { EXPECT_EQ(TextOf(target), QV_W("abcdefgh")); }
};

struct AppendToItself {
  WString target{QV_W("xyz")};
  Snapshot<WString> before{target};
  void run() { target.append(target); }
  void expectUnchanged() const { before.expectSame(target); }
  void expectDone() const { EXPECT_EQ(TextOf(target), QV_W("xyzxyz")); }
};

struct Concatenate {
  WString a{QV_W("left")};
  WString b{QV_W("right")};
  void run() {
    const WString joined = a + b;
    EXPECT_EQ(TextOf(joined), QV_W("leftright"));
  }
  void expectUnchanged() const {
    EXPECT_EQ(TextOf(a), QV_W("left"));
    EXPECT_EQ(TextOf(b), QV_W("right"));
  }
  void expectDone() const {}
};

struct ConvertConstructors {
  void run() {
    const WString wide("converted");
    const AString narrow(wide);
    const AString fromPointer(wide.c_str());
    EXPECT_STREQ(narrow.c_str(), "converted");
    EXPECT_STREQ(fromPointer.c_str(), "converted");
  }
  void expectUnchanged() const {}
  void expectDone() const {}
};

// A list at capacity (3 elements in 3 slots) that must move to a new block.
struct PushBackGrowing {
  WStringList list;
  std::vector<const WCHAR*> blocks;
  PushBackGrowing() {
    for (const WCHAR* text : {QV_W("one"), QV_W("two"), QV_W("three")}) list.push_back(WString(text));
    for (const WString& s : list) blocks.push_back(s.c_str());
  }
  void run() { list.push_back(WString(QV_W("four"))); }
  void expectUnchanged() const {
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.capacity(), 3u);
    const Text texts[] = {QV_W("one"), QV_W("two"), QV_W("three")};
    for (WString::size_type i = 0; i < 3; ++i) {
      EXPECT_EQ(TextOf(list[i]), texts[i]);
      EXPECT_EQ(list[i].c_str(), blocks[i]);
    }
  }
  void expectDone() const {
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list.capacity(), 7u);
    EXPECT_EQ(TextOf(list[3]), QV_W("four"));
  }
};

// A list with a free slot: only the new element's copy can fail.
struct PushBackIntoFreeSlot {
  WStringList list;
  WString value{QV_W("second")};
  PushBackIntoFreeSlot() {
    list.push_back(WString(QV_W("first")));
    list.push_back(WString(QV_W("extra")));  // capacity 3, size 2
  }
  void run() { list.push_back(value); }
  void expectUnchanged() const {
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.capacity(), 3u);
  }
  void expectDone() const { EXPECT_EQ(list.size(), 3u); }
};

TEST_F(TaskFaults, ConstructorsLeaveNothingBehind) {
  EXPECT_EQ(RunCountdown<ConstructFromPointer>(false), 1);
  EXPECT_EQ(RunCountdown<ConstructCopy>(false), 1);
  // One task block per string; the conversion buffers are ordinary heap.
  EXPECT_EQ(RunCountdown<ConvertConstructors>(false), 3);
  EXPECT_EQ(RunCountdown<Concatenate>(true), 1);
}

TEST_F(TaskFaults, AssignmentLeavesTheTargetUnchanged) {
  EXPECT_EQ(RunCountdown<AssignLonger>(false), 1);
  EXPECT_EQ(RunCountdown<AssignMuchShorter>(false), 1);
}

TEST_F(TaskFaults, AppendThrowsOnlyWhenTheExactRequestFails) {
  // Request 1 is the appended temporary. One-shot failures: when the doubled
  // request (2) fails, the exact one follows and works.
  EXPECT_EQ(RunCountdown<AppendGrowing>(false), 1);
  // Every request failing: the exact one fails too and the append throws.
  EXPECT_EQ(RunCountdown<AppendGrowing>(true), 2);
  EXPECT_EQ(RunCountdown<AppendToItself>(true), 1);
}

TEST_F(TaskFaults, PushBackLeavesTheListUnchanged) {
  // The value's temporary, the new block, one copy per element and one of the
  // value: six requests.
  EXPECT_EQ(RunCountdown<PushBackGrowing>(false), 6);
  EXPECT_EQ(RunCountdown<PushBackIntoFreeSlot>(false), 1);
}

TEST_F(TaskFaults, EveryStringAndListGivesItsBlocksBack) {
  const long before = control::LiveTaskBlocks();
  {
    WStringList list;
    for (int i = 0; i < 20; ++i) {
      WString s(QV_W("element"));
      s.append(s);
      list.push_back(s + QV_W("!"));
    }
    AString narrow("x");
    for (int i = 0; i < 10; ++i) narrow.append(narrow);
    EXPECT_GT(control::LiveTaskBlocks(), before);
  }
  EXPECT_EQ(control::LiveTaskBlocks(), before);
}

}  // namespace
