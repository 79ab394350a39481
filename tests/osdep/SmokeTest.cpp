#include "osdep/Exception.h"
#include <gtest/gtest.h>
TEST(Smoke, Builds) { EXPECT_STREQ(qv::brel::exception::Exception().what(), "unspecified exception"); }
