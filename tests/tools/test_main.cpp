#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Number formats in the tests are those of the C locale.
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
