// Reference counting: the thread-safe policy that deletes the complete object
// at 0, and RefPtr's order of taking and dropping references.
#include "osdep/RefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using qv::brel::RefCountedImplementation;
using qv::brel::RefCountedInterface;
using qv::brel::RefCountedThreadSafePolicy;
using qv::brel::RefPtr;

class Counted : public RefCountedInterface<Counted> {
 public:
  virtual int answer() const = 0;

 protected:
  ~Counted() = default;
};

class Implementation : public RefCountedImplementation<Counted, RefCountedThreadSafePolicy> {
 public:
  explicit Implementation(int* destroyed) : destroyed_(destroyed) {}
  ~Implementation() override { ++*destroyed_; }
  int answer() const override { return 42; }
  std::int32_t references() const { return count(); }

 private:
  int* destroyed_;
};

TEST(RefCounted, StartsAtZeroAndDiesAtTheLastRelease) {
  int destroyed = 0;
  auto* object = new Implementation(&destroyed);
  EXPECT_EQ(object->references(), 0);
  Counted* counted = object;
  counted->addRef();
  counted->addRef();
  EXPECT_EQ(object->references(), 2);
  counted->release();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->references(), 1);
  counted->release();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, ManyThreadsReleaseExactlyOnce) {
  int destroyed = 0;
  auto* object = new Implementation(&destroyed);
  constexpr int kThreads = 8;
  constexpr int kRounds = 10000;
  object->addRef();  // kept until all threads are done
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < kRounds; ++i) {
        object->addRef();
        object->release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->references(), 1);
  object->release();
  EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, TakesTheNewReferenceBeforeDroppingTheOld) {
  int destroyed = 0;
  auto* object = new Implementation(&destroyed);
  {
    RefPtr<Counted> pointer;
    EXPECT_FALSE(pointer);
    pointer.assign(object);
    EXPECT_EQ(object->references(), 1);
    // Assigning the object it already holds must not destroy it on the way.
    pointer.assign(object);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->references(), 1);
    EXPECT_EQ(pointer->answer(), 42);
    EXPECT_EQ(pointer.get(), object);
  }
  EXPECT_EQ(destroyed, 1);

  int otherDestroyed = 0;
  auto* first = new Implementation(&destroyed);
  auto* second = new Implementation(&otherDestroyed);
  RefPtr<Counted> pointer;
  pointer.assign(first);
  pointer.assign(second);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(otherDestroyed, 0);
  pointer.reset();
  EXPECT_EQ(otherDestroyed, 1);
  EXPECT_FALSE(pointer);
}

}  // namespace
