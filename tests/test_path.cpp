#include <gtest/gtest.h>
#include "../stub/support/SFXpath.h"
TEST(Path, Placeholder) { EXPECT_TRUE(IsSafeEntryName(TextFrom("a\\b"))); }
