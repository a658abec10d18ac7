#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/hid_backend.h"

namespace {

// The listing works whether or not anything is attached; opening a path
// that names no device fails cleanly.
TEST(HidrawBackendTest, EnumeratesWithoutModules) {
  auto backend = platform::CreateHidrawBackend();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->Name(), "hidraw");
  for (const auto& info : backend->Enumerate()) {
    EXPECT_FALSE(info.path.empty());
  }
  EXPECT_EQ(backend->Open("/nonexistent/hidraw"), nullptr);
}

}  // namespace

namespace {

TEST(HidBackendChoiceTest, NameThenEnvironmentThenAuto) {
  unsetenv("MERROW_HID_BACKEND");
  EXPECT_EQ(platform::HidBackendChoice(), "auto");
  EXPECT_EQ(platform::HidBackendChoice("sim"), "sim");
  setenv("MERROW_HID_BACKEND", "hidraw", 1);
  EXPECT_EQ(platform::HidBackendChoice(), "hidraw");
  EXPECT_EQ(platform::HidBackendChoice("sim"), "sim");  // an explicit name wins
  setenv("MERROW_HID_BACKEND", "bogus", 1);
  EXPECT_EQ(platform::HidBackendChoice(), "auto");
  unsetenv("MERROW_HID_BACKEND");
}

}  // namespace
