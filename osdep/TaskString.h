// Text in task-allocator blocks: AString (8-bit, the system ANSI code page) and
// WString (UTF-16 code units), so that texts can cross between host and plug-in.
//
// Layout: exactly three pointers, begin, end and limit. The text is [begin, end)
// and the unit at end is always 0; the capacity is limit - begin, and the block
// always has room for one unit beyond limit (the terminator). A live string
// always owns a block, also when empty. There is no small-string buffer.
//
// Every constructor allocates exactly length + 1 units. Assignment keeps the
// block when the new text fits and is at least half the capacity; otherwise it
// reallocates to the exact size. Appending grows to twice the new length, or to
// the exact length when the doubled request fails. A constructor or assignment
// that throws std::bad_alloc leaves its target unchanged.
#pragma once

#include "osdep/TaskAlloc.h"
#include "platform/win32.h"

#include <cstdint>
#include <cstring>

namespace qv::brel {

class AString;
class WString;

template <class CharT, class Derived>
class TaskStringBase {
 public:
  using value_type = CharT;
  using size_type = std::uint32_t;
  static constexpr size_type npos = 0xFFFFFFFFu;

  TaskStringBase() { allocateCopy(nullptr, 0); }
  TaskStringBase(const CharT* s) { allocateCopy(s, s ? measure(s) : 0); }
  TaskStringBase(const TaskStringBase& other) { allocateCopy(other.begin_, other.length()); }
  TaskStringBase(size_type count, CharT ch) {
    allocate(count);
    for (size_type i = 0; i < count; ++i) begin_[i] = ch;
  }
  TaskStringBase(const CharT* first, const CharT* last) {
    allocateCopy(first, static_cast<size_type>(last - first));
  }
  ~TaskStringBase() {
    TaskFree(begin_);
    begin_ = nullptr;
  }

  TaskStringBase& operator=(const TaskStringBase& other) {
    assign(other.begin_, other.length());
    return *this;
  }

  size_type length() const { return static_cast<size_type>(end_ - begin_); }
  size_type size() const { return length(); }
  size_type capacity() const { return static_cast<size_type>(limit_ - begin_); }
  bool empty() const { return end_ == begin_; }
  const CharT* c_str() const { return begin_; }
  const CharT* data() const { return begin_; }

  CharT* begin() { return begin_; }
  CharT* end() { return end_; }
  const CharT* begin() const { return begin_; }
  const CharT* end() const { return end_; }

  CharT& operator[](size_type index) { return begin_[index]; }
  const CharT& operator[](size_type index) const { return begin_[index]; }

  Derived& append(const TaskStringBase& other) {
    appendUnits(other.begin_, other.length());
    return self();
  }
  Derived& append(const CharT* s) {
    appendUnits(s, s ? measure(s) : 0);
    return self();
  }
  Derived& append(const CharT* first, const CharT* last) {
    appendUnits(first, static_cast<size_type>(last - first));
    return self();
  }
  Derived& append(size_type count, CharT ch);

  // The first index at or after pos holding ch, or npos.
  size_type find(CharT ch, size_type pos = 0) const {
    const size_type n = length();
    for (size_type i = pos; i < n; ++i)
      if (begin_[i] == ch) return i;
    return npos;
  }

  // The greatest index at or before pos at which sub occurs, or npos.
  size_type rfind(const TaskStringBase& sub, size_type pos = npos) const {
    const size_type n = length();
    const size_type k = sub.length();
    if (k > n) return npos;
    size_type i = n - k;
    if (pos < i) i = pos;
    for (;;) {
      if (std::memcmp(begin_ + i, sub.begin_, k * sizeof(CharT)) == 0) return i;
      if (i == 0) return npos;
      --i;
    }
  }

  // count units from pos, or up to the end when count is npos or runs past it.
  Derived substr(size_type pos, size_type count = npos) const {
    const size_type n = length();
    if (count == npos || count > n - pos) count = n - pos;
    return Derived(begin_ + pos, begin_ + pos + count);
  }

  friend bool operator==(const TaskStringBase& a, const TaskStringBase& b) {
    return a.length() == b.length() &&
           std::memcmp(a.begin_, b.begin_, a.length() * sizeof(CharT)) == 0;
  }
  friend bool operator!=(const TaskStringBase& a, const TaskStringBase& b) { return !(a == b); }
  // Compares with NUL-terminated text (null is empty) without allocating.
  friend bool operator==(const TaskStringBase& a, const CharT* b) {
    const size_type n = b ? measure(b) : 0;
    return a.length() == n && std::memcmp(a.begin_, b ? b : a.begin_, n * sizeof(CharT)) == 0;
  }
  friend bool operator!=(const TaskStringBase& a, const CharT* b) { return !(a == b); }

