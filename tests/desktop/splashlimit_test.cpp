// The splash size limit that both desktop layers apply.
#include <gtest/gtest.h>

#include "desktop/splashlimit.h"

namespace {

TEST(PngHeaderSize, TheLimitIs4096ASide) {
  EXPECT_FALSE(splashTooLarge(4096, 4096));
  EXPECT_TRUE(splashTooLarge(4097, 1));
  EXPECT_TRUE(splashTooLarge(1, 4097));
  EXPECT_TRUE(splashTooLarge(30000, 30000));
  EXPECT_FALSE(splashTooLarge(0, 0));
}

}  // namespace
