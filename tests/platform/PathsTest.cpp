// The Windows form of a Unix path (platform/linux/paths.h), which the layer
// answers and the tests, benchmarks and fuzz targets name their files with:
// drive Z: is the Unix root.
#include "platform/linux/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsForm, OfAUnixPathIsBelowDriveZ) {
  const struct {
    const char* unixPath;
    const char* windows;
  } cases[] = {
      {"/", "Z:\\"},
      {"/tmp/a", "Z:\\tmp\\a"},
      {"/tmp/a/", "Z:\\tmp\\a\\"},
      {"//tmp///a//", "Z:\\tmp\\a\\"},
      {"/srv/common data/d\xC3\xA9j\xC3\xA0", "Z:\\srv\\common data\\d\xC3\xA9j\xC3\xA0"},
      {"/a\\b", "Z:\\a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv_platform_internal::WindowsFormOf(c.unixPath), c.windows) << c.unixPath;
}

}  // namespace
