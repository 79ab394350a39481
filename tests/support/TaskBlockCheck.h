// Linux tests: a fixture that proves a test leaves no task-allocator block
// behind. It switches the allocator's test controls off before and after the
// test and expects as many live blocks at the end as at the start; live()
// tells how many the test holds now.
#pragma once

#include "platform/testing.h"

#include <gtest/gtest.h>

namespace qv_test {

class TaskBlockCheck : public testing::Test {
 protected:
  void SetUp() override {
    qv_platform_testing::ResetTaskAllocatorControls();
    live_ = qv_platform_testing::LiveTaskBlocks();
  }
  void TearDown() override {
    qv_platform_testing::ResetTaskAllocatorControls();
    EXPECT_EQ(qv_platform_testing::LiveTaskBlocks(), live_);
  }
  long live() const { return qv_platform_testing::LiveTaskBlocks() - live_; }

 private:
  long live_ = 0;
};

}  // namespace qv_test
