#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/hid_backend.h"

namespace {

// The listing works whether or not anything is attached; opening a path
// that names no device fails cleanly.
TEST(HidrawBackendTest, EnumeratesWithoutModules) {
  auto backend = platform::CreateHidrawBackend();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->Name(), "hidraw");
  EXPECT_TRUE(backend->Available());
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
  setenv("MERROW_HID_BACKEND", "auto", 1);
  EXPECT_EQ(platform::HidBackendChoice(), "auto");
  // A misspelt value is an error that names the accepted values.
  setenv("MERROW_HID_BACKEND", "hidrow", 1);
  try {
    (void)platform::HidBackendChoice();
    ADD_FAILURE() << "no error for an unknown value";
  } catch (const std::invalid_argument& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("hidrow"), std::string::npos) << text;
    EXPECT_NE(text.find("auto, hidraw and sim"), std::string::npos) << text;
  }
  EXPECT_THROW((void)platform::HidBackendChoice("simulator"), std::invalid_argument);
  unsetenv("MERROW_HID_BACKEND");
}

}  // namespace
