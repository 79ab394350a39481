// Reference counting for objects that cross the plug-in boundary.
//
// An interface T declares itself reference counted by deriving from
// RefCountedInterface<T>; an implementation derives from
// RefCountedImplementation<T, Policy>. The thread-safe policy keeps the count in
// a 32-bit integer changed only by interlocked operations and deletes the
// complete object, into the task allocator, when the count drops to 0.
#pragma once

#include "osdep/TaskAlloc.h"
#include "platform/win32.h"

#include <cstdint>

namespace qv::brel {

// Slot order: addRef, release. No virtual destructor: an object is never
// deleted through this interface.
class IRefCounted {
 public:
  virtual void addRef() = 0;
  virtual void release() = 0;

 protected:
  ~IRefCounted() = default;
};

template <class T>
class RefCountedInterface : public IRefCounted {
 protected:
  ~RefCountedInterface() = default;
};

class RefCountedThreadSafePolicy : public DLLAlloced {
 public:
  virtual ~RefCountedThreadSafePolicy() = default;

  void increment() { InterlockedIncrement(&count_); }
  // Deletes the complete object when the count reaches 0.
  void decrementAndDelete() {
    if (InterlockedDecrement(&count_) == 0) delete this;
  }
  std::int32_t count() const { return count_; }

 protected:
  RefCountedThreadSafePolicy() = default;
  RefCountedThreadSafePolicy(const RefCountedThreadSafePolicy&) = delete;
  RefCountedThreadSafePolicy& operator=(const RefCountedThreadSafePolicy&) = delete;

 private:
  LONG volatile count_ = 0;
};

template <class Interface, class Policy>
class RefCountedImplementation : public Interface, public Policy {
 public:
  void addRef() override { Policy::increment(); }
  void release() override { Policy::decrementAndDelete(); }
};

// Holds one reference to a reference-counted object while set. Assigning takes
// a reference on the new object before dropping the one on the old.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(const RefPtr&) = delete;
  RefPtr& operator=(const RefPtr&) = delete;
  ~RefPtr() { reset(); }

  void assign(T* object) {
    if (object) object->addRef();
    T* old = object_;
    object_ = object;
    if (old) old->release();
  }
  void reset() { assign(nullptr); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace qv::brel
