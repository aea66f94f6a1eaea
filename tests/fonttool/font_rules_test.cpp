#include "font_rules.h"
#include <gtest/gtest.h>
TEST(Placeholder, Empty) { EXPECT_EQ(fonttool::RewriteFontDeclarations("", {}), ""); }
