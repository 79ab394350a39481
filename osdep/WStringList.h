// A growable array of WString in a task-allocator block.
//
// Layout: begin (first element), end (one past the last), limit (one past the
// last slot). A list that never held an element has no block. Growth makes
// 2 x capacity + 1 slots, so capacities run 0, 1, 3, 7, 15, ...
#pragma once

#include "osdep/TaskString.h"

#include <cstdint>
#include <new>

namespace qv::brel {

class WStringList {
 public:
  using size_type = std::uint32_t;

  WStringList() = default;
  WStringList(const WStringList&) = delete;
  WStringList& operator=(const WStringList&) = delete;
  ~WStringList() {
    destroy(begin_, end_);
    TaskFree(begin_);
    begin_ = end_ = limit_ = nullptr;
  }

  void push_back(const WString& value) {
    if (end_ != limit_) {
      new (end_) WString(value);
      ++end_;
      return;
    }
    const size_type n = size();
    const std::size_t newCapacity = 2 * static_cast<std::size_t>(capacity()) + 1;
    auto* block = static_cast<WString*>(TaskAlloc(newCapacity * sizeof(WString)));
    size_type built = 0;
    try {
      for (; built < n; ++built) new (block + built) WString(begin_[built]);
      new (block + n) WString(value);
    } catch (...) {
      destroy(block, block + built);
      TaskFree(block);
      throw;
    }
    WString* oldBegin = begin_;
    WString* oldEnd = end_;
    begin_ = block;
    end_ = block + n + 1;
    limit_ = block + newCapacity;
    destroy(oldBegin, oldEnd);
    TaskFree(oldBegin);
  }

  size_type size() const { return static_cast<size_type>(end_ - begin_); }
  size_type capacity() const { return static_cast<size_type>(limit_ - begin_); }
  bool empty() const { return begin_ == end_; }
  WString& operator[](size_type index) { return begin_[index]; }
  const WString& operator[](size_type index) const { return begin_[index]; }
  WString* begin() { return begin_; }
  WString* end() { return end_; }
  const WString* begin() const { return begin_; }
  const WString* end() const { return end_; }

 private:
  static void destroy(WString* first, WString* last) {
    for (; first != last; ++first) first->~WString();
  }

  WString* begin_ = nullptr;
  WString* end_ = nullptr;
  WString* limit_ = nullptr;
};

}  // namespace qv::brel