  friend Derived operator+(const TaskStringBase& a, const TaskStringBase& b) {
    Derived joined(a.length() + b.length(), CharT(0));
    std::memcpy(joined.begin_, a.begin_, a.length() * sizeof(CharT));
    std::memcpy(joined.begin_ + a.length(), b.begin_, b.length() * sizeof(CharT));
    return joined;
  }
  friend Derived operator+(const TaskStringBase& a, const CharT* b) { return a + Derived(b); }

  static size_type measure(const CharT* s) {
    const CharT* p = s;
    while (*p) ++p;
    return static_cast<size_type>(p - s);
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

  // A string without a block, for the constructors that must compute their text
  // before they allocate; they finish with allocateCopy. Destroying it frees
  // nothing.
  struct Unallocated {};
  explicit TaskStringBase(Unallocated) : begin_(nullptr), end_(nullptr), limit_(nullptr) {}

  // Takes a new block of exactly n + 1 units holding the n units at s (or
  // zeros when s is null). Used only by constructors.
  void allocateCopy(const CharT* s, size_type n) {
    allocate(n);
    if (s) {
      std::memcpy(begin_, s, n * sizeof(CharT));
    } else {
      std::memset(begin_, 0, n * sizeof(CharT));
    }
  }

  // Takes a new block of exactly n + 1 units, the n units of text left for
  // the caller to write. Used only by constructors.
  void allocate(size_type n) {
    begin_ = static_cast<CharT*>(TaskAlloc((static_cast<std::size_t>(n) + 1) * sizeof(CharT)));
    begin_[n] = 0;
    end_ = begin_ + n;
    limit_ = end_;
  }

  void assign(const CharT* s, size_type n) {
    if (s == begin_) return;
    const size_type cap = capacity();
    if (n > cap || 2ull * n < cap) {
      auto* block = static_cast<CharT*>(
          TaskRealloc(begin_, (static_cast<std::size_t>(n) + 1) * sizeof(CharT)));
      begin_ = block;
      limit_ = block + n;
    }
    std::memmove(begin_, s, n * sizeof(CharT));
    begin_[n] = 0;
    end_ = begin_ + n;
  }

  // Makes room for k more units; answers where the appended units go.
  CharT* grow(size_type k) {
    if (static_cast<std::size_t>(limit_ - end_) >= k) return end_;
    const size_type n = length();
    const std::size_t total = static_cast<std::size_t>(n) + k;
    auto* block = static_cast<CharT*>(CoTaskMemRealloc(begin_, (2 * total + 1) * sizeof(CharT)));
    std::size_t cap = 2 * total;
    if (!block) {
      block = static_cast<CharT*>(TaskRealloc(begin_, (total + 1) * sizeof(CharT)));
      cap = total;
    }
    begin_ = block;
    end_ = block + n;
    limit_ = block + cap;
    return end_;
  }

  // Text read from this string's own block (the string appended to itself, or
  // a part of it) is found again at the block's new address after growth.
  void appendUnits(const CharT* s, size_type k) {
    if (k == 0) return;
    const bool fromSelf = ownsUnit(s);
    const std::size_t offset = fromSelf ? static_cast<std::size_t>(s - begin_) : 0;
    CharT* at = grow(k);
    if (fromSelf) s = begin_ + offset;
    std::memmove(at, s, k * sizeof(CharT));
    end_ += k;
    *end_ = 0;
  }

  bool ownsUnit(const CharT* s) const {
    const auto address = reinterpret_cast<std::uintptr_t>(s);
    return address >= reinterpret_cast<std::uintptr_t>(begin_) &&
           address <= reinterpret_cast<std::uintptr_t>(limit_);
  }

  CharT* begin_;
  CharT* end_;
  CharT* limit_;
};

template <class CharT, class Derived>
Derived& TaskStringBase<CharT, Derived>::append(size_type count, CharT ch) {
  if (count == 0) return self();
  CharT* at = grow(count);
  for (size_type i = 0; i < count; ++i) at[i] = ch;
  end_ += count;
  *end_ = 0;
  return self();
}

// 8-bit text in the system ANSI code page.
class AString : public TaskStringBase<char, AString> {
  using Base = TaskStringBase<char, AString>;

 public:
  using Base::Base;
  AString() = default;
  AString(const AString& other) = default;
  AString& operator=(const AString& other) = default;

  // UTF-16 text converted to the system ANSI code page; null gives empty text.
  explicit AString(const WCHAR* s);
  explicit AString(const WString& s);
};

// UTF-16 text.
class WString : public TaskStringBase<WCHAR, WString> {
  using Base = TaskStringBase<WCHAR, WString>;

 public:
  using Base::Base;
  WString() = default;
  WString(const WString& other) = default;
  WString& operator=(const WString& other) = default;

  // Text in the system ANSI code page converted to UTF-16; null gives empty text.
  explicit WString(const char* s);
};

}  // namespace qv::brel
